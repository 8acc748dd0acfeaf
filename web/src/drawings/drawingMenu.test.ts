import { describe, expect, it } from 'vitest';
import { readLibraryMenu } from './drawingMenu';

// The library's menu as it renders: items are list entries named by action, separators are rules.
function libraryMenu(rows: Array<string | [action: string, label: string, shortcut?: string, checked?: boolean]>): Element {
  const list = document.createElement('ul');
  list.className = 'context-menu';
  for (const row of rows) {
    if (row === '-') {
      list.append(document.createElement('hr'));
      continue;
    }
    const [action, label, shortcut = '', checked = false] = row as [string, string, string?, boolean?];
    const item = document.createElement('li');
    item.setAttribute('data-testid', action);
    item.innerHTML = `<button type="button" class="context-menu-item${checked ? ' checkmark' : ''}"><div class="context-menu-item__label">${label}</div><kbd class="context-menu-item__shortcut">${shortcut}</kbd></button>`;
    list.append(item);
  }
  return list;
}

const shape = (entries: ReturnType<typeof readLibraryMenu>) => entries.map((entry) => (entry.kind === 'separator' ? '-' : entry.label));

describe('the drawing menu read from the library', () => {
  it('keeps labels, keys and check marks, marks delete, and points each entry at its place in the library list', () => {
    const entries = readLibraryMenu(libraryMenu([['cut', 'Cut', 'Ctrl+X'], ['addToLibrary', 'Add to library'], ['gridMode', 'Toggle grid', "Ctrl+'", true], '-', ['deleteSelectedElements', 'Delete', 'Delete']]));
    expect(entries).toEqual([
      { kind: 'item', action: 'cut', label: 'Cut', shortcut: 'Ctrl+X', checked: false, danger: false, index: 0 },
      { kind: 'item', action: 'gridMode', label: 'Toggle grid', shortcut: "Ctrl+'", checked: true, danger: false, index: 2 },
      { kind: 'separator' },
      { kind: 'item', action: 'deleteSelectedElements', label: 'Delete', shortcut: 'Delete', checked: false, danger: true, index: 3 },
    ]);
  });

  it('shows the link entry without its key', () => {
    const [link] = readLibraryMenu(libraryMenu([['hyperlink', 'Edit link', 'Ctrl+K']]));
    expect(link).toMatchObject({ action: 'hyperlink', shortcut: '' });
  });

  it.each([
    ['a separator left between two left-out entries', [['copy', 'Copy'], '-', ['zenMode', 'Zen mode'], '-', ['paste', 'Paste']], ['Copy', '-', 'Paste']],
    ['leading and trailing separators', ['-', ['copy', 'Copy'], '-', ['stats', 'Stats'], ['viewMode', 'View mode'], ['copyElementLink', 'Copy link']], ['Copy']],
    ['doubled separators', [['copy', 'Copy'], '-', '-', ['paste', 'Paste']], ['Copy', '-', 'Paste']],
    ['a menu of left-out entries only', ['-', ['addToLibrary', 'Add to library'], '-'], []],
  ] as const)('never shows %s', (_name, rows, expected) => {
    expect(shape(readLibraryMenu(libraryMenu(rows as never)))).toEqual(expected);
  });
});
