import { describe, expect, it } from 'vitest';
import { SIDEBAR_SECTIONS, filterItems, sidebarSections, type ListFilter } from './sections';
import { item } from './testItems';

const items = [
  item({ id: 'note', folderId: 'f-work', tags: ['plan'] }),
  item({ id: 'child', folderId: 'f-sub', body: 'see #plan' }),
  item({ id: 'task', type: 'task', starred: 1 }),
  item({ id: 'login', type: 'login' }),
  item({ id: 'binned', trashed: 1 }),
  item({ id: 'template', type: 'template' }),
  item({ id: 'gone', deleted: 1 }),
];
const base: ListFilter = {
  section: 'all', folderId: null, tag: null, space: 'all', includeSubfolders: false, spacesOn: true, itemStyles: {},
  folders: [
    { id: 'f-work', name: 'Work', parentId: null, order: 0 },
    { id: 'f-sub', name: 'Sub', parentId: 'f-work', order: 0 },
  ],
};
const ids = (filter: Partial<ListFilter>) => filterItems(items, { ...base, ...filter }).map((entry) => entry.id);

describe('section filters', () => {
  it.each([
    [{ section: 'all' }, ['note', 'child']],
    [{ section: 'tasks' }, ['task']],
    [{ section: 'vault' }, ['login']],
    [{ section: 'starred' }, ['task']],
    [{ section: 'trash' }, ['binned']],
    [{ section: 'dashboard' }, ['note', 'child', 'task', 'login']],
    [{ folderId: 'f-work' }, ['note']],
    [{ folderId: 'f-work', includeSubfolders: true }, ['note', 'child']],
    // Tags count from the list and from the body.
    [{ tag: 'plan' }, ['note', 'child']],
    [{ space: 'work' }, []],
  ] as const)('%j lists %j', (filter, expected) => {
    expect(ids(filter as Partial<ListFilter>)).toEqual(expected);
  });
});

describe('the sidebar\'s sections', () => {
  it.each([
    ['no order kept: the built-in order', [], [], SIDEBAR_SECTIONS],
    ['the whole order of the lists pane, its views that are no sections passed over', ['tasks', 'dashboard', 'home', 'starred', 'all', 'drawings', 'vault', 'files', 'journal', 'calendar', 'markdown', 'contacts', 'bookmarks', 'archive'], [], ['tasks', 'dashboard', 'starred', 'trash', 'all', 'drawings', 'vault', 'files', 'journal', 'calendar', 'markdown', 'contacts', 'bookmarks']],
    ['a part of an order: the rest keep their places after the section before them', ['journal', 'tasks'], [], ['dashboard', 'all', 'journal', ...SIDEBAR_SECTIONS.slice(SIDEBAR_SECTIONS.indexOf('journal') + 1), 'tasks']],
    ['hidden views left out, unknown and repeated ids ignored', ['all', 'all', 'nope'], ['vault', 'dashboard'], SIDEBAR_SECTIONS.filter((section) => section !== 'vault' && section !== 'dashboard')],
  ])('%s', (_name, order, hidden, expected) => {
    expect(sidebarSections(order, hidden)).toEqual(expected);
  });
});
