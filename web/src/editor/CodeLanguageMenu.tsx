import { memo, useEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import { substringMatcher } from '../textMatching';
import { EditorMenu, type MenuKeyHandler } from './EditorMenu';
import { codeLanguages } from './extensions';
import { CODE_LANGUAGE_KEY, infoWithLanguage } from './codeLanguage';

function currentCodeBlock(editor: Editor): { language: string; pos: number } | null {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const node = $from.node(depth);
    if (node.type.name === 'codeBlock') return { language: String(node.attrs.language || 'plaintext'), pos: $from.before(depth) };
  }
  return null;
}

/** Ranked languages for the filter; with no filter, plain text first and then the rest by name. */
export function filterLanguages(filter: string, languages: readonly string[]): string[] {
  const all = ['plaintext', ...languages.filter((language) => language !== 'plaintext')];
  if (filter.trim() === '') return all;
  const matcher = substringMatcher(filter.trim());
  return all
    .map((language, index) => ({ language, index, rank: matcher(language)?.rank ?? 0 }))
    .filter((item) => item.rank > 0)
    .sort((left, right) => right.rank - left.rank || left.index - right.index)
    .map((item) => item.language);
}

function CodeLanguageMenuInner({ editor }: { editor: Editor }) {
  const { t } = useTranslation('editor');
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const keys = useRef<MenuKeyHandler | null>(null);

  useEffect(() => {
    // Drawn again only when the block the caret is in, or its language, changes: not for every key,
    // as drawing reads where the block stands and so makes the page lay itself out.
    const shownFor = () => {
      const block = editor.isEditable ? currentCodeBlock(editor) : null;
      return block ? `${block.pos}:${block.language}` : '';
    };
    let shown = shownFor();
    const onChange = () => {
      const next = shownFor();
      if (next === shown) return;
      shown = next;
      redraw();
    };
    editor.on('selectionUpdate', onChange);
    editor.on('update', onChange);
    return () => {
      editor.off('selectionUpdate', onChange);
      editor.off('update', onChange);
    };
  }, [editor]);

  const block = editor.isEditable ? currentCodeBlock(editor) : null;
  const languages = useMemo(() => filterLanguages(filter, codeLanguages()), [filter]);
  if (!block) return null;

  const label = (language: string) => (language === 'plaintext' ? t('code.plaintext') : language);
  const close = () => {
    setOpen(false);
    setFilter('');
    editor.commands.focus();
  };
  const choose = (language: string) => {
    const node = editor.state.doc.nodeAt(block.pos);
    if (node) {
      const info = infoWithLanguage(String(node.attrs.info ?? ''), language);
      editor.view.dispatch(editor.state.tr.setNodeMarkup(block.pos, undefined, { ...node.attrs, language, info }));
    }
    try {
      localStorage.setItem(CODE_LANGUAGE_KEY, language);
    } catch {
      // Storage refused: new blocks start in plain text.
    }
    close();
  };
  const onFilterKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (keys.current?.({ key: event.key, shiftKey: event.shiftKey })) event.preventDefault();
  };

  // Drawn at the top end of the block the caret is in.
  const blockElement = editor.view.nodeDOM(block.pos);
  const top = blockElement instanceof HTMLElement ? blockElement.offsetTop : undefined;
  return (
    <div className="zq-code-language" style={top === undefined ? undefined : { top }}>
      <button type="button" className="zq-code-language-button" aria-haspopup="listbox" aria-expanded={open} title={t('code.language')} onMouseDown={(event) => event.preventDefault()} onClick={() => (open ? close() : setOpen(true))}>
        {label(block.language)}
      </button>
      {open ? (
        <div className="zq-code-language-popup">
          <input autoFocus className="zq-code-language-filter" aria-label={t('code.filter')} placeholder={t('code.filter')} value={filter} onChange={(event) => setFilter(event.target.value)} onKeyDown={onFilterKey} />
          <EditorMenu
            className="zq-code-language-list"
            label={t('code.language')}
            items={languages.map((language) => ({ id: language, label: label(language) }))}
            keys={keys}
            anchor={null}
            onChoose={(item) => choose(item.id)}
            onClose={close}
          />
        </div>
      ) : null}
    </div>
  );
}

// Its only input is the editor, so the host drawing again (a save, a menu opening) leaves it be.
export const CodeLanguageMenu = memo(CodeLanguageMenuInner);
