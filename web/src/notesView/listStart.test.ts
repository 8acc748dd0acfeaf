import { describe, expect, it } from 'vitest';
import { startList, type StartList } from './listStart';
import type { ListPlace } from '../settings/panes/listPlace';

const settings = { startView: 'home', hiddenViews: [] as string[], folders: [{ id: 'f1' }] };

describe('the list shown at start', () => {
  it.each<[string, ListPlace | null, boolean, Partial<typeof settings>, StartList]>([
    ['the last list with its folder', { view: 'tasks', folder: 'f1' }, true, {}, { section: 'tasks', folderId: 'f1' }],
    ['the last list whose folder is gone', { view: 'tasks', folder: 'gone' }, true, {}, { section: 'all', folderId: null }],
    ['the dashboard, whatever folder was stored', { view: 'dashboard', folder: 'gone' }, true, {}, { section: 'dashboard', folderId: null }],
    ['a view no longer offered', { view: 'archive', folder: null }, true, {}, { section: 'all', folderId: null }],
    ['nothing stored while reopening', null, true, { startView: 'journal' }, { section: 'all', folderId: null }],
    ['the start view while reopening is off', null, false, { startView: 'journal' }, { section: 'journal', folderId: null }],
    ['home as the dashboard', null, false, {}, { section: 'dashboard', folderId: null }],
    ['a hidden start view as home', null, false, { startView: 'journal', hiddenViews: ['journal'] }, { section: 'dashboard', folderId: null }],
  ])('%s', (_name, last, reopening, changes, expected) => {
    expect(startList(last, reopening, { ...settings, ...changes })).toEqual(expected);
  });
});
