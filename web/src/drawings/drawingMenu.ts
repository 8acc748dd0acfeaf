// The library builds its own right-click menu; the drawing shows the application's menu instead,
// read from the library's entries so the two never disagree about what applies to the selection.

export type LibraryMenuEntry =
  | { kind: 'item'; action: string; label: string; shortcut: string; checked: boolean; danger: boolean; index: number }
  | { kind: 'separator' };

// Entries for things the drawing does not offer: the library's own shelf, its display modes and
// statistics, and links to single elements (which would point into the library's own app).
const LEFT_OUT = new Set(['addToLibrary', 'zenMode', 'viewMode', 'stats', 'copyElementLink']);

/**
 * The entries of the library's menu list, in order; `index` is the entry's place among the list's
 * items, so a choice can press the library's own entry. Separators are kept between items only,
 * never doubled, leading or trailing.
 */
export function readLibraryMenu(list: Element): LibraryMenuEntry[] {
  const out: LibraryMenuEntry[] = [];
  let index = -1;
  for (const child of Array.from(list.children)) {
    if (child.tagName === 'HR') {
      if (out.length > 0 && out[out.length - 1]!.kind !== 'separator') out.push({ kind: 'separator' });
      continue;
    }
    if (child.tagName !== 'LI') continue;
    index += 1;
    const action = child.getAttribute('data-testid') ?? '';
    if (LEFT_OUT.has(action)) continue;
    const button = child.querySelector('.context-menu-item');
    const label = child.querySelector('.context-menu-item__label')?.textContent?.trim() ?? '';
    if (label === '') continue;
    // The link entry's key would open the library's link editor, not ours; it is shown without it.
    const shortcut = action === 'hyperlink' ? '' : (child.querySelector('.context-menu-item__shortcut')?.textContent?.trim() ?? '');
    out.push({ kind: 'item', action, label, shortcut, checked: button?.classList.contains('checkmark') === true, danger: action === 'deleteSelectedElements', index });
  }
  while (out.length > 0 && out[out.length - 1]!.kind === 'separator') out.pop();
  return out;
}
