import { describe, expect, it } from 'vitest';
import { normalizeOpenTabs } from './openTabs';
import { rowMenuActions } from './rowMenu';
import { attachmentLink } from '../syntax/media';
import { item } from './testItems';

const tabs = normalizeOpenTabs({ ids: ['p', 'a', 'b'], pinned: ['p'], pair: null });

describe('row menu', () => {
  it('offers tab entries by the strip, and item entries by the item and section', () => {
    const open = rowMenuActions({ item: item({ id: 'a', locked: 1, pinProtected: 1 }), section: 'all', tabs, openId: 'b', selected: false, tabStrip: true });
    expect(open).toEqual(['openSideBySide', 'pinTab', 'closeTab', 'closeOtherTabs', 'closeAllTabs', 'select', 'duplicate', 'archive', 'makeEditable', 'removeProtection', 'exportMarkdown', 'exportHtml', 'exportPng', 'exportJpg', 'exportDocx', 'burnShare', 'print', 'toggleSidebar', 'toggleList', 'resetPaneWidths']);
    const pinned = rowMenuActions({ item: item({ id: 'p', archived: 1 }), section: 'all', tabs, openId: 'p', selected: true, tabStrip: true });
    expect(pinned.slice(0, 4)).toEqual(['unpinTab', 'closeOtherTabs', 'closeAllTabs', 'deselect']);
    expect(pinned).toContain('unarchive');
    expect(open).not.toContain('saveAsContact');
    const identity = rowMenuActions({ item: item({ id: 'i', type: 'identity' }), section: 'vault', tabs, openId: null, selected: false, tabStrip: false });
    expect(identity).toContain('saveAsContact');
    const trashedIdentity = rowMenuActions({ item: item({ id: 'j', type: 'identity', trashed: 1 }), section: 'trash', tabs, openId: null, selected: false, tabStrip: false });
    expect(trashedIdentity).not.toContain('saveAsContact');
    // A bookmark, and only a bookmark out of the trash, is clipped into a note.
    expect(rowMenuActions({ item: item({ id: 'l', type: 'link' }), section: 'bookmarks', tabs, openId: null, selected: false, tabStrip: false })).toContain('saveAsNote');
    expect(rowMenuActions({ item: item({ id: 'm', type: 'link', trashed: 1 }), section: 'trash', tabs, openId: null, selected: false, tabStrip: false })).not.toContain('saveAsNote');
    expect(identity).not.toContain('saveAsNote');
    // A PDF file item can be edited as a copy unless it is locked.
    const pdf = { type: 'file' as const, body: attachmentLink('scan.pdf', '1 KB', 'application/pdf', '0a0a0a0a-1111-2222-3333-444444444444') };
    expect(rowMenuActions({ item: item({ id: 'f', ...pdf }), section: 'files', tabs, openId: null, selected: false, tabStrip: false })).toContain('editPdf');
    expect(rowMenuActions({ item: item({ id: 'g', ...pdf, locked: 1 }), section: 'files', tabs, openId: null, selected: false, tabStrip: false })).not.toContain('editPdf');
    expect(identity).not.toContain('editPdf');
  });

  it('offers only restore and delete for trashed items, and no tab entries on narrow screens', () => {
    const trashed = rowMenuActions({ item: item({ id: 'x', trashed: 1 }), section: 'trash', tabs, openId: null, selected: false, tabStrip: true });
    expect(trashed).toEqual(['select', 'restore', 'deleteForever', 'toggleSidebar', 'toggleList', 'resetPaneWidths']);
    const narrow = rowMenuActions({ item: item({ id: 'n' }), section: 'all', tabs, openId: 'a', selected: false, tabStrip: false });
    expect(narrow[0]).toBe('select');
  });

  // Drawings have a share menu of their own, and a burn link is made of one note at a time.
  it.each([
    { type: 'note' as const, selectionSize: 0, offered: true },
    { type: 'login' as const, selectionSize: 1, offered: true },
    { type: 'note' as const, selectionSize: 2, offered: false },
    { type: 'drawing' as const, selectionSize: 0, offered: false },
    { type: 'canvas' as const, selectionSize: 0, offered: false },
    { type: 'doodle' as const, selectionSize: 0, offered: false },
  ])('offers the burn link for a $type with $selectionSize selected: $offered', ({ type, selectionSize, offered }) => {
    const actions = rowMenuActions({ item: item({ id: 'b', type }), section: 'all', tabs, openId: null, selected: false, tabStrip: false, selectionSize });
    expect(actions.includes('burnShare')).toBe(offered);
    if (offered) expect(actions.indexOf('burnShare')).toBe(actions.indexOf('exportDocx') + 1);
  });
});
