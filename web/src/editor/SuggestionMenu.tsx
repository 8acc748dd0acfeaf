import { useMemo, type MutableRefObject } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import { isInlineTag } from '../syntax/inlineTags';
import { EditorMenu, type EditorMenuItem, type MenuAnchor, type MenuKeyHandler } from './EditorMenu';
import type { SuggestState } from './suggestTrigger';
import { tagSuggestions } from './tagRow';
import { noteLinkSuggestions, suggestionTarget, type LinkableNote } from './typing';

export type KnownTag = { tag: string; count: number };
export type SuggestionSources = {
  linkableNotes?: () => readonly LinkableNote[];
  /** The headings of a note, or "locked" when they cannot be read now. */
  noteHeadings?: (note: LinkableNote) => string[] | 'locked';
  knownTags?: () => readonly KnownTag[];
  /** A note found by its title, as a card shows it: its excerpt, or locked while it sits behind the PIN. */
  lookupNote?: (title: string) => { title: string; excerpt: string; locked: boolean } | null;
};

type Choice = EditorMenuItem & { insert: string | null };

/** The 5 most used tags (count, then name) before anything is typed; then the 5 best matches and a new valid tag. */
export function inlineTagChoices(query: string, known: readonly KnownTag[]): { tag: string; create: boolean }[] {
  if (query === '') {
    return [...known]
      .sort((left, right) => right.count - left.count || left.tag.localeCompare(right.tag))
      .slice(0, 5)
      .map((entry) => ({ tag: entry.tag, create: false }));
  }
  return tagSuggestions(query, known, []).filter((entry) => !entry.create || isInlineTag(entry.tag));
}

export function SuggestionMenu({ editor, suggest, sources, keys, anchor }: { editor: Editor; suggest: SuggestState; sources: SuggestionSources; keys: MutableRefObject<MenuKeyHandler | null>; anchor: MenuAnchor | null }) {
  const { t } = useTranslation('editor');
  const { kind, query } = suggest;
  const choices = useMemo((): Choice[] => {
    if (kind === 'link') {
      const notes = sources.linkableNotes?.() ?? [];
      const found = noteLinkSuggestions(query, notes, sources.noteHeadings ?? (() => []));
      return found.map((suggestion, index) => {
        const target = suggestionTarget(suggestion);
        if (suggestion.kind === 'info') return { id: `info:${index}`, label: t(`links.${suggestion.reason}`), disabled: true, insert: null };
        const label = suggestion.kind === 'heading' ? suggestion.heading : suggestion.note.title;
        return { id: `${suggestion.kind}:${target}`, label, hint: suggestion.kind === 'heading' ? suggestion.note.title : undefined, insert: target };
      });
    }
    return inlineTagChoices(query, sources.knownTags?.() ?? []).map((entry) => ({
      id: `${entry.create ? 'create' : 'tag'}:${entry.tag}`,
      label: entry.create ? t('tags.create', { tag: entry.tag }) : `#${entry.tag}`,
      insert: entry.tag,
    }));
  }, [kind, query, sources, t]);

  if (kind === null || (kind === 'tag' && choices.length === 0)) return null;
  const close = () => editor.commands.closeSuggestions();
  return (
    <EditorMenu
      className={kind === 'link' ? 'zq-link-suggestions' : 'zq-tag-suggestions'}
      label={t(kind === 'link' ? 'links.title' : 'tags.title')}
      items={choices}
      keys={keys}
      anchor={anchor}
      empty={t('links.empty')}
      onClose={close}
      onChoose={(item) => {
        const choice = choices.find((candidate) => candidate.id === item.id);
        if (!choice?.insert) return;
        const { from, to } = suggest;
        if (kind === 'link') {
          editor.chain().focus().insertContentAt({ from, to }, { type: 'wikiLink', attrs: { target: choice.insert } }).run();
        } else {
          editor.chain().focus().insertContentAt({ from, to }, { type: 'text', text: `#${choice.insert} ` }).run();
        }
        close();
      }}
    />
  );
}
