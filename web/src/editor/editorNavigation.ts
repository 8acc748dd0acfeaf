import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import { normalizeLinkTarget } from '../syntax/noteLinks';
import { foldForSearch } from '../textMatching';
import { foldedKeys, foldKey } from './folds';
import { headingAnchors } from './headingAnchors';
import { isHeadingAnchor } from '../syntax/shortcutLinks';

// Going to a place in the open note from outside the editor: a picture or file named by the file
// list, a heading named by a note link, the rename of a file asked for by the file's own menu.

export const FLASH_CLASS = 'zq-flash';
export const FLASH_MS = 1_600;

const FILE_SOURCES: Record<string, string> = { image: 'zq:img/', attachment: 'zq:file/' };

function fileNode(doc: ProseNode, uuid: string, types: readonly string[]): { pos: number; node: ProseNode } | null {
  const wanted = uuid.trim().toLowerCase();
  if (wanted === '') return null;
  let found: { pos: number; node: ProseNode } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    const prefix = FILE_SOURCES[node.type.name];
    if (prefix !== undefined && types.includes(node.type.name) && String(node.attrs.src ?? '').toLowerCase() === prefix + wanted) found = { pos, node };
    return true;
  });
  return found;
}

/** The folded top-level heading that hides the position, or null when it shows. */
function foldHiding(state: EditorState, target: number): number | null {
  const folded = foldedKeys(state);
  if (folded.size === 0) return null;
  let hiding: { pos: number; level: number } | null = null;
  let offset = 0;
  for (let index = 0; index < state.doc.childCount; index += 1) {
    const node = state.doc.child(index);
    const level = node.type.name === 'heading' ? Number(node.attrs.level) : null;
    if (level !== null && hiding !== null && level <= hiding.level) hiding = null;
    if (target >= offset && target < offset + node.nodeSize) return hiding?.pos ?? null;
    if (hiding === null && level !== null && folded.has(foldKey(level, node.textContent))) hiding = { pos: offset, level };
    offset += node.nodeSize;
  }
  return null;
}

/** Opens the folds that hide a position, outermost first, so that going there shows it. */
function unfoldAround(editor: Editor, target: number): void {
  for (let opened = 0; opened < 6; opened += 1) {
    const heading = foldHiding(editor.state, target);
    if (heading === null || !editor.commands.toggleFold(heading)) return;
  }
}

// The element's own smooth scroll places it; the editor's caret scroll runs only when the node has
// no element to scroll, as the editor brings the caret into view on the next frame, which would
// cut a smooth scroll short and leave the place at the window's edge.
function reveal(editor: Editor, pos: number, block: ScrollLogicalPosition): HTMLElement | null {
  const dom = editor.view.nodeDOM(pos);
  const element = dom instanceof HTMLElement ? dom : null;
  if (element && typeof element.scrollIntoView === 'function') element.scrollIntoView({ block, behavior: 'smooth' });
  else editor.commands.scrollIntoView();
  return element;
}

// The flash is restarted when the same file is asked for again while it still shows.
const flashTimers = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

function flash(element: HTMLElement): void {
  const running = flashTimers.get(element);
  if (running !== undefined) clearTimeout(running);
  element.classList.remove(FLASH_CLASS);
  void element.offsetWidth;
  element.classList.add(FLASH_CLASS);
  flashTimers.set(
    element,
    setTimeout(() => {
      element.classList.remove(FLASH_CLASS);
      flashTimers.delete(element);
    }, FLASH_MS),
  );
}

/** Selects the picture or attachment stored under `uuid`, scrolls to it and flashes it; false when the note has none. */
export function scrollToFile(editor: Editor, uuid: string): boolean {
  const found = fileNode(editor.state.doc, uuid, ['image', 'attachment']);
  if (!found) return false;
  unfoldAround(editor, found.pos);
  editor.chain().setNodeSelection(found.pos).run();
  const element = reveal(editor, found.pos, 'center');
  if (element) flash(element);
  return true;
}

const headingKey = (text: string) => foldForSearch(normalizeLinkTarget(text));

/**
 * Puts the caret at the start of a heading and scrolls to it. `wanted` is a heading anchor of this
 * note or a heading's text (as a note link writes it: case, accents and the characters a link
 * cannot hold do not count); the first heading that answers wins. False when none does.
 */
export function scrollToHeading(editor: Editor, noteId: string, wanted: string): boolean {
  const headings: { pos: number; text: string }[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name !== 'heading') return true;
    headings.push({ pos, text: node.textContent });
    return false;
  });
  const target = wanted.trim();
  if (target === '' || headings.length === 0) return false;
  let index = isHeadingAnchor(target) ? headingAnchors(noteId, headings.map((heading) => heading.text)).indexOf(target) : -1;
  if (index === -1) {
    const key = headingKey(target);
    index = key === '' ? -1 : headings.findIndex((heading) => headingKey(heading.text) === key);
  }
  const heading = headings[index];
  if (!heading) return false;
  unfoldAround(editor, heading.pos);
  editor.chain().setTextSelection(heading.pos + 1).run();
  reveal(editor, heading.pos, 'start');
  return true;
}

/** Opens the rename of the attachment stored under `uuid`; false when the note has none or cannot be edited. */
export function startRenamingFile(editor: Editor, uuid: string): boolean {
  if (!editor.isEditable) return false;
  const found = fileNode(editor.state.doc, uuid, ['attachment']);
  if (!found) return false;
  unfoldAround(editor, found.pos);
  editor.chain().setNodeSelection(found.pos).run();
  const rename = reveal(editor, found.pos, 'center')?.querySelector<HTMLButtonElement>('.zq-attachment-rename');
  if (!rename || rename.hidden) return false;
  rename.click();
  return true;
}
