// Notes text shown plain (line breaks kept, wiki links as buttons) or rendered as Markdown.
// The Markdown renderer is its own module, registered at boot and loaded on first use.
import { useEffect, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { openExternalLinkFromText } from './externalLinkSlot';
import { notesRendererLoader } from './notesRendererSlot';
import { splitWikiLinks } from './notesText';
import { Segmented } from './Presentational';

export { registerNotesRenderer, type NotesRenderer } from './notesRendererSlot';
export { registerExternalLinkOpener } from './externalLinkSlot';

export interface NotesTextProps {
  text: string;
  rendered?: boolean;
  onNoteLink?: (target: string) => void;
}

export function NotesText({ text, rendered = false, onNoteLink }: NotesTextProps) {
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    setHtml(null);
    const rendererLoader = notesRendererLoader();
    if (!rendered || !rendererLoader) return;
    let live = true;
    rendererLoader()
      .then((renderer) => {
        if (!live) return;
        setHtml(onNoteLink ? renderer.renderMarkdownWithNoteLinks(renderer.keepBlankLines(text)) : renderer.renderMarkdownSafe(text));
      })
      .catch(() => {
        // a renderer that cannot load leaves the plain text in place
      });
    return () => {
      live = false;
    };
  }, [text, rendered, onNoteLink]);

  if (html !== null) {
    const onClick = (event: MouseEvent<HTMLDivElement>) => {
      if (event.defaultPrevented) return;
      const element = event.target as Element;
      const noteLink = element.closest('[data-note-link]');
      if (noteLink && onNoteLink) {
        event.preventDefault();
        onNoteLink(noteLink.getAttribute('data-note-link') ?? '');
        return;
      }
      const anchor = element.closest('a[href]');
      const href = anchor?.getAttribute('href');
      if (anchor && href && href !== '#') {
        event.preventDefault();
        openExternalLinkFromText(href);
      }
    };
    // The renderer returns sanitised HTML; nothing else reaches this element.
    return <div className="zq-notes-text zq-rendered" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
  }

  return (
    <div className="zq-notes-text" style={{ whiteSpace: 'pre-wrap' }}>
      {splitWikiLinks(text).map((part, index) =>
        part.kind === 'text' ? (
          <span key={index}>{part.text}</span>
        ) : (
          <button key={index} type="button" className="zq-link-button" onClick={() => onNoteLink?.(part.target)}>
            {part.label}
          </button>
        ),
      )}
    </div>
  );
}

/** Notes of an item under a heading, switchable between formatted and Markdown view. */
export function DetailNotes({ text, onNoteLink, formatted, onFormattedChange }: { text: string; onNoteLink?: (target: string) => void; formatted: boolean; onFormattedChange: (formatted: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <section className="zq-detail-notes" data-open-browser="">
      <div className="zq-detail-notes-head">
        <h3>{t('notes')}</h3>
        <Segmented<'formatted' | 'markdown'>
          label={t('notes')}
          value={formatted ? 'formatted' : 'markdown'}
          onChange={(view) => onFormattedChange(view === 'formatted')}
          options={[
            { value: 'formatted', label: t('formatted') },
            { value: 'markdown', label: t('markdown') },
          ]}
        />
      </div>
      <NotesText text={text} rendered={formatted} onNoteLink={onNoteLink} />
    </section>
  );
}
