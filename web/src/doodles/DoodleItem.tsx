// A doodle item in the drawings view. The body is read once; every change replaces the document
// as one undo step and is written 500 ms after the last one, or at once when the item is left or
// the page goes away. A stored body that is one this view wrote itself is an echo and changes nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { updateNoteWith } from '../notes/notesRepo';
import type { NotePaneProps } from '../notesView/notePane';
import { Modal } from '../ui/Modal';
import { ITEM_HEIGHT, newDoodle, readDoodle, writeDoodle, type DoodleDoc } from './doodleDoc';
import { DoodleBoard, DoodleHotkeys } from './DoodleBoard';
import { DoodleExportDialog } from './DoodleExportDialog';
import { penState, setFullScreen, usePen } from './penStore';

const SAVE_DELAY_MS = 500;
const HISTORY = 50;
const REMEMBERED = 24;

type History = { doc: DoodleDoc; undo: DoodleDoc[]; redo: DoodleDoc[] };

/** The document an item's body holds; an empty body is a doodle not drawn yet, on white paper. */
export function itemDoodle(body: string): DoodleDoc | null {
  return body.trim() === '' ? newDoodle('#ffffff') : readDoodle(body);
}

/** One change as an undo step, keeping at most 50 steps each way. */
export function recordStep(history: History, doc: DoodleDoc): History {
  return { doc, undo: [...history.undo, history.doc].slice(-HISTORY), redo: [] };
}
export function undoStep(history: History): History {
  const previous = history.undo.at(-1);
  return previous ? { doc: previous, undo: history.undo.slice(0, -1), redo: [...history.redo, history.doc].slice(-HISTORY) } : history;
}
export function redoStep(history: History): History {
  const next = history.redo.at(-1);
  return next ? { doc: next, undo: [...history.undo, history.doc].slice(-HISTORY), redo: history.redo.slice(0, -1) } : history;
}

const inTextField = (target: EventTarget | null) => target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

export function DoodleItem({ item, onChanged }: Pick<NotePaneProps, 'item' | 'onChanged'>) {
  const { t } = useTranslation('editor');
  const pen = usePen();
  const readOnly = item.locked === 1 || item.trashed === 1;
  const [history, setHistory] = useState<History | null>(() => {
    const doc = itemDoodle(item.body);
    return doc ? { doc, undo: [], redo: [] } : null;
  });
  const [help, setHelp] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [title, setTitle] = useState(item.title);
  useEffect(() => setTitle(item.title), [item.title]);
  const saveTitle = async () => {
    const next = title.trim();
    const patch = await updateNoteWith(item.id, (stored) => (stored.title === next ? null : { title: next }));
    if (patch) onChanged();
  };
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const written = useRef<string[]>([item.body]);

  const flush = useCallback(async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const body = pending.current;
    pending.current = null;
    if (body === null) return;
    written.current = [...written.current, body].slice(-REMEMBERED);
    const patch = await updateNoteWith(item.id, (stored) => (stored.body === body ? null : { body }));
    if (patch) onChanged();
  }, [item.id, onChanged]);

  // Left, hidden or unloaded: whatever is waiting is written now.
  useEffect(() => {
    const now = () => void flush();
    const hidden = () => document.visibilityState === 'hidden' && now();
    window.addEventListener('pagehide', now);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('pagehide', now);
      document.removeEventListener('visibilitychange', hidden);
      now();
    };
  }, [flush]);

  // An outside change (a sync, another window) reloads the view, unless it is an echo of a write
  // of ours or a write of ours is still waiting (that one wins and goes out next).
  useEffect(() => {
    if (written.current.includes(item.body) || pending.current !== null) return;
    const doc = itemDoodle(item.body);
    written.current = [item.body];
    setHistory(doc ? { doc, undo: [], redo: [] } : null);
  }, [item.body]);

  const apply = (next: History) => {
    setHistory(next);
    if (readOnly) return;
    pending.current = writeDoodle(next.doc);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void flush(), SAVE_DELAY_MS);
  };

  useEffect(() => {
    if (!history) return;
    const onKey = (event: KeyboardEvent) => {
      if (inTextField(event.target) || readOnly) return;
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (mod && key === 'z' && !event.shiftKey) apply(undoStep(history));
      else if (mod && ((key === 'z' && event.shiftKey) || key === 'y')) apply(redoStep(history));
      else if (event.key === '?' && !mod) setHelp(true);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  if (!history) {
    return (
      <div className="zq-doodle-unreadable" role="alert" data-note-id={item.id}>
        <h2>{t('doodle.unreadableTitle')}</h2>
        <p>{t('doodle.unreadableText')}</p>
      </div>
    );
  }
  const board = (place: 'item' | 'full') => (
    <DoodleBoard
      doc={history.doc}
      height={ITEM_HEIGHT}
      editable={!readOnly}
      place={place}
      canUndo={history.undo.length > 0}
      canRedo={history.redo.length > 0}
      onChange={(doc) => apply(recordStep(history, doc))}
      onUndo={() => apply(undoStep(history))}
      onRedo={() => apply(redoStep(history))}
      {...(place === 'item' ? { onFullScreen: () => setFullScreen(history.doc.id) } : {})}
    />
  );
  return (
    <article className="zq-note-edit zq-doodle-item" data-note-id={item.id}>
      <input
        className="zq-note-title"
        aria-label={t('doodle.itemTitle')}
        placeholder={t('doodle.title')}
        value={title}
        readOnly={readOnly}
        onChange={(event) => setTitle(event.target.value)}
        onBlur={() => void saveTitle()}
        onKeyDown={(event) => event.key === 'Enter' && event.currentTarget.blur()}
      />
      <div className="zq-doodle-item-actions">
        <button type="button" onClick={() => void flush().then(() => setExporting(true))}>{t('doodle.exportOpen')}</button>
      </div>
      {board('item')}
      {pen.fullScreen === history.doc.id && (
        <Modal title={item.title} onClose={() => penState().fullScreen === history.doc.id && setFullScreen(null)} className="zq-doodle-dialog">
          {board('full')}
        </Modal>
      )}
      {help && <DoodleHotkeys onClose={() => setHelp(false)} />}
      {exporting && <DoodleExportDialog title={title} body={writeDoodle(history.doc)} onClose={() => setExporting(false)} />}
    </article>
  );
}
