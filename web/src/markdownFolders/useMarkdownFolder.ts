// The state of the "markdown" section: the open folder with its files and statistics, the open
// file with its save state, and the actions the list and the file pane offer. The notes view holds
// one of these and hands it to both panes.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { classifyOpenFailure, openFailureMessage } from '../notesView/pendingOpens';
import { isListedFile, safePicturePath } from './fileText';
import type { RememberedFolder } from './folderMemory';
import {
  createFileSaver, folderRows, folderStatistics, linkedEntry, openMarkdownFile, saveFileToNotes,
  type OpenedMarkdownFile, type SaveState, type SaveToNotesDeps, type StatsCache,
} from './folderSession';
import { restorePictures, showPictures } from './pictureLinks';
import { acceptReopen, reopenRemembered, type Reopened, type ReopenEnv } from './reopen';
import { FileExistsError, type MarkdownFileRef, type MarkdownFolderRef, type ScanEntry } from './sources';

/** Rescans on focus come at most this often. */
export const RESCAN_GAP_MS = 2_000;
const SAVE_PAUSE_MS = 600;

export interface MarkdownFolderEnv extends ReopenEnv {
  /** Picks a new folder: a path on the desktop, a handle in a browser; null when cancelled. */
  pickFolder(): Promise<{ remembered: RememberedFolder; folder: MarkdownFolderRef } | null>;
  /** A handed-over single file. */
  singleFile(path: string): MarkdownFileRef;
  /** Grants a single file's picture; its address or null. */
  grantPicture(filePath: string, picture: string): Promise<string | null>;
  notes: SaveToNotesDeps;
  /** Shows the copied note in the notes. */
  showNote(id: string): void;
  toast(text: string): void;
}

export interface OpenFile {
  file: OpenedMarkdownFile;
  entry: ScanEntry | null;
  /** The body as the editor shows it (pictures by address). */
  shownBody: string;
  shownPictures: Map<string, string>;
}

export type PromptState = { reason: 'scope' | 'permission'; name: string; remembered: RememberedFolder } | null;

const samePaths = (a: readonly ScanEntry[], b: readonly ScanEntry[]) => a.length === b.length && a.every((entry, index) => entry.relPath === b[index]!.relPath);

export function useMarkdownFolder(env: MarkdownFolderEnv | null, active: boolean, handedPath: string | null) {
  const { t } = useTranslation('shell');
  const words = useCallback((key: string, options?: Record<string, unknown>) => t(key, options), [t]);
  const [folder, setFolder] = useState<MarkdownFolderRef | null>(null);
  const [entries, setEntries] = useState<ScanEntry[]>([]);
  const [tagCounts, setTagCounts] = useState<Map<string, number>>(new Map());
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [prompt, setPrompt] = useState<PromptState>(null);
  const [open, setOpen] = useState<OpenFile | null>(null);
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const [saveDetail, setSaveDetail] = useState('');
  const [message, setMessage] = useState('');
  const cache = useRef<StatsCache>(new Map());
  const lastScan = useRef(0);
  const saver = useRef<ReturnType<typeof createFileSaver> | null>(null);
  const pending = useRef<{ body: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const tried = useRef(false);
  const entriesNow = useRef<ScanEntry[]>([]);
  entriesNow.current = entries;

  // `quiet` after a save: one file was read again, which needs no progress bar.
  const runStatistics = useCallback(async (list: ScanEntry[], quiet = false) => {
    if (!quiet) setProgress({ done: 0, total: list.length });
    const counts = await folderStatistics(list, cache.current, (done, total) => !quiet && setProgress({ done, total }));
    setTagCounts(counts);
    if (!quiet) setProgress(null);
  }, []);

  const show = useCallback(
    (reopened: Reopened) => {
      if (reopened.kind === 'opened') {
        cache.current = new Map();
        setFolder(reopened.folder);
        setEntries(reopened.entries);
        setPrompt(null);
        lastScan.current = Date.now();
        void runStatistics(reopened.entries);
      } else if (reopened.kind === 'prompt') {
        setPrompt({ reason: reopened.reason, name: reopened.name, remembered: reopened.remembered });
      }
    },
    [runStatistics],
  );

  // The remembered folder opens once the section shows, unless a folder is open already.
  useEffect(() => {
    if (!env || !active || folder !== null || tried.current) return;
    tried.current = true;
    void reopenRemembered(env).then(show);
  }, [env, active, folder, show]);

  const rescan = useCallback(async () => {
    if (!folder) return;
    lastScan.current = Date.now();
    try {
      const next = await folder.scan();
      setEntries((current) => (samePaths(current, next) ? current : next));
      void runStatistics(next);
    } catch {
      // A folder that cannot be read now keeps its last list; the next focus tries again.
    }
  }, [folder, runStatistics]);

  useEffect(() => {
    if (!folder || !active) return undefined;
    const onFocus = () => {
      if (document.visibilityState === 'hidden' || Date.now() - lastScan.current < RESCAN_GAP_MS) return;
      void rescan();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onFocus);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onFocus);
    };
  }, [folder, active, rescan]);

  const flush = useCallback(async () => {
    const waiting = pending.current;
    if (!waiting) return saver.current?.settled();
    clearTimeout(waiting.timer);
    pending.current = null;
    return saver.current?.save(waiting.body);
  }, []);

  const load = useCallback(
    async (ref: MarkdownFileRef, entry: ScanEntry | null, resolve: (path: string) => Promise<string | null>) => {
      await flush();
      try {
        const file = await openMarkdownFile(ref);
        const pictures = await showPictures(file.adapted.body, resolve);
        saver.current = createFileSaver(file, (state, error) => {
          setSaveState(state);
          // The list's excerpt and the tag counts follow the saved text (only changed stamps are read).
          if (state === 'saved' && entry) void runStatistics(entriesNow.current, true);
          setSaveDetail(state === 'error' && error instanceof Error && /^(?:symlink|read_only|bad_path): /.test(error.message) ? error.message : '');
        });
        setSaveState('idle');
        setSaveDetail('');
        setMessage('');
        setOpen({ file, entry, shownBody: pictures.body, shownPictures: pictures.shown });
      } catch (error) {
        setMessage(openFailureMessage(classifyOpenFailure(error), words));
      }
    },
    [flush, runStatistics, words],
  );

  const folderPicture = useCallback(
    (entry: ScanEntry) => (path: string) => {
      const safe = safePicturePath(path);
      return safe === null || !folder ? Promise.resolve(null) : folder.resolveAsset(entry.dir + safe);
    },
    [folder],
  );

  // A file handed over by the system opens for editing in place.
  useEffect(() => {
    if (!env || handedPath === null) return;
    const resolve = (picture: string) => (safePicturePath(picture) === null ? Promise.resolve(null) : env.grantPicture(handedPath, picture));
    void load(env.singleFile(handedPath), null, resolve);
  }, [env, handedPath, load]);

  const actions = useMemo(() => {
    const openFolder = (next: MarkdownFolderRef, list: ScanEntry[]) => show({ kind: 'opened', folder: next, entries: list });
    return {
      async chooseFolder() {
        if (!env) return;
        const picked = await env.pickFolder().catch(() => null);
        if (!picked) return;
        try {
          const list = await picked.folder.scan();
          await env.memory.rememberFolder(picked.remembered);
          setOpen(null);
          openFolder(picked.folder, list);
        } catch (error) {
          setMessage(openFailureMessage(classifyOpenFailure(error), words));
        }
      },
      async closeFolder() {
        await flush();
        setFolder(null);
        setEntries([]);
        setTagCounts(new Map());
        setOpen(null);
        cache.current = new Map();
        await env?.memory.forgetFolder();
      },
      async acceptPrompt() {
        if (!env || !prompt) return;
        const reopened = await acceptReopen(env, prompt.remembered);
        if (reopened.kind === 'none') return;
        show(reopened);
      },
      openEntry(entry: ScanEntry) {
        return load(entry.ref, entry, folderPicture(entry));
      },
      edited(body: string) {
        if (!open) return;
        if (pending.current) clearTimeout(pending.current.timer);
        const text = restorePictures(body, open.shownPictures);
        pending.current = { body: text, timer: setTimeout(() => void flush(), SAVE_PAUSE_MS) };
      },
      flush,
      async reload() {
        if (open) await load(open.file.ref, open.entry, open.entry ? folderPicture(open.entry) : (picture) => env?.grantPicture(open.file.ref.location, picture) ?? Promise.resolve(null));
      },
      /** Answers an error text, or null when the file was made and opened. */
      async createFile(relPath: string): Promise<string | null> {
        if (!folder) return t('markdown.createFailed');
        if (!isListedFile(relPath.split('/').pop() ?? '')) return t('markdown.unsupported');
        try {
          await folder.createFile(relPath, '');
        } catch (error) {
          return error instanceof FileExistsError ? `${t('markdown.createFailed')} ${t('markdown.fileExists', { path: relPath })}` : t('markdown.createFailed');
        }
        const list = await folder.scan().catch(() => entries);
        setEntries(list);
        const made = list.find((entry) => entry.relPath === relPath);
        if (made) await load(made.ref, made, folderPicture(made));
        return null;
      },
      async trash(entry: ScanEntry) {
        if (!folder) return;
        try {
          if (open?.entry?.relPath === entry.relPath) {
            await flush();
            setOpen(null);
          }
          await folder.trashFile(entry.relPath);
          await rescan();
        } catch {
          env?.toast(t('markdown.trashFailed'));
        }
      },
      async saveToNotes() {
        if (!env || !open) return;
        await flush();
        try {
          const result = await saveFileToNotes(open.file, env.notes);
          env.toast(result.kind === 'exists' ? t('markdown.alreadyInNotes', { title: result.title }) : t('markdown.savedToNotes', { title: result.title }));
          env.showNote(result.id);
        } catch {
          env.toast(t('markdown.saveToNotesFailed'));
        }
      },
      /** Follows a note link of the open file; answers the text to show when it cannot. */
      followLink(target: string): string | null {
        if (!folder) return t('markdown.followNeedsFolder');
        const found = linkedEntry(target, entries, open?.entry ?? null);
        if (!found) return t('markdown.noLinkTarget', { target });
        void load(found.ref, found, folderPicture(found));
        return null;
      },
      /** Writes a pasted picture beside the open file; answers the path the file names it by and its address. */
      async pastePicture(name: string, bytes: Uint8Array): Promise<{ path: string; url: string } | null> {
        if (!open) return null;
        try {
          if (open.entry && folder) {
            const relPath = open.entry.dir + name;
            await folder.writeAsset(relPath, bytes);
            const url = await folder.resolveAsset(relPath);
            return url === null ? null : { path: name, url };
          }
        } catch {
          setSaveState('error');
          return null;
        }
        return null;
      },
      rememberShown(url: string, path: string) {
        open?.shownPictures.set(url, path);
      },
    };
  }, [env, entries, flush, folder, folderPicture, load, open, prompt, rescan, show, t, words]);

  // The last typing is written when the section goes away.
  useEffect(() => () => void flush(), [flush]);

  const rows = useMemo(() => folderRows(entries, cache.current), [entries, tagCounts]); // eslint-disable-line react-hooks/exhaustive-deps -- statistics fill the cache
  return { folder, entries, rows, tagCounts, progress, prompt, open, saveState, saveDetail, message, setMessage, ...actions };
}

export type MarkdownFolderState = ReturnType<typeof useMarkdownFolder>;
