import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type ForwardedRef, type KeyboardEvent } from 'react';
import { SHORTCUTS, matchShortcut } from '../shortcuts/shortcuts';
import type { Editor, JSONContent } from '@tiptap/core';
import { cacheEditorDoc, readCachedEditorDoc } from '../db/editorDocCache';
import { useTranslation } from 'react-i18next';
import { getNote } from '../notes/notesRepo';
import { createNoteEditor, editorMarkdown, isLargeBody, normalizeMediaGaps } from './noteEditor';
import { markdownDocument } from './markdownDocument';
import { setBaseLookup, trackPendingSave, writeStash } from './flushStash';
import { editorMergeGuard } from './editGuard';
import { splitDocumentAt } from './noteSplit';
import type { BodyChangeResult, NoteEditing } from './noteEditing';
import type { TaskOptions } from './tasks';
import { closedSlash, type SlashState } from './slashMenu';
import { anchorAt, type MenuKeyHandler } from './EditorMenu';
import { SlashMenu } from './SlashMenu';
import type { SlashHooks } from './slashInsertItems';
import { closedSuggest, type SuggestState } from './suggestTrigger';
import { SuggestionMenu, type SuggestionSources } from './SuggestionMenu';
import { FindPanel } from './FindPanel';
import { CodeLanguageMenu } from './CodeLanguageMenu';
import { OUTLINE_OPEN_KEY, OutlinePanel } from './OutlinePanel';
import { queryFromSelection } from './findReplace';
import { picturesSettled } from './pictureInsert';
import { scrollToFile, scrollToHeading, startRenamingFile } from './editorNavigation';
import { drawBlocksAround } from './deferredBlocks';
import { clearSearchHighlight, firstSearchTerm, highlightSearchTerms, SEARCH_TERM_CLASS, type SearchTermsOptions } from './searchTerms';
import './editor.css';

// The editor host of the note pane: one editor per open note, saving every change through the
// editing hook, stashing unsaved text synchronously when the page goes away.

export const SAVE_DELAY_MS = 250;
/** How long after a long note opened its parsed document is written to the cache. */
export const LARGE_DOC_CACHE_DELAY_MS = 1_000;

export type NoteEditorHandle = {
  focus(): void;
  getEditor(): Editor | null;
  /** Replaces the whole body (editable editors only). */
  replaceBody(markdown: string): boolean;
  insertText(text: string): void;
  /** Splits at the top-level block under the caret into Markdown head and tail. */
  splitAtCaret(): { head: string; tail: string } | null;
  /** Saves what is pending now; resolves when the save landed. */
  flushSave(): Promise<void>;
  /** Opens find (a passed query wins over the selection), or closes it when it is open. */
  toggleFind(query?: string): void;
  /** Opens find with the replacement field, or closes the panel when replace is showing. */
  toggleReplace(): void;
  toggleOutline(): void;
  /** Selects, scrolls to and flashes the picture or attachment stored under `uuid`; false when the note has none. */
  scrollToFile(uuid: string): boolean;
  /** Goes to a heading named by its text or its anchor; false when no heading answers. */
  scrollToHeading(heading: string): boolean;
  /** Opens the rename of the attachment stored under `uuid`; false when there is none or the note is read-only. */
  startRenamingFile(uuid: string): boolean;
  /** Marks the terms of a list search, apart from find's own marks; answers how many places are marked. */
  highlightSearchTerms(query: string, options?: SearchTermsOptions): number;
  clearSearchHighlight(): void;
};

type FindOpen = { initial: string; replace: boolean; session: number } | null;

function readOutlineOpen(): boolean {
  try {
    return localStorage.getItem(OUTLINE_OPEN_KEY) === '1';
  } catch {
    return false;
  }
}

export type NoteEditorProps = {
  noteId: string;
  markdown: string;
  editing: NoteEditing;
  readOnly?: boolean;
  placeholder?: string;
  task?: Partial<TaskOptions>;
  className?: string;
  onChange?: (markdown: string) => void;
  onSaved?: (result: string) => void;
  /** The title of the saved note, for the links the outline copies. */
  noteTitle?: string;
  /** Hands a slash-menu query that matches nothing to the command palette. */
  onSlashAsk?: (query: string) => void;
  /** Where the "[[" and "#" suggestions come from. */
  suggestions?: SuggestionSources;
  /** Templates and task popovers the slash menu offers. */
  slashHooks?: SlashHooks;
  /** Opens the note a note link names (a click while read-only, a modifier-click while editing). */
  onOpenNoteLink?: (target: string) => void;
  /** The list search that opened the note: its terms stay marked while it is given. */
  searchQuery?: string;
  /** A heading (text or anchor) to go to once the note shows; each new request object goes again. */
  headingRequest?: { heading: string } | null;
};

// Bodies the mounted editors were loaded with, so a stash can say what it was based on.
const loadedBodies = new Map<string, string>();
setBaseLookup((noteId) => loadedBodies.get(noteId));

// The mounted editors by note, each with its check against the stored body.
const openEditors = new Map<string, Set<() => Promise<void>>>();

/**
 * Asks the open editors of `noteId` (of every note when absent) to load the stored body when it
 * changed underneath them. An editor with unsaved text keeps it (its next save becomes a copy).
 * Resolves once every asked editor has checked.
 */
export function reloadOpenEditors(noteId?: string): Promise<void> {
  const checks = noteId === undefined ? [...openEditors.values()].flatMap((set) => [...set]) : [...(openEditors.get(noteId) ?? [])];
  return Promise.all(checks.map((check) => check())).then(() => undefined);
}

// The mounted editors' saves, so text still waiting for the save delay can be written at once.
const openSaves = new Set<() => Promise<unknown>>();

/** Writes what every mounted editor has not saved yet; resolves once those saves landed. */
export function saveOpenEditors(): Promise<void> {
  return Promise.all([...openSaves].map((save) => save().catch(() => undefined))).then(() => undefined);
}

function NoteEditorInner(props: NoteEditorProps, ref: ForwardedRef<NoteEditorHandle>) {
  const { noteId, markdown, editing, readOnly = false, placeholder, task, className } = props;
  const host = useRef<HTMLDivElement | null>(null);
  const editorRef = useRef<Editor | null>(null);
  // `unconfirmed`: the last body handed to a save that has not been confirmed stored yet; the page
  // going away stashes it too, not only text typed since.
  const state = useRef({
    key: '', dirty: false, timer: null as ReturnType<typeof setTimeout> | null, saving: Promise.resolve() as Promise<unknown>,
    unconfirmed: null as string | null, check: () => Promise.resolve(), loadStored: () => Promise.resolve(),
    save: () => Promise.resolve() as Promise<unknown>,
  });
  const { t } = useTranslation('editor');
  // Set once a save of this editor went to a copy because the note changed underneath it.
  const [staleCopy, setStaleCopy] = useState(false);
  const callbacks = useRef({ onChange: props.onChange, onSaved: props.onSaved, onOpenNoteLink: props.onOpenNoteLink });
  const frame = useRef<HTMLDivElement | null>(null);
  const [mounted, setMounted] = useState<Editor | null>(null);
  const [slash, setSlash] = useState<SlashState>(closedSlash);
  const [suggest, setSuggest] = useState<SuggestState>(closedSuggest);
  const [find, setFind] = useState<FindOpen>(null);
  const [outlineOpen, setOutlineOpen] = useState(readOutlineOpen);
  // The open menu answers arrows, Enter, Tab and Escape before the editor does.
  const menuKeys = useRef<MenuKeyHandler | null>(null);
  useEffect(() => {
    callbacks.current = { onChange: props.onChange, onSaved: props.onSaved, onOpenNoteLink: props.onOpenNoteLink };
  });

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    let cancelled = false;
    const current = state.current;
    const key = editing.newEditorKey(noteId);
    current.key = key;
    current.dirty = false;
    editing.registerEditorBody(key, markdown);
    loadedBodies.set(noteId, markdown);
    const guard = editorMergeGuard();
    guard.registerOpenEditor(key, noteId);

    // Serialising a long note costs more than a key press may, so it happens when saving, not per key.
    const pendingBody = (): string | null => {
      const editor = editorRef.current;
      return current.dirty && editor ? editorMarkdown(editor) : null;
    };
    const save = (stashSeq: number | null = null, known: string | null = null): Promise<unknown> => {
      if (current.timer !== null) clearTimeout(current.timer);
      current.timer = null;
      const body = known ?? pendingBody();
      if (body === null) return current.saving;
      current.dirty = false;
      current.unconfirmed = body;
      current.saving = trackPendingSave(
        // A write the database refused counts as failed: the body stays unconfirmed, so leaving stashes it.
        editing.handleBodyChange(noteId, body, key, stashSeq).catch((): BodyChangeResult => 'failed').then((result) => {
          if (result === 'saved') loadedBodies.set(noteId, body);
          if (result !== 'failed' && current.unconfirmed === body) current.unconfirmed = null;
          if (result === 'copied' && !cancelled) setStaleCopy(true);
          callbacks.current.onSaved?.(result);
        }),
      );
      return current.saving;
    };

    // Loads the stored body when it moved on while this editor had nothing unsaved; a stale editor
    // keeps its text until the person asks for the stored one.
    const reload = async (force = false): Promise<void> => {
      await editing.settled(noteId);
      await current.saving;
      if (force) await save();
      const editor = editorRef.current;
      const busy = () => cancelled || editorRef.current !== editor || current.dirty || current.timer !== null || current.unconfirmed !== null;
      if (!editor || busy() || (!force && editing.isKeyStale(key))) return;
      const stored = await getNote(noteId);
      if (!stored || stored.deleted === 1 || busy()) return;
      const body = stored.body ?? '';
      if (body === editing.lastSeenBody(key) && !editing.isKeyStale(key)) return;
      const doc = markdownDocument(editor, normalizeMediaGaps(body));
      const transaction = editor.state.tr.replaceWith(0, editor.state.doc.content.size, doc.content);
      editor.view.dispatch(transaction.setMeta('addToHistory', false).setMeta('preventUpdate', true));
      editing.resetEditorBody(key, body);
      loadedBodies.set(noteId, body);
      setStaleCopy(false);
    };
    const check = () => reload(false);
    current.check = check;
    current.save = () => save();
    const saveNow = () => save();
    openSaves.add(saveNow);
    current.loadStored = () => reload(true);
    const checks = openEditors.get(noteId) ?? new Set();
    checks.add(check);
    openEditors.set(noteId, checks);

    const mount = (cached: JSONContent | null) => {
      if (cancelled) return;
      const editor = createNoteEditor({
        element,
        markdown,
        cachedDoc: cached,
        editable: !readOnly,
        placeholder,
        task,
        noteId,
        onSlash: setSlash,
        onSuggest: setSuggest,
        openNoteLink: (target) => callbacks.current.onOpenNoteLink?.(target),
      });
      editor.on('update', () => {
        current.dirty = true;
        if (current.timer !== null) clearTimeout(current.timer);
        current.timer = setTimeout(() => {
          const body = pendingBody();
          if (body !== null) callbacks.current.onChange?.(body);
          void save(null, body);
        }, SAVE_DELAY_MS);
      });
      editorRef.current = editor;
      setMounted(editor);
      if (!cached && isLargeBody(markdown)) {
        // Writing the document out and sealing it would hold up the first paint of the note; the
        // parsed document itself is kept, so edits made before the write do not reach the cache.
        const parsed = editor.state.doc;
        setTimeout(() => void cacheEditorDoc(noteId, markdown, parsed.toJSON()), LARGE_DOC_CACHE_DELAY_MS);
      }
    };
    const cachedDoc = isLargeBody(markdown) ? readCachedEditorDoc(noteId, markdown) : Promise.resolve(undefined);
    void cachedDoc.then((cached) => mount((cached as JSONContent | undefined) ?? null), () => mount(null));

    // The save is asynchronous, so text typed just before the page goes away is stashed first.
    const flushOnLeave = () => {
      const body = pendingBody() ?? current.unconfirmed;
      if (body === null) return;
      const seq = writeStash(noteId, body);
      void save(seq, body);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') flushOnLeave();
    };
    window.addEventListener('pagehide', flushOnLeave);
    window.addEventListener('beforeunload', flushOnLeave);
    document.addEventListener('visibilitychange', onVisibility);
    const editorHandle = editorRef;
    return () => {
      cancelled = true;
      checks.delete(check);
      openSaves.delete(saveNow);
      if (checks.size === 0 && openEditors.get(noteId) === checks) openEditors.delete(noteId);
      window.removeEventListener('pagehide', flushOnLeave);
      window.removeEventListener('beforeunload', flushOnLeave);
      document.removeEventListener('visibilitychange', onVisibility);
      void save();
      guard.releaseOpenEditor(key, noteId);
      if (loadedBodies.get(noteId) !== undefined) loadedBodies.delete(noteId);
      const closing = editorHandle.current;
      // Pictures still being stored get their references written once stored, before the editor goes.
      const pictures = closing ? picturesSettled(closing) : null;
      if (closing && pictures) {
        void pictures
          .then(() => editing.handleBodyChange(noteId, editorMarkdown(closing), key))
          // A refused write leaves the note as it was stored; the editor goes all the same.
          .catch(() => undefined)
          .finally(() => closing.destroy());
      }
      else closing?.destroy();
      editorHandle.current = null;
      setMounted(null);
      setSlash(closedSlash);
      setSuggest(closedSuggest);
    };
    // The editor is created once per note; later changes of the body come from the editor itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [noteId, editing]);

  useEffect(() => {
    editorRef.current?.setEditable(!readOnly);
  }, [readOnly]);

  // A new body from the list (a sync, a link rename, a removed tag) may mean the stored note moved on.
  const firstMarkdown = useRef(markdown);
  useEffect(() => {
    if (!mounted || markdown === firstMarkdown.current) return;
    firstMarkdown.current = markdown;
    // The list catching up with this editor's own save needs no look at the stored note.
    if (markdown === editing.lastSeenBody(state.current.key)) return;
    void state.current.check().catch(() => {});
  }, [mounted, markdown, editing]);

  const { searchQuery = '', headingRequest = null } = props;
  const searchMarked = useRef(false);
  useEffect(() => {
    if (!mounted) return;
    if (searchQuery.trim() === '') {
      clearSearchHighlight(mounted.view);
      searchMarked.current = false;
      return;
    }
    const count = highlightSearchTerms(mounted.view, searchQuery);
    // The first marks of a search bring the first place into view; refining the search leaves the scroll alone.
    if (count > 0 && !searchMarked.current) {
      const first = firstSearchTerm(mounted.view.state);
      if (first !== null) drawBlocksAround(mounted.view, first);
      mounted.view.dom.querySelector(`.${SEARCH_TERM_CLASS}`)?.scrollIntoView?.({ block: 'center' });
    }
    searchMarked.current = count > 0;
  }, [mounted, searchQuery]);
  useEffect(() => {
    if (mounted && headingRequest) scrollToHeading(mounted, noteId, headingRequest.heading);
  }, [mounted, noteId, headingRequest]);

  const openFind = (replace: boolean, query?: string) => {
    const editor = editorRef.current;
    if (!editor) return;
    const { from, to } = editor.state.selection;
    const initial = query ?? queryFromSelection(editor.state.doc.textBetween(from, to, '\n')) ?? '';
    setFind((previous) => ({ initial, replace: replace && editor.isEditable, session: (previous?.session ?? 0) + 1 }));
  };
  const closeFind = () => {
    setFind(null);
    editorRef.current?.commands.focus();
  };
  const showOutline = (open: boolean) => {
    setOutlineOpen(open);
    try {
      localStorage.setItem(OUTLINE_OPEN_KEY, open ? '1' : '0');
    } catch {
      // Storage refused: the choice lasts for this page only.
    }
  };

  useImperativeHandle(
    ref,
    () => ({
      toggleFind: (query) => (find && query === undefined ? closeFind() : openFind(false, query)),
      toggleReplace: () => (find?.replace ? closeFind() : openFind(true)),
      toggleOutline: () => showOutline(!outlineOpen),
      scrollToFile: (uuid) => (editorRef.current ? scrollToFile(editorRef.current, uuid) : false),
      scrollToHeading: (heading) => (editorRef.current ? scrollToHeading(editorRef.current, noteId, heading) : false),
      startRenamingFile: (uuid) => (editorRef.current ? startRenamingFile(editorRef.current, uuid) : false),
      highlightSearchTerms: (query, options) => (editorRef.current ? highlightSearchTerms(editorRef.current.view, query, options) : 0),
      clearSearchHighlight: () => {
        if (editorRef.current) clearSearchHighlight(editorRef.current.view);
      },
      focus: () => editorRef.current?.commands.focus(),
      getEditor: () => editorRef.current,
      replaceBody: (body) => {
        const editor = editorRef.current;
        if (!editor || !editor.isEditable) return false;
        editor.commands.setContent(body, { emitUpdate: true });
        return true;
      },
      insertText: (text) => {
        editorRef.current?.chain().focus().insertContent({ type: 'text', text }).run();
      },
      splitAtCaret: () => {
        const editor = editorRef.current;
        return editor ? splitDocumentAt(editor, editor.state.selection.from) : null;
      },
      flushSave: async () => {
        await state.current.save();
      },
    }),
    [noteId, find, outlineOpen],
  );

  const onKeyDownCapture = (event: KeyboardEvent<HTMLDivElement>) => {
    const handler = menuKeys.current;
    const editor = editorRef.current;
    if (!editor || !editor.view.dom.contains(event.target as Node)) return;
    const replace = matchShortcut(event.nativeEvent, SHORTCUTS.findReplace, true);
    if (replace || matchShortcut(event.nativeEvent, SHORTCUTS.find, true)) {
      event.preventDefault();
      openFind(replace);
      return;
    }
    if (!handler) return;
    if (handler({ key: event.key, shiftKey: event.shiftKey })) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  return (
    <div ref={frame} className="zq-note-editor-frame" onKeyDownCapture={onKeyDownCapture}>
      {mounted && find ? <FindPanel key={find.session} editor={mounted} initialQuery={find.initial} showReplace={find.replace} onClose={closeFind} /> : null}
      {mounted ? <CodeLanguageMenu editor={mounted} /> : null}
      {mounted && outlineOpen ? <OutlinePanel editor={mounted} noteId={noteId} noteTitle={props.noteTitle} onClose={() => showOutline(false)} /> : null}
      {staleCopy ? (
        <div className="zq-stale-notice" role="alert">
          <span>{t('stale.copied')}</span>
          <button type="button" onClick={() => void state.current.loadStored()}>
            {t('stale.showStored')}
          </button>
        </div>
      ) : null}
      <div ref={host} className={className ? `zq-note-editor ${className}` : 'zq-note-editor'} data-note-id={noteId} />
      {mounted && slash.active && mounted.isEditable ? <SlashMenu editor={mounted} slash={slash} keys={menuKeys} anchor={anchorAt(mounted.view, frame.current, slash.from)} onAsk={props.onSlashAsk} hooks={props.slashHooks} /> : null}
      {mounted && suggest.kind && !slash.active && mounted.isEditable ? (
        <SuggestionMenu editor={mounted} suggest={suggest} sources={props.suggestions ?? {}} keys={menuKeys} anchor={anchorAt(mounted.view, frame.current, suggest.from)} />
      ) : null}
    </div>
  );
}

export const NoteEditor = forwardRef(NoteEditorInner);
