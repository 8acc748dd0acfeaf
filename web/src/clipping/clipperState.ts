// The notes view's clipping state: the clip window, and "Save as note" jobs running in the
// background for bookmarks, with a notice per bookmark. Saving a clip, keeping a bookmark and the
// messages for every outcome live here so the window and the row menu share them.

import { useMemo, useSyncExternalStore } from 'react';
import type { TFunction } from 'i18next';
import type { NoteRecord } from '../notes/noteRecord';
import { parseLinkBody, serializeLinkBody } from '../vault/bodies';
import { ClipError, type ClipErrorReason } from './fetchClip';
import { addressKey, clipNotesBySource, isShortText, type ClipLabels } from './clipRules';
import type { FinishedClip } from './clipper';

const PICTURES_KEY = 'tessellarium.clip.pictures';
export const PICTURES_EVENT = 'zq-clip-pictures';

export function picturesOn(): boolean {
  try {
    return localStorage.getItem(PICTURES_KEY) !== '0';
  } catch {
    return true;
  }
}

export function setPicturesOn(on: boolean): void {
  try {
    localStorage.setItem(PICTURES_KEY, on ? '1' : '0');
  } catch {
    // A storage that refuses keeps the choice for this window only.
  }
  window.dispatchEvent(new Event(PICTURES_EVENT));
}

/** The message of a failed download or save. */
export function clipErrorMessage(reason: ClipErrorReason, t: TFunction): string {
  const known: ClipErrorReason[] = ['blocked', 'offline', 'timeout', 'demo-limit', 'limit', 'too-large', 'wrong-type', 'refused'];
  return t(`notes:clip.error.${known.includes(reason) ? reason : 'failed'}`);
}

/** Whether a failure with this reason keeps the address as a bookmark. */
export const keepsBookmark = (reason: ClipErrorReason): boolean => reason !== 'limit' && reason !== 'refused';

export function clipSavedMessage(finished: Pick<FinishedClip, 'storageFull' | 'failed'>, t: TFunction): string {
  if (finished.storageFull > 0) return t('notes:clip.savedStorageFull', { count: finished.storageFull + finished.failed });
  if (finished.failed > 0) return t('notes:clip.savedFailed', { count: finished.failed });
  return t('notes:clip.saved');
}

export function clipLabels(t: TFunction, language: string): ClipLabels {
  return { source: t('notes:clip.source'), image: t('notes:clip.image'), formatDate: (date) => date.toLocaleDateString(language, { year: 'numeric', month: 'long', day: 'numeric' }) };
}

export type ClipJob = { step: 'page' | 'pictures'; done: number; total: number };
export type ClipNotice = { text: string };

/** What the clipper needs from the notes view. */
export type ClipperEnv = {
  notes: () => readonly NoteRecord[];
  folderId: () => string | null;
  refresh: () => Promise<void>;
  reveal: (id: string) => void;
  toast: (text: string) => void;
  /** Lets a protected bookmark through once its PIN is given; false leaves it alone. */
  gate: (item: NoteRecord) => Promise<boolean>;
  createNote: (title: string, body: string, type: string, folderId: string | null) => Promise<NoteRecord>;
  setTrackers: (id: string, trackers: NonNullable<NoteRecord['trackers']>) => Promise<unknown>;
  t: TFunction;
  language: string;
};

type Snapshot = { jobs: ReadonlyMap<string, ClipJob>; notices: ReadonlyMap<string, ClipNotice>; windowOpen: boolean; windowUrl: string; token: number };

export class ClipperState {
  private snapshot: Snapshot = { jobs: new Map(), notices: new Map(), windowOpen: false, windowUrl: '', token: 0 };
  private readonly listeners = new Set<() => void>();
  env: ClipperEnv;

  constructor(env: ClipperEnv) {
    this.env = env;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  read = (): Snapshot => this.snapshot;

  private set(patch: Partial<Snapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  get jobs(): ReadonlyMap<string, ClipJob> {
    return this.snapshot.jobs;
  }
  get notices(): ReadonlyMap<string, ClipNotice> {
    return this.snapshot.notices;
  }
  get windowOpen(): boolean {
    return this.snapshot.windowOpen;
  }
  get windowUrl(): string {
    return this.snapshot.windowUrl;
  }
  /** Counts the window's openings, so that a window opened again starts afresh. */
  get token(): number {
    return this.snapshot.token;
  }

  clipNoteForUrl(url: string): NoteRecord | null {
    return clipNotesBySource(this.env.notes()).get(addressKey(url)) ?? null;
  }

  clipNoteFor(bookmark: NoteRecord): NoteRecord | null {
    const { url } = parseLinkBody(bookmark.body);
    return url ? this.clipNoteForUrl(url) : null;
  }

  openClipWindow(url = ''): void {
    this.set({ windowOpen: true, windowUrl: url, token: this.snapshot.token + 1 });
  }

  closeClipWindow(): void {
    this.set({ windowOpen: false, windowUrl: '' });
  }

  /** Keeps the address as a bookmark unless one (not in the trash) has it already. */
  async keepBookmark(url: string): Promise<void> {
    const key = addressKey(url);
    const known = this.env.notes().some((item) => item.type === 'link' && item.trashed !== 1 && item.deleted !== 1 && addressKey(parseLinkBody(item.body).url) === key);
    if (known) return;
    await this.env.createNote('', serializeLinkBody({ url, keyword: '', keywordTag: false, notes: '' }, null), 'link', this.env.folderId());
    await this.env.refresh();
  }

  /** Creates the clipped note and remembers its address; answers the note. */
  private async createClipped(url: string, finished: FinishedClip, fallbackTitle: string): Promise<NoteRecord> {
    const note = await this.env.createNote(finished.title || fallbackTitle, finished.body, 'note', this.env.folderId());
    await this.env.setTrackers(note.id, { ...(note.trackers ?? {}), clipSource: url });
    await this.env.refresh();
    return note;
  }

  async saveFromWindow(url: string, finished: FinishedClip): Promise<void> {
    const note = await this.createClipped(url, finished, url);
    this.env.reveal(note.id);
    this.closeClipWindow();
    this.env.toast(clipSavedMessage(finished, this.env.t));
  }

  private setJob(id: string, job: ClipJob | null): void {
    const jobs = new Map(this.snapshot.jobs);
    if (job) jobs.set(id, job);
    else jobs.delete(id);
    this.set({ jobs });
  }

  private setNotice(id: string, text: string | null): void {
    const notices = new Map(this.snapshot.notices);
    if (text) notices.set(id, { text });
    else notices.delete(id);
    this.set({ notices });
  }

  /** Clips a bookmark's page in the background, or opens the note already clipped from it. */
  async saveBookmarkAsNote(bookmark: NoteRecord): Promise<void> {
    if (!(await this.env.gate(bookmark))) return;
    const existing = this.clipNoteFor(bookmark);
    if (existing) {
      this.env.reveal(existing.id);
      return;
    }
    if (this.snapshot.jobs.has(bookmark.id)) return;
    const { t } = this.env;
    const url = parseLinkBody(bookmark.body).url;
    this.setNotice(bookmark.id, null);
    this.setJob(bookmark.id, { step: 'page', done: 0, total: 0 });
    const tell = (text: string) => {
      this.setNotice(bookmark.id, text);
      this.env.toast(text);
    };
    try {
      // The page code (Readability, Turndown) loads with the first clip.
      const { clipFitsNote, clipOf, downloadPage, downloadPictures, finishClip } = await import('./clipper');
      const page = await downloadPage(url);
      const clip = clipOf(page);
      if (!clip || !clipFitsNote(clip)) {
        tell(t(clip ? 'notes:clip.tooLong' : 'notes:clip.noMainText'));
        return;
      }
      const draft = await downloadPictures(clip, page, (done, total) => this.setJob(bookmark.id, { step: 'pictures', done, total }), picturesOn());
      const finished = await finishClip(draft, clipLabels(t, this.env.language), () => undefined);
      await this.createClipped(url, finished, bookmark.title || url);
      this.env.toast(clipSavedMessage(finished, t));
      if (isShortText(clip.markdown)) this.setNotice(bookmark.id, t('notes:clip.savedShort'));
    } catch (error) {
      tell(clipErrorMessage(error instanceof ClipError ? error.reason : 'failed', t));
    } finally {
      this.setJob(bookmark.id, null);
    }
  }
}

/** The notes view's one clipper, kept in step with the view's current environment. */
export function useClipperState(env: ClipperEnv): ClipperState {
  const state = useMemo(() => new ClipperState(env), []); // eslint-disable-line react-hooks/exhaustive-deps
  state.env = env;
  useSyncExternalStore(state.subscribe, state.read);
  return state;
}
