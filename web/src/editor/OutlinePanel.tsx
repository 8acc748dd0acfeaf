import { CaretDown, CaretRight, Check, LinkSimple, X } from '@phosphor-icons/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { CALLOUT_KINDS } from '../syntax/blocks';
import { normalizeLinkTarget } from '../syntax/noteLinks';
import { isNoteId, noteNativeLink } from '../syntax/shortcutLinks';
import { ContextMenu, boxOf, type MenuEntry } from '../ui/ContextMenu';
import type { Box } from '../ui/placement';
import { headingAnchors } from './headingAnchors';
import { outlineOf, type OutlineEntry } from './findReplace';
import { nextOutline } from './outlineUpdate';

export const OUTLINE_OPEN_KEY = 'tessellarium.editor.outlineOpen';

/** The note link to a heading or callout of the note: "[[" title "#" heading "]]". */
export const outlineLink = (noteTitle: string, label: string): string => `[[${normalizeLinkTarget(noteTitle)}#${normalizeLinkTarget(label)}]]`;

const COPIED_FRESH_MS = 1_500;

const kindTitle = (kind: string): string => (CALLOUT_KINDS as Record<string, { title: string } | undefined>)[kind.toLowerCase()]?.title ?? kind;

const flatten = (entries: readonly OutlineEntry[]): OutlineEntry[] => entries.flatMap((entry) => [entry, ...flatten(entry.children)]);

/**
 * The program's own links to the headings of a note, by entry. Anchors number repeated headings in
 * document order, so they are taken over every heading, also those without a link button. Callouts
 * have no anchor, and neither has a note whose id is no UUID: those entries offer the note link only.
 */
function shortcutLinks(noteId: string | undefined, entries: readonly OutlineEntry[]): Map<OutlineEntry, string> {
  const links = new Map<OutlineEntry, string>();
  if (noteId === undefined || !isNoteId(noteId)) return links;
  const headings = flatten(entries).filter((entry) => entry.kind === null);
  const anchors = headingAnchors(
    noteId,
    headings.map((heading) => heading.text),
  );
  anchors.forEach((anchor, index) => {
    const link = anchor === null ? null : noteNativeLink({ id: noteId, heading: anchor });
    if (link !== null) links.set(headings[index]!, link);
  });
  return links;
}

type LinkMenu = { pos: number; button: HTMLButtonElement; box: Box; noteLink: string; shortcutLink: string };

/** `noteTitle` is given for a saved note; only then do entries offer their link. */
export function OutlinePanel({ editor, noteId, noteTitle, onClose }: { editor: Editor; noteId?: string; noteTitle?: string; onClose: () => void }) {
  const { t } = useTranslation('editor');
  const [entries, setEntries] = useState<OutlineEntry[]>(() => outlineOf(editor.state.doc));
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const [current, setCurrent] = useState<number | null>(null);
  const [copied, setCopied] = useState<number | null>(null);
  const [menu, setMenu] = useState<LinkMenu | null>(null);
  // A press on the button of the open menu closes the menu (as any press outside it does); the click
  // that follows must not open it again.
  const pressedMenuButton = useRef(false);
  const openMenu = useRef<LinkMenu | null>(null);
  useEffect(() => {
    openMenu.current = menu;
  }, [menu]);
  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const button = openMenu.current?.button;
      pressedMenuButton.current = button !== undefined && event.target instanceof Node && button.contains(event.target);
    };
    // On the window, so it runs before the menu's own outside-press listener on the document.
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, []);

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
  const copy = (text: string, pos: number) => {
    void navigator.clipboard?.writeText(text).then(
      () => setCopied(pos),
      () => undefined,
    );
  };
  const closeMenu = () => {
    const button = menu?.button;
    setMenu(null);
    if (button?.isConnected) button.focus();
  };
  const menuEntries = (open: LinkMenu): MenuEntry[] => [
    { kind: 'item', id: 'note', label: t('outline.copyNoteLink'), onSelect: () => copy(open.noteLink, open.pos) },
    { kind: 'item', id: 'shortcut', label: t('outline.copyShortcutLink'), onSelect: () => copy(open.shortcutLink, open.pos) },
  ];
  // Hashing every heading again on each menu or check-mark change would be wasted: only entries change anchors.
  const shortcuts = useMemo(() => (noteTitle === undefined ? new Map<OutlineEntry, string>() : shortcutLinks(noteId, entries)), [noteId, noteTitle, entries]);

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
                {isCollapsed ? <CaretRight aria-hidden="true" size={12} className="zq-flip-rtl" /> : <CaretDown aria-hidden="true" size={12} />}
              </button>
            ) : null}
            <button type="button" className={entry.kind !== null ? 'zq-outline-link zq-outline-callout' : `zq-outline-link zq-outline-h${entry.level}`} onClick={() => go(entry)}>
              {label}
            </button>
            {noteTitle !== undefined && entry.text.trim() !== '' ? (
              <button
                type="button"
                className="zq-outline-copy"
                data-copied={copied === entry.pos ? '' : undefined}
                aria-label={t('outline.copyLink')}
                title={t('outline.copyLink')}
                aria-haspopup={shortcuts.has(entry) ? 'menu' : undefined}
                aria-expanded={shortcuts.has(entry) ? menu?.pos === entry.pos : undefined}
                onClick={(event) => {
                  const noteLink = outlineLink(noteTitle, entry.text);
                  const shortcutLink = shortcuts.get(entry);
                  if (shortcutLink === undefined) return copy(noteLink, entry.pos);
                  if (pressedMenuButton.current) {
                    pressedMenuButton.current = false;
                    return;
                  }
                  const button = event.currentTarget;
                  setMenu({ pos: entry.pos, button, box: boxOf(button.getBoundingClientRect()), noteLink, shortcutLink });
                }}
              >
                {copied === entry.pos ? <Check aria-hidden="true" size={14} /> : <LinkSimple aria-hidden="true" size={14} />}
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
          <X aria-hidden="true" size={14} />
        </button>
      </div>
      {entries.length === 0 ? <p className="zq-outline-empty">{t('outline.empty')}</p> : <ul role="tree">{render(entries, 0)}</ul>}
      {menu ? <ContextMenu entries={menuEntries(menu)} anchor={menu.box} onClose={closeMenu} label={t('outline.copyLink')} /> : null}
    </nav>
  );
}
