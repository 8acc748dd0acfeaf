import { describe, expect, it } from 'vitest';
import {
  ITEM_TYPES, ViewItemTypes, changeTypeFields, cleanLockedSections, deleteGuard, firstLockedSection, isInLockedSection, isStillLocked,
  itemTypeInfo, markdownItemTypes, newItemTypeForSection, sectionOf,
} from './noteRecord';

describe('item types', () => {
  it('has seventeen types, each listed by at most one view, templates by none', () => {
    expect(Object.keys(ITEM_TYPES)).toHaveLength(17);
    const listed = Object.values(ViewItemTypes).flat();
    expect(new Set(listed).size).toBe(listed.length);
    expect(listed).not.toContain('template');
    expect(markdownItemTypes).toEqual(['note', 'task', 'journal', 'event', 'file']);
  });

  it('reads a missing type as a note and an unknown one as the fallback form', () => {
    expect(itemTypeInfo(undefined)).toBe(ITEM_TYPES.note);
    expect(itemTypeInfo('spaceship')).toMatchObject({ body: 'form', tagRow: false, labelKey: 'notes:newMenu.note' });
    expect(sectionOf({})).toBe('all');
  });

  it('writes the patch for a type change', () => {
    expect(changeTypeFields({ repeat: 'daily' }, 'journal', '2026-05-01')).toEqual({ type: 'journal', trackers: { journalDate: '2026-05-01' } });
    expect(changeTypeFields({ repeat: 'daily' }, 'task', '2026-05-01')).toEqual({ type: 'task' });
    expect(changeTypeFields({ journalDate: '2026-01-01' }, 'event', '2026-05-01')).toEqual({ type: 'event' });
  });
});

describe('section lock', () => {
  const trashedLogin = { type: 'login', trashed: 1 as const };
  it('a trashed login is locked by either the vault or the trash', () => {
    expect(isInLockedSection(trashedLogin, ['vault'])).toBe(true);
    expect(isInLockedSection(trashedLogin, ['trash'])).toBe(true);
    expect(isInLockedSection(trashedLogin, ['tasks'])).toBe(false);
    expect(firstLockedSection([{ type: 'note', trashed: 0 }, trashedLogin], ['trash'])).toBe('trash');
    expect(isStillLocked('vault', null, ['vault'], new Set(['vault']))).toBe(false);
    expect(isStillLocked(null, trashedLogin, ['vault', 'trash'], new Set(['vault']))).toBe(true);
  });

  it('explains a locked item before asking for a PIN', () => {
    expect(deleteGuard({ locked: 1 }, () => true)).toBe('explain');
    expect(deleteGuard({ locked: 0 }, () => true)).toBe('pin');
    expect(deleteGuard({ locked: 0 }, () => false)).toBe('trash');
    expect(deleteGuard(null, () => true)).toBe('none');
  });

  it('picks new item types and cleans stored lists', () => {
    expect(['vault', 'tasks', 'calendar', 'drawings', 'bookmarks'].map((section) => newItemTypeForSection(section))).toEqual(['login', 'task', 'event', 'canvas', 'note']);
    expect(cleanLockedSections(['vault', 'nope', 'trash', 3])).toEqual(['vault', 'trash']);
    expect(cleanLockedSections('vault')).toEqual([]);
  });
});
