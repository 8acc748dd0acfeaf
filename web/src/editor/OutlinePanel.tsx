import { useEffect, useReducer, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import { CALLOUT_KINDS } from '../syntax/blocks';
import { outlineOf, type OutlineEntry } from './findReplace';

export const OUTLINE_OPEN_KEY = 'tessellarium.editor.outlineOpen';

const kindTitle = (kind: string): string => (CALLOUT_KINDS as Record<string, { title: string } | undefined>)[kind.toLowerCase()]?.title ?? kind;

export function OutlinePanel({ editor, onClose }: { editor: Editor; onClose: () => void }) {
  const { t } = useTranslation('editor');
  const [version, changed] = useReducer((count: number) => count + 1, 0);
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [current, setCurrent] = useState<number | null>(null);

  useEffect(() => {
    const onUpdate = ({ transaction }: { transaction: { docChanged: boolean } }) => transaction.docChanged && changed();
    editor.on('transaction', onUpdate);
    return () => void editor.off('transaction', onUpdate);
  }, [editor]);

  // Positions move with every edit; the outline is read again from the document each time.
  void version;
  const entries = outlineOf(editor.state.doc);
  const roomy = entries.some(function hasNesting(entry): boolean {
    return entry.children.length > 0 || entry.kind !== null || entry.children.some(hasNesting);
  });

  const go = (entry: OutlineEntry) => {
    setCurrent(entry.pos);
    editor.chain().focus().setTextSelection(entry.pos + 1).scrollIntoView().run();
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
