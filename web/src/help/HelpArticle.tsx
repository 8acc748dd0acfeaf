// One help answer read inside the program: its group, question and paragraphs. A paragraph that is
// only code becomes a copy box, only a file or image link an "open" button, hyphen lines a list;
// links to other answers open in place, the rest in the browser.
import { ArrowSquareOut, Check, Copy } from '@phosphor-icons/react';
import { Fragment, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { marketingBase } from '../about/aboutInfo';
import { openWebPage } from '../about/openPage';
import { clickWasRouted } from '../platform/links';
import { helpPath } from '../i18n/locales';
import { helpArticleOfLink } from './helpIndex';

export const COPY_CONFIRM_MS = 1600;

export type ParagraphKind = { kind: 'code'; code: string } | { kind: 'file'; label: string; href: string } | { kind: 'list'; items: string[] } | { kind: 'text'; text: string };

/** What a paragraph of an answer is drawn as. */
export function paragraphKind(paragraph: string): ParagraphKind {
  const trimmed = paragraph.trim();
  const code = /^`([^`]+)`$/.exec(trimmed);
  if (code) return { kind: 'code', code: code[1] ?? '' };
  const link = /^!?\[([^\]]*)\]\(([^)\s]+)\)$/.exec(trimmed);
  if (link && (trimmed.startsWith('!') || /\.[a-z0-9]{1,8}$/i.test(link[2] ?? ''))) return { kind: 'file', label: link[1] || (link[2] ?? ''), href: link[2] ?? '' };
  const lines = trimmed.split('\n');
  if (lines.every((line) => line.startsWith('- '))) return { kind: 'list', items: lines.map((line) => line.slice(2)) };
  return { kind: 'text', text: trimmed };
}

/** The address of a link in an answer: site paths are on the maker's site. */
export function answerAddress(href: string, base: string = marketingBase()): string {
  return href.startsWith('/') ? `${base}${href}` : href;
}

function Inline({ text, onArticle }: { text: string; onArticle: (id: string) => void }) {
  const parts: ReactNode[] = [];
  const pattern = /\[([^\]]+)\]\(([^)\s]+)\)|\*\*([^*]+)\*\*|`([^`]+)`/g;
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    const at = match.index ?? 0;
    if (at > last) parts.push(text.slice(last, at));
    if (match[1] !== undefined && match[2] !== undefined) {
      const href = match[2];
      const article = helpArticleOfLink(href);
      parts.push(
        <a
          key={at}
          // An article of this help opens here: its link names no address the program's link router would send out.
          href={article ? `#${article}` : answerAddress(href)}
          data-help-article={article ?? undefined}
          onClick={(event) => {
            event.preventDefault();
            if (article) onArticle(article);
            else if (!clickWasRouted(event.nativeEvent)) openWebPage(answerAddress(href));
          }}
        >
          {match[1]}
          {!article && <ArrowSquareOut aria-hidden="true" size={12} data-external="" />}
        </a>,
      );
    } else if (match[3] !== undefined) parts.push(<strong key={at}>{match[3]}</strong>);
    else parts.push(<code key={at}>{match[4]}</code>);
    last = at + match[0].length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return <>{parts.map((part, index) => (typeof part === 'string' ? <Fragment key={`t${index}`}>{part}</Fragment> : part))}</>;
}

function CopyBox({ code }: { code: string }) {
  const { t } = useTranslation('notes');
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <div className="zq-help-code">
      <code>{code}</code>
      <button
        type="button"
        aria-label={t('help.copy')}
        onClick={() =>
          void navigator.clipboard.writeText(code).then(() => {
            setCopied(true);
            if (timer.current) clearTimeout(timer.current);
            timer.current = setTimeout(() => setCopied(false), COPY_CONFIRM_MS);
          }, () => undefined)
        }
      >
        {copied ? <Check aria-hidden="true" size={14} /> : <Copy aria-hidden="true" size={14} />}
        <span>{copied ? t('help.copied') : t('help.copy')}</span>
      </button>
    </div>
  );
}

export function HelpArticle({ article, onArticle, onBack }: { article: { id: string; group: string; question: string; paragraphs: string[] }; onArticle: (id: string) => void; onBack: () => void }) {
  const { t, i18n } = useTranslation('notes');
  return (
    <article className="zq-help-article" data-help-id={article.id}>
      <p className="zq-help-group">{article.group}</p>
      <h2>{article.question}</h2>
      {article.paragraphs.map((paragraph, index) => {
        const shape = paragraphKind(paragraph);
        if (shape.kind === 'code') return <CopyBox key={index} code={shape.code} />;
        if (shape.kind === 'file')
          return (
            <p key={index}>
              <button type="button" className="zq-button" data-help-file="" onClick={() => openWebPage(answerAddress(shape.href))}>
                {t('help.openFile', { name: shape.label })}
              </button>
            </p>
          );
        if (shape.kind === 'list')
          return (
            <ul key={index}>
              {shape.items.map((item, at) => (
                <li key={at}>
                  <Inline text={item} onArticle={onArticle} />
                </li>
              ))}
            </ul>
          );
        return (
          <p key={index}>
            <Inline text={shape.text} onArticle={onArticle} />
          </p>
        );
      })}
      <div className="zq-help-actions">
        <button type="button" onClick={onBack}>
          {t('help.back')}
        </button>
        <button type="button" onClick={() => openWebPage(`${marketingBase()}${helpPath(i18n.language)}/${article.id}`)}>
          {t('help.open')}
        </button>
      </div>
    </article>
  );
}
