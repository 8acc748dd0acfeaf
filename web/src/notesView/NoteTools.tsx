// The note pane's status bar: the size meter of the open note, its menu (split at the caret, find
// and replace, version history) and the short notices those leave (the split with its undo, the offer to split a
// note over the synchronisation limit).
import { DotsThree } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { reloadOpenEditors, type NoteEditorHandle } from '../editor/NoteEditor';
import type { NoteEditing } from '../editor/noteEditing';
import { splitNote, undoNoteSplit, type SplitUndo } from '../editor/noteSplit';
import { sizeMeter, type SizeMeter } from '../editor/sizeMeter';
import { createNote, getNote, listNotes } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { canBurn } from '../burn/burnContent';
import { requestBurnShare } from '../burn/burnRequests';
import { ContextMenu, type MenuEntry } from '../ui/ContextMenu';
import { itemStoredSize } from './itemText';
import { VersionHistory } from './VersionHistory';
import { requestPluginJob } from './pluginJobRequest';
import { ensureTranslateNoteLoaded } from '../i18n';
import { numberedTitle } from '../editor/noteSplit';

export const METER_DELAY_MS = 600;
export const LIMIT_NOTICE_MS = 8_000;

// The offer to split a note over the limit comes once per note in a page's life.
const offeredSplit = new Set<string>();

type Notice = { kind: 'split'; undo: SplitUndo } | { kind: 'cannot' } | { kind: 'over' } | null;

export type NoteToolsProps = {
  item: NoteRecord;
  /** The body as the editor last wrote it out. */
  body: string;
  handle: RefObject<NoteEditorHandle | null>;
  editing: NoteEditing;
  readOnly: boolean;
  onChanged(): void;
};

export function NoteTools({ item, body, handle, editing, readOnly, onChanged }: NoteToolsProps) {
  const { t } = useTranslation(['editor', 'notesChrome', 'translateNote']);
  const [meter, setMeter] = useState<SizeMeter | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [menu, setMenu] = useState<DOMRect | null>(null);
  const [history, setHistory] = useState(false);
  const latest = useRef(item);
  latest.current = item;

  useEffect(() => {
    const timer = setTimeout(() => setMeter(sizeMeter(body, itemStoredSize({ ...latest.current, body }))), METER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [body]);

  useEffect(() => {
    if (meter?.level !== 'over' || offeredSplit.has(item.id)) return;
    offeredSplit.add(item.id);
    setNotice({ kind: 'over' });
  }, [meter, item.id]);
  useEffect(() => {
    if (notice?.kind !== 'over') return;
    const timer = setTimeout(() => setNotice((current) => (current?.kind === 'over' ? null : current)), LIMIT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const split = async () => {
    const editor = handle.current;
    if (!editor || readOnly || editing.isEditorStale(item.id)) return setNotice({ kind: 'cannot' });
    await editor.flushSave();
    const parts = editor.splitAtCaret();
    const stored = await getNote(item.id);
    if (!parts || !stored) return setNotice({ kind: 'cannot' });
    const titles = (await listNotes()).filter((note) => note.deleted !== 1 && note.trashed !== 1).map((note) => note.title);
    const outcome = await splitNote(stored, parts, titles, {
      continuedTitle: (title) => t('split.continuedTitle', { title }),
      continuedIn: (link) => t('split.continuedIn', { link }),
      untitled: t('split.untitled'),
    });
    if (!outcome.ok) return setNotice({ kind: 'cannot' });
    await reloadOpenEditors(item.id);
    onChanged();
    setNotice({ kind: 'split', undo: outcome.undo });
  };

  const undo = async (done: SplitUndo) => {
    setNotice(null);
    if (!(await undoNoteSplit(done, editing.isEditorStale(done.noteId)))) return setNotice({ kind: 'cannot' });
    await reloadOpenEditors(done.noteId);
    onChanged();
  };

  const burnEntry = (): MenuEntry => {
    // What the editor last wrote out, so a picture just removed counts as removed.
    const shareable = canBurn({ type: item.type, body });
    return {
      kind: 'item',
      id: 'burn',
      label: t('notesChrome:burn.menu'),
      disabled: !shareable,
      ...(shareable ? {} : { title: t('notesChrome:burn.mediaOnly') }),
      onSelect: () =>
        void (async () => {
          await handle.current?.flushSave();
          requestBurnShare((await getNote(item.id)) ?? { ...item, body });
        })(),
    };
  };

  // The translated note goes beside this one, under a title no live note has yet.
  const translate = async () => {
    await handle.current?.flushSave();
    const stored = (await getNote(item.id)) ?? { ...item, body };
    requestPluginJob({
      kind: 'translate',
      noteId: item.id,
      title: stored.title,
      body: stored.body ?? '',
      save: async (title, markdown) => {
        const titles = (await listNotes()).filter((note) => note.deleted !== 1 && note.trashed !== 1).map((note) => note.title);
        await createNote(title ? numberedTitle(title, titles) : '', markdown, stored.tags ?? [], false, 'note', stored.folderId ?? null);
        onChanged();
      },
    });
  };

  useEffect(() => {
    if (menu) void ensureTranslateNoteLoaded();
  }, [menu]);

  const level = meter?.level ?? null;
  return (
    <footer className="zq-note-status">
      {meter && body.trim() !== '' ? (
        <span className="zq-size-meter" data-level={level ?? undefined}>
          {t('wordCount.summary', { words: meter.words, characters: meter.characters, lines: meter.lines })}
          {level === 'over' ? <strong className="zq-danger-text"> {t('wordCount.overSyncLimit')}</strong> : null}
          {level === 'share' ? <strong> {t('wordCount.share', { percent: meter.percent })}</strong> : null}
          {level === 'veryLong' ? <strong> {t('wordCount.veryLong')}</strong> : null}
          {level === 'gettingLong' ? <strong> {t('wordCount.gettingLong')}</strong> : null}
        </span>
      ) : null}
      {meter?.largeTable ? <strong className="zq-size-meter-table"> {t('wordCount.largeTable')}</strong> : null}
      <button type="button" className="zq-note-menu-button" aria-label={t('noteMenu.label')} aria-haspopup="menu" onClick={(event) => setMenu(event.currentTarget.getBoundingClientRect())}>
        <DotsThree size={18} weight="bold" aria-hidden="true" />
      </button>
      {menu ? (
        <ContextMenu
          label={t('noteMenu.label')}
          anchor={menu}
          onClose={() => setMenu(null)}
          entries={[
            { kind: 'item', id: 'split', label: t('noteMenu.split'), onSelect: () => void split() },
            { kind: 'item', id: 'find', label: t('find.title'), onSelect: () => handle.current?.toggleReplace() },
            { kind: 'item', id: 'history', label: t('noteMenu.history'), onSelect: () => setHistory(true) },
            { kind: 'item', id: 'translate', label: t('translateNote:menu'), onSelect: () => void translate() },
            burnEntry(),
          ]}
        />
      ) : null}
      {history ? (
        <VersionHistory
          noteId={item.id}
          flush={async () => handle.current?.flushSave()}
          scheduleSync={editing.scheduleSync}
          onRestored={async () => {
            await reloadOpenEditors(item.id);
            onChanged();
          }}
          onClose={() => setHistory(false)}
        />
      ) : null}
      {notice ? (
        <div className="zq-note-notice" role="status">
          {notice.kind === 'split' ? (
            <>
              <span>{t('split.done', { title: notice.undo.title })}</span>
              <button type="button" onClick={() => void undo(notice.undo)}>
                {t('split.undo')}
              </button>
            </>
          ) : notice.kind === 'over' ? (
            <>
              <span>{t('wordCount.overSyncLimit')}</span>
              <button type="button" onClick={() => void split()}>
                {t('split.action')}
              </button>
            </>
          ) : (
            <span>{t('split.cannot')}</span>
          )}
        </div>
      ) : null}
    </footer>
  );
}
