// The open file of the "markdown" section: the rich editor or its Markdown text, the save state with
// its reload, and the copy into the notes. Pictures pasted here are written beside the file.
import type { Editor } from '@tiptap/core';
import { useEffect, useRef, useState, type ClipboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { createNoteEditor, editorMarkdown } from '../editor/noteEditor';
import { scrollToHeading } from '../editor/editorNavigation';
import { pictureFileName } from '../syntax/media';
import type { EditorMode } from './fileText';
import type { MarkdownFolderState } from './useMarkdownFolder';
import './markdownFolders.css';

const PICTURE_TYPES: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/avif': 'avif', 'image/bmp': 'bmp' };

function RichFile({ fileKey, markdown, onChange, onLink, editorOut }: { fileKey: string; markdown: string; onChange(body: string): void; onLink(target: string): void; editorOut: { current: Editor | null } }) {
  const host = useRef<HTMLDivElement | null>(null);
  const handlers = useRef({ onChange, onLink });
  handlers.current = { onChange, onLink };
  useEffect(() => {
    if (!host.current) return undefined;
    // The file is written only for edits: the editor's own reading of the text is no change.
    let loaded: string | null = null;
    const editor = createNoteEditor({
      element: host.current,
      markdown,
      noteId: null,
      onChange: (body) => {
        if (body !== loaded) handlers.current.onChange(body);
      },
      openNoteLink: (target) => handlers.current.onLink(target),
    });
    loaded = editorMarkdown(editor);
    editorOut.current = editor;
    return () => {
      editorOut.current = null;
      editor.destroy();
    };
    // A new file or a reload builds the editor anew; typing does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileKey]);
  return <div ref={host} className="zq-editor zq-md-rich" data-md-editor="rich" />;
}

export function MarkdownFilePane({ state }: { state: MarkdownFolderState }) {
  const { t } = useTranslation('shell');
  const { open, saveState } = state;
  const token = open?.file.reloadToken ?? 0;
  // Each newly read file starts from its own mode and text; choices made for an earlier file are dropped.
  const [choice, setChoice] = useState<{ token: number; mode: EditorMode } | null>(null);
  const [edited, setEdited] = useState<{ token: number; text: string } | null>(null);
  const [noticeOf, setNotice] = useState<{ token: number; text: string } | null>(null);
  const editor = useRef<Editor | null>(null);
  const mode: EditorMode = choice?.token === token ? choice.mode : (open?.file.adapted.editorMode ?? 'rich');
  const text = edited?.token === token ? edited.text : (open?.shownBody ?? '');
  const notice = noticeOf?.token === token ? noticeOf.text : '';
  const setMode = (next: EditorMode) => setChoice({ token, mode: next });
  const setText = (next: string) => setEdited({ token, text: next });

  if (!open) return <p className="zq-dock-empty">{state.message || t('markdown.pickFile')}</p>;

  const changed = (body: string) => {
    setText(body);
    state.edited(body);
  };
  const switchMode = (next: EditorMode) => {
    if (next === mode) return;
    if (mode === 'rich' && editor.current) setText(editorMarkdown(editor.current));
    setMode(next);
  };
  const follow = (target: string) => {
    if (target.startsWith('#')) {
      if (editor.current) scrollToHeading(editor.current, '', target.slice(1));
      return;
    }
    setNotice({ token, text: state.followLink(target) ?? '' });
  };

  const paste = async (event: ClipboardEvent<HTMLElement>) => {
    const picture = Array.from(event.clipboardData?.files ?? []).find((file) => PICTURE_TYPES[file.type] !== undefined);
    if (!picture) return;
    event.preventDefault();
    event.stopPropagation();
    const taken = state.entries.map((entry) => entry.ref.name);
    const name = pictureFileName(picture.name.replace(/\.[^.]+$/, ''), PICTURE_TYPES[picture.type]!, taken);
    const placed = await state.pastePicture(name, new Uint8Array(await picture.arrayBuffer()));
    if (!placed) {
      setNotice({ token, text: t('markdown.pictureFailed') });
      return;
    }
    state.rememberShown(placed.url, placed.path);
    const link = `![](${placed.url})`;
    if (mode === 'rich' && editor.current) {
      editor.current.chain().focus().insertContent({ type: 'image', attrs: { src: placed.url, alt: '' } }).run();
    } else {
      changed(`${text}${text.endsWith('\n') || text === '' ? '' : '\n'}${link}\n`);
    }
  };

  const stateText =
    saveState === 'stale' ? t('markdown.stale') : saveState === 'saving' ? t('markdown.saving') : saveState === 'saved' ? t('markdown.saved') : saveState === 'error' ? t('markdown.saveFailed') : '';

  return (
    <article className="zq-md-file" data-md-path={open.file.ref.location} onPasteCapture={(event) => void paste(event)}>
      <header className="zq-md-file-bar">
        <h1 className="zq-md-file-title" title={open.file.ref.location}>{open.file.adapted.title}</h1>
        <div className="zq-md-modes" role="group" aria-label={t('markdown.mode')}>
          <button type="button" aria-pressed={mode === 'rich'} onClick={() => switchMode('rich')}>{t('markdown.rich')}</button>
          <button type="button" aria-pressed={mode === 'source'} onClick={() => switchMode('source')}>{t('markdown.source')}</button>
        </div>
        <button type="button" data-md-save-to-notes onClick={() => void state.saveToNotes()}>{t('markdown.saveToNotes')}</button>
      </header>
      <div className={`zq-md-state zq-md-state-${saveState}`} role="status" data-md-state={saveState}>
        {stateText}
        {state.saveDetail !== '' && <span className="zq-md-detail"> {state.saveDetail}</span>}
        {saveState === 'stale' && (
          <button type="button" data-md-reload onClick={() => void state.reload()}>{t('markdown.reload')}</button>
        )}
      </div>
      {notice !== '' && <p className="zq-md-error" role="alert">{notice}</p>}
      {mode === 'rich' ? (
        <RichFile key={`${token}:rich`} fileKey={`${token}`} markdown={text} onChange={changed} onLink={follow} editorOut={editor} />
      ) : (
        <textarea
          key={`${token}:source`}
          className="zq-md-source"
          data-md-editor="source"
          aria-label={t('markdown.source')}
          spellCheck={false}
          value={text}
          onChange={(event) => changed(event.target.value)}
        />
      )}
    </article>
  );
}
