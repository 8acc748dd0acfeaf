import { ArrowDown, ArrowUp, X } from '@phosphor-icons/react';
import { useEffect, useReducer, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import { drawBlocksAround } from './deferredBlocks';
import { matchCounter, replaceAll, replaceMatch, searchHighlightKey } from './findReplace';

export type FindPanelProps = { editor: Editor; initialQuery: string; showReplace: boolean; onClose: () => void };

function scrollToMatch(editor: Editor, from: number) {
  try {
    drawBlocksAround(editor.view, from);
    const { node } = editor.view.domAtPos(from);
    const element = node instanceof Element ? node : node.parentElement;
    element?.scrollIntoView?.({ block: 'nearest' });
  } catch {
    // The position has no drawn element (folded or not laid out): nothing to scroll to.
  }
}

export function FindPanel({ editor, initialQuery, showReplace, onClose }: FindPanelProps) {
  const { t } = useTranslation('editor');
  const [query, setQuery] = useState(initialQuery);
  const [replacement, setReplacement] = useState('');
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [replaced, setReplaced] = useState<number | null>(null);
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const queryInput = useRef<HTMLInputElement | null>(null);
  const replacementInput = useRef<HTMLInputElement | null>(null);

  // The counter follows the document: edits move, add or remove matches.
  useEffect(() => {
    editor.on('transaction', redraw);
    return () => void editor.off('transaction', redraw);
  }, [editor]);

  const highlight = () => searchHighlightKey.getState(editor.state);
  const setActive = (active: number) => {
    editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, { query, caseSensitive, active }));
    const match = highlight()?.matches[active];
    if (match) scrollToMatch(editor, match.from);
  };

  useEffect(() => {
    editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, { query, caseSensitive, active: 0 }));
    const first = searchHighlightKey.getState(editor.state)?.matches[0];
    if (first) scrollToMatch(editor, first.from);
  }, [editor, query, caseSensitive]);

  // Closing the panel takes its highlights away.
  useEffect(
    () => () => {
      if (!editor.isDestroyed) editor.view.dispatch(editor.state.tr.setMeta(searchHighlightKey, { query: null }));
    },
    [editor],
  );

  useEffect(() => queryInput.current?.focus(), []);

  const state = highlight();
  const total = state?.matches.length ?? 0;
  const active = state?.active ?? 0;
  const step = (direction: 1 | -1) => {
    setReplaced(null);
    if (total > 0) setActive((active + direction + total) % total);
  };
  const replaceActive = () => {
    setReplaced(null);
    const match = state?.matches[active];
    if (match) replaceMatch(editor, match, replacement);
  };
  const replaceEvery = () => setReplaced(replaceAll(editor, query, replacement, caseSensitive));

  const onQueryKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') step(event.shiftKey ? -1 : 1);
    else if (event.key === 'Tab' && !event.shiftKey && showReplace) replacementInput.current?.focus();
    else if (event.key === 'Escape') onClose();
    else return;
    event.preventDefault();
  };
  const onReplacementKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') replaceActive();
    else if (event.key === 'Tab' && event.shiftKey) queryInput.current?.focus();
    else if (event.key === 'Escape') onClose();
    else return;
    event.preventDefault();
  };

  const counter = replaced !== null ? t('find.replacedCount', { count: replaced }) : matchCounter(query, active, total);
  return (
    <div className="zq-find-panel" role="search" aria-label={t('find.title')}>
      <div className="zq-find-row">
        <input
          ref={queryInput}
          className="zq-find-query"
          aria-label={t('find.query')}
          placeholder={t('find.query')}
          value={query}
          onChange={(event) => {
            setReplaced(null);
            setQuery(event.target.value);
          }}
          onKeyDown={onQueryKey}
        />
        <span className="zq-find-counter" aria-live="polite">
          {counter}
        </span>
        <button type="button" title={t('find.previous')} aria-label={t('find.previous')} onClick={() => step(-1)} disabled={total === 0}>
          <ArrowUp aria-hidden="true" size={14} />
        </button>
        <button type="button" title={t('find.next')} aria-label={t('find.next')} onClick={() => step(1)} disabled={total === 0}>
          <ArrowDown aria-hidden="true" size={14} />
        </button>
        <label className="zq-find-case">
          <input
            type="checkbox"
            checked={caseSensitive}
            onChange={(event) => {
              setReplaced(null);
              setCaseSensitive(event.target.checked);
            }}
          />
          {t('find.caseSensitive')}
        </label>
        <button type="button" className="zq-find-close" title={t('find.close')} aria-label={t('find.close')} onClick={onClose}>
          <X aria-hidden="true" size={14} />
        </button>
      </div>
      {showReplace ? (
        <div className="zq-find-row">
          <input
            ref={replacementInput}
            className="zq-find-replacement"
            aria-label={t('find.replacement')}
            placeholder={t('find.replacement')}
            value={replacement}
            onChange={(event) => setReplacement(event.target.value)}
            onKeyDown={onReplacementKey}
          />
          <button type="button" onClick={replaceActive} disabled={!state?.matches[active] || state.matches[active]!.isNode}>
            {t('find.replace')}
          </button>
          <button type="button" onClick={replaceEvery} disabled={total === 0}>
            {t('find.replaceAll')}
          </button>
        </div>
      ) : null}
    </div>
  );
}
