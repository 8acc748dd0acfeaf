import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { CALLOUT_KINDS } from '../syntax/blocks';
import { normalizeLinkTarget } from '../syntax/noteLinks';
import { outlineOf, type OutlineEntry } from './findReplace';
import { nextOutline } from './outlineUpdate';

export const OUTLINE_OPEN_KEY = 'tessellarium.editor.outlineOpen';

/** The note link to a heading or callout of the note: "[[" title "#" heading "]]". */
export const outlineLink = (noteTitle: string, label: string): string => `[[${normalizeLinkTarget(noteTitle)}#${normalizeLinkTarget(label)}]]`;

const COPIED_FRESH_MS = 1_500;

const kindTitle = (kind: string): string => (CALLOUT_KINDS as Record<string, { title: string } | undefined>)[kind.toLowerCase()]?.title ?? kind;

const flatten = (entries: readonly OutlineEntry[]): OutlineEntry[] => entries.flatMap((entry) => [entry, ...flatten(entry.children)]);

/** `noteTitle` is given for a saved note; only then do entries offer their link. */
export function OutlinePanel({ editor, noteTitle, onClose }: { editor: Editor; noteTitle?: string; onClose: () => void }) {
  const { t } = useTranslation('editor');
  const [entries, setEntries] = useState<OutlineEntry[]>(() => outlineOf(editor.state.doc));
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [current, setCurrent] = useState<number | null>(null);
  const [copied, setCopied] = useState<number | null>(null);

  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => setCopied(null), COPIED_FRESH_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  useEffect(() => {
    setEntries(outlineOf(editor.state.doc));
    // Typing moves the entries' positions on nearly every key; the list is drawn again only when
    // what it shows changes, and an entry is looked up afresh when it is chosen.
    const onUpdate = ({ transaction }: { transaction: { docChanged: boolean; before: ProseNode } }) => {
      if (!transaction.docChanged) return;
      const after = editor.state.doc;
      setEntries((previous) => nextOutline(previous, transaction.before, after));
    };
    editor.on('transaction', onUpdate);
    return () => void editor.off('transaction', onUpdate);
  }, [editor]);
  const roomy = entries.some(function hasNesting(entry): boolean {
    return entry.children.length > 0 || entry.kind !== null || entry.children.some(hasNesting);
  });

  const go = (entry: OutlineEntry) => {
    const pos = flatten(outlineOf(editor.state.doc))[flatten(entries).indexOf(entry)]?.pos ?? entry.pos;
    setCurrent(entry.pos);
    editor.chain().focus().setTextSelection(pos + 1).scrollIntoView().run();
  };
  const toggle = (pos: number) =>
    setCollapsed((previous) => {
      const next = new Set(previous);
      if (!next.delete(pos)) next.add(pos);
      return next;
    });

  const render = (list: OutlineEntry[], depth: number) =>
    list.map((entry) => {
      const label = entry.text.trim() !== '' ? entry.text : entry.kind !== null ? kindTitle(entry.kind) : t('outline.untitled');
      const isCollapsed = collapsed.has(entry.pos);
      return (
        <li key={entry.pos} role="treeitem" aria-expanded={entry.children.length > 0 ? !isCollapsed : undefined}>
          <div className={entry.pos === current ? 'zq-outline-entry zq-current' : 'zq-outline-entry'} style={{ paddingInlineStart: depth * 12 + (roomy ? 6 : 8) }}>
            {entry.children.length > 0 ? (
              <button type="button" className="zq-outline-toggle" aria-label={t(isCollapsed ? 'outline.expand' : 'outline.collapse')} onClick={() => toggle(entry.pos)}>
                {isCollapsed ? '▸' : '▾'}
              </button>
            ) : null}
            <button type="button" className={entry.kind !== null ? 'zq-outline-link zq-outline-callout' : `zq-outline-link zq-outline-h${entry.level}`} onClick={() => go(entry)}>
              {label}
            </button>
            {noteTitle !== undefined && entry.text.trim() !== '' ? (
              <button
                type="button"
                className="zq-outline-copy"
                aria-label={t('outline.copyLink')}
                title={t('outline.copyLink')}
                onClick={() => {
                  void navigator.clipboard?.writeText(outlineLink(noteTitle, entry.text)).then(
                    () => setCopied(entry.pos),
                    () => undefined,
                  );
                }}
              >
                {copied === entry.pos ? '✓' : '🔗'}
              </button>
            ) : null}
          </div>
          {entry.children.length > 0 && !isCollapsed ? <ul role="group">{render(entry.children, depth + 1)}</ul> : null}
        </li>
      );
    });

  return (
    <nav className="zq-outline-panel" aria-label={t('outline.title')}>
      <div className="zq-outline-head">
        <span>{t('outline.title')}</span>
        <button type="button" aria-label={t('outline.close')} title={t('outline.close')} onClick={onClose}>
          ×
        </button>
      </div>
      {entries.length === 0 ? <p className="zq-outline-empty">{t('outline.empty')}</p> : <ul role="tree">{render(entries, 0)}</ul>}
    </nav>
  );
}
