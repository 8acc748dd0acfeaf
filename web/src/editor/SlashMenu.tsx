import { useEffect, useMemo, type MutableRefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import { EditorMenu, type MenuAnchor, type MenuKeyHandler } from './EditorMenu';
import { slashMenuClosed, type SlashState } from './slashMenu';
import { readSlashRecent, recordSlashRecent, slashItems, type SlashItem } from './slashItems';
import type { SlashHooks } from './slashInsertItems';

function caretInTable(editor: Editor): boolean {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const name = $from.node(depth).type.name;
    if (name === 'tableCell' || name === 'tableHeader') return true;
  }
  return false;
}

type SlashMenuProps = {
  editor: Editor;
  slash: SlashState;
  keys: MutableRefObject<MenuKeyHandler | null>;
  anchor: MenuAnchor | null;
  /** Hands a query nothing matches to the command palette. */
  onAsk?: (query: string) => void;
  hooks?: SlashHooks;
};

export function SlashMenu({ editor, slash, keys, anchor, onAsk, hooks }: SlashMenuProps) {
  const { t, i18n } = useTranslation('editor');
  const items = useMemo((): SlashItem[] => {
    const found = slashItems(slash.query, { inTable: caretInTable(editor), recent: readSlashRecent(), translate: (key, values) => t(key, values ?? {}), editor, hooks, locale: i18n.language });
    const query = slash.query.trim();
    if (found.length > 0 || !onAsk || query === '' || query.length > 6) return found;
    return [{ id: 'ask', label: t('slash.ask', { query }), group: 'ask', recordsRecency: false, run: () => onAsk(query) }];
  }, [editor, slash.query, t, i18n.language, onAsk, hooks]);
  const closed = slashMenuClosed(slash.query, items.length === 0 || items[0]?.id === 'ask');
  useEffect(() => {
    if (closed) editor.commands.closeSlashMenu();
  }, [closed, editor]);
  if (closed) return null;
  return (
    <EditorMenu
      className="zq-slash-menu"
      label={t('slash.title')}
      items={items}
      keys={keys}
      anchor={anchor}
      empty={t('slash.empty')}
      groupLabel={(group) => (group === 'ask' ? '' : t(`slash.groups.${group}`))}
      onClose={() => editor.commands.closeSlashMenu()}
      onChoose={(chosen) => {
        const item = items.find((candidate) => candidate.id === chosen.id);
        if (!item) return;
        editor.commands.removeSlashQuery();
        item.run(editor);
        if (item.recordsRecency) recordSlashRecent(item.id.replace(/^recent:/, ''));
      }}
    />
  );
}
