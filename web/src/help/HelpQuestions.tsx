// The help links a settings surface shows: its topics' questions, each opening the answer on the
// maker's help centre in the reader's language. The quick-note guide finds them by their topic mark.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { marketingBase } from '../about/aboutInfo';
import { ExternalLink } from '../about/ExternalLink';
import { helpIndex, helpLinks, type HelpIndex } from './helpIndex';
import './help.css';

/** Nothing shows until the questions are loaded, and nothing when the index cannot be read. */
export function HelpQuestions({ surface, columns = 1 }: { surface: string; columns?: number }) {
  const { i18n } = useTranslation();
  const locale = i18n.language;
  const [loaded, setLoaded] = useState<{ locale: string; index: HelpIndex } | null>(null);
  useEffect(() => {
    let live = true;
    helpIndex(locale).then(
      (index) => live && setLoaded({ locale, index }),
      // The links are a convenience beside the settings; without the index they stay hidden.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [locale]);
  const links = loaded && loaded.locale === locale ? helpLinks(surface, locale, loaded.index, marketingBase()) : [];
  if (links.length === 0) return null;
  return (
    <ul className="zq-help-questions" data-help-surface={surface} style={{ columnCount: Math.max(1, Math.floor(columns)) }}>
      {links.map((link) => (
        <li key={link.topic}>
          <ExternalLink href={link.href} data-zq-vedud-help={link.topic}>
            {link.question}
          </ExternalLink>
        </li>
      ))}
    </ul>
  );
}
