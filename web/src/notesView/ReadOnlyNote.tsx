import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { renderMarkdownSafe } from '../markdown/render';
import { loadLocalSettings } from '../settings/settingsStore';
import { hasMarkdownBody, typeOf } from '../notes/noteRecord';
import type { NotePaneProps } from './notePane';
import { itemSubtitle } from './itemText';

/** The item as the renderer draws it; form items show their open fields only. */
export function ReadOnlyNote({ item }: NotePaneProps) {
  const { t, i18n } = useTranslation('notes');
  const markdown = hasMarkdownBody(typeOf(item));
  const html = useMemo(() => (markdown ? renderMarkdownSafe(item.body ?? '', i18n.language, { units: loadLocalSettings().measurementUnits }) : ''), [item.body, markdown, i18n.language]);
  return (
    <article className="zq-note-read" data-note-id={item.id}>
      <h1 className="zq-note-read-title">{item.title.trim() !== '' ? item.title : t('list.untitled')}</h1>
      {item.tags.length > 0 && (
        <ul className="zq-note-read-tags" aria-label={t('pane.tags')}>
          {item.tags.map((tag) => (
            <li key={tag}>#{tag}</li>
          ))}
        </ul>
      )}
      {markdown ? (
        // The renderer's output is cleaned before it is returned.
        <div className="zq-markdown" dangerouslySetInnerHTML={{ __html: html }} />
      ) : (
        <p className="zq-note-read-form">{itemSubtitle(item, true, (key) => t(key))}</p>
      )}
    </article>
  );
}
