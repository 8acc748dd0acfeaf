import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { prepareRender, renderMarkdownSafe } from '../markdown/render';
import { loadLocalSettings } from '../settings/settingsStore';
import { hasMarkdownBody, typeOf } from '../notes/noteRecord';
import type { NotePaneProps } from './notePane';
import { itemSubtitle } from './itemText';

/** The item as the renderer draws it; form items show their open fields only. */
export function ReadOnlyNote({ item }: NotePaneProps) {
  const { t, i18n } = useTranslation('notes');
  const markdown = hasMarkdownBody(typeOf(item));
  const body = item.body ?? '';
  // Formulas, highlighting, music and callout icons come in their own modules, loaded the first time a text
  // needs them; the text is drawn at once and drawn again when they arrive.
  const [modulesLoaded, setModulesLoaded] = useState(0);
  useEffect(() => {
    if (!markdown) return undefined;
    let current = true;
    prepareRender(body).then(
      () => { if (current) setModulesLoaded((count) => count + 1); },
      (error: unknown) => console.error('[render] a module failed to load:', error),
    );
    return () => { current = false; };
  }, [body, markdown]);
  const html = useMemo(
    () => (markdown ? renderMarkdownSafe(body, i18n.language, { units: loadLocalSettings().measurementUnits }) : ''),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a finished load changes what the same text renders to
    [body, markdown, i18n.language, modulesLoaded],
  );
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
