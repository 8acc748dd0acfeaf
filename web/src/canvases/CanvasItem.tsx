// A canvas item in the note pane: its title, and the editor loaded in its own chunk. The host
// writes what the editor hands it and remembers its last writes, so that its own write coming back
// from the store does not reload the editor; any other change of the body does, with a fresh history.
import { Suspense, lazy, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ensureCanvasLoaded } from '../i18n';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import { updateNoteWith } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { SECURITY_CLEAR_EVENT } from '../authStorage/pin';
import { openElementLink } from '../platform/links';
import type { SuggestionSources } from '../editor';
import { readCanvasDoc } from './canvasDoc';
import { canvasClipboard } from './boardOps';
import { Modal } from '../ui/Modal';
import { listHooks } from '../notesView/listHooks';
import { CanvasHistory } from './CanvasHistory';
import { holdsNothingMade } from './canvasNew';

const CanvasFlow = lazy(() => import('./CanvasFlow'));
const ECHOES = 24;

if (typeof window !== 'undefined') window.addEventListener(SECURITY_CLEAR_EVENT, () => canvasClipboard.clear());

export interface CanvasItemProps {
  item: NoteRecord;
  onChanged(): void;
  suggestions?: SuggestionSources;
  onOpenNoteLink?(target: string, fromId: string): void;
}

/** Whether a stored body is one of this host's own recent writes. */
function isOwnEcho(written: readonly string[], body: string): boolean {
  return written.includes(body);
}

export function CanvasItem({ item, onChanged, suggestions, onOpenNoteLink }: CanvasItemProps) {
  const { t } = useTranslation('canvas');
  const { t: editorWords } = useTranslation('editor');
  const [history, setHistory] = useState(false);
  const ready = useTextsLoaded(ensureCanvasLoaded);
  const [title, setTitle] = useState(item.title);
  useEffect(() => setTitle(item.title), [item.title]);
  const written = useRef<string[]>([]);
  const flushRef = useRef<(() => void) | null>(null);
  const lastWrite = useRef<Promise<unknown>>(Promise.resolve());
  // A restore reads the stored item, so the editor's pending change has to have landed first.
  const flushAndWait = () => {
    flushRef.current?.();
    return lastWrite.current;
  };
  // The body the editor was loaded with; it moves on only when someone else changes the item.
  const [loaded, setLoaded] = useState({ body: item.body ?? '', round: 0 });
  // Only a change of the stored body counts; the editor's own hand-over (full screen) is not one.
  const seen = useRef(item.body ?? '');
  useEffect(() => {
    const body = item.body ?? '';
    if (body === seen.current) return;
    seen.current = body;
    if (isOwnEcho(written.current, body)) return;
    setLoaded((current) => (current.body === body ? current : { body, round: current.round + 1 }));
  }, [item.body]);
  const doc = useMemo(() => readCanvasDoc(loaded.body), [loaded.body]);
  const readOnly = item.locked === 1 || item.trashed === 1;
  // Full screen shows the editor in a dialog; the switch hands over the latest body, written first.
  const [fullScreen, setFullScreen] = useState(false);
  const switchFullScreen = (next: boolean) => {
    flushRef.current?.();
    const latestBody = written.current.at(-1);
    if (latestBody !== undefined && latestBody !== loaded.body) setLoaded((current) => ({ body: latestBody, round: current.round + 1 }));
    setFullScreen(next);
  };

  const write = (noteId: string, body: string) => {
    written.current = [...written.current.slice(-(ECHOES - 1)), body];
    let before: NoteRecord | null = null;
    lastWrite.current = updateNoteWith(noteId, (stored) => {
      if (stored.body === body) return null;
      before = stored;
      return { body };
    }).then((patch) => {
      if (!patch) return;
      // The version history keeps canvases as it keeps notes: what the item held before a run of
      // edits. An empty canvas or a fresh preset is nothing anyone would go back to.
      if (before && !holdsNothingMade(before.body)) listHooks().recordEdit(noteId, before, body);
      onChanged();
    }).catch((error: unknown) => console.warn('[canvas] a change could not be written:', error));
  };
  const saveTitle = (next: string) => {
    if (next === item.title) return;
    void updateNoteWith(item.id, (stored) => (stored.title === next ? null : { title: next })).then((patch) => patch && onChanged());
  };
  // A restored version is often a body this host wrote itself a while ago; it must still reload.
  const restored = () => {
    written.current = [];
    onChanged();
  };
  const lookupNote = (wanted: string) => suggestions?.lookupNote?.(wanted) ?? null;
  const openLink = (link: string) => openElementLink(link, onOpenNoteLink && ((target) => onOpenNoteLink(target, item.id)));

  if (!ready) return null;
  const editor = doc && (
    <CanvasFlow key={`${item.id}:${loaded.round}:${fullScreen}`} noteId={item.id} title={title} body={loaded.body} doc={doc} readOnly={readOnly}
      pinProtected={item.pinProtected === 1} onBodyChange={write} lookupNote={lookupNote} onOpenLink={openLink} flushRef={flushRef} />
  );
  return (
    <article className="zq-note-edit zq-canvas-item" data-note-id={item.id}>
      <input className="zq-note-title" aria-label={t('notes:pane.title')} value={title} readOnly={readOnly}
        placeholder={t('export.untitled')} onChange={(event) => setTitle(event.target.value)} onBlur={(event) => saveTitle(event.target.value)} />
      <div className="zq-canvas-item-tools">
        {doc && <button type="button" className="zq-canvas-fullscreen-open" data-canvas-fullscreen onClick={() => switchFullScreen(true)}>{t('tools.fullScreen')}</button>}
        <button type="button" data-canvas-history aria-expanded={history} onClick={() => {
          flushRef.current?.();
          setHistory(!history);
        }}>{editorWords('noteMenu.history')}</button>
      </div>
      {history && (
        <CanvasHistory itemId={item.id} readOnly={readOnly} flush={flushAndWait} onRestored={restored} onClose={() => setHistory(false)} />
      )}
      {doc ? (
        <>
          {fullScreen ? (
            <Modal title={title.trim() !== '' ? title : t('export.untitled')} onClose={() => switchFullScreen(false)} className="zq-canvas-fullscreen">
              <Suspense fallback={null}>{editor}</Suspense>
            </Modal>
          ) : (
            <Suspense fallback={null}>{editor}</Suspense>
          )}
        </>
      ) : (
        <div className="zq-canvas-unreadable" role="alert">
          <h2>{t('unreadable.title')}</h2>
          <p>{t('unreadable.body')}</p>
        </div>
      )}
    </article>
  );
}
