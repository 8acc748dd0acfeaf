import { afterEach, describe, expect, it } from 'vitest';
import type { Folder } from '../folders/folders';
import type { ItemStyles } from '../itemStyles/itemStyles';
import type { RegisterMap } from '../itemStyles/registers';
import {
  ACTIVE_SPACE_KEY,
  adoptMissingSlots,
  canRemoveSpare,
  createSpare,
  enabledSpaces,
  feedSpace,
  folderSpaces,
  freeSpareSlot,
  hiddenSpares,
  newItemFolder,
  normalizeSpaceSlots,
  readActiveSpace,
  renameTagStyles,
  resolveActiveSpace,
  setFolderSpace,
  setSpareOn,
  spaceInfo,
  validateSpaceName,
  type SpaceId,
} from './spaces';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const stamp = '2026-05-01T00:00:00.000Z';
const translate = (key: string, options?: Record<string, unknown>): string =>
  ({ 'shell:spaces.personal': 'Personal', 'shell:spaces.work': 'Work', 'shell:spaces.all': 'All', 'shell:spaces.allSpaces': 'All spaces' })[key] ??
  (key === 'shell:spaces.spareName' ? `Space ${String(options?.n)}` : key);
const reg = (v: string | null) => ({ v, at: stamp });
const folders: Folder[] = [
  { id: 'w', name: 'Job', parentId: null, order: 0 },
  { id: 'w1', name: 'Reports', parentId: 'w', order: 0 },
  { id: 'p', name: 'Home', parentId: null, order: 1 },
];
const styles: ItemStyles = { 'f:w': { space: reg('work') }, 'f:w1': { space: reg('personal') } };

describe('space slots', () => {
  it('normalises fields by their own rules', () => {
    const slots = normalizeSpaceSlots(
      {
        's1.on': reg('1'),
        'work.on': reg('1'),
        's2.on': reg('yes'),
        's1.name': reg('  Side   project '),
        's2.name': reg('   '),
        's1.icon': reg('rocket'),
        's1.custom': reg('kept'),
        'S1.name': reg('x'),
      },
      NOW,
    );
    expect(slots).toEqual({ 's1.on': reg('1'), 's1.name': reg('Side project'), 's1.icon': reg('rocket'), 's1.custom': reg('kept') });
    expect(enabledSpaces(slots)).toEqual(['personal', 'work', 's1']);
    expect(spaceInfo(slots, 's2', translate)).toMatchObject({ name: 'Space 4', on: false, defaultIcon: 'cube', fixed: false });
  });

  it('adopts only missing, live slots', () => {
    const current: RegisterMap = { 's1.name': reg('Mine') };
    const incoming: RegisterMap = { 's1.name': reg('Theirs'), 's2.on': reg('0'), 's3.on': reg('1'), 's4.name': reg(null) };
    expect(adoptMissingSlots(current, incoming).slots).toEqual({ 's1.name': reg('Mine'), 's3.on': reg('1') });
    expect(adoptMissingSlots(current, {}).changed).toBe(false);
  });

  it.each<[string, SpaceId, string]>([
    ['ALL SPACES', 's1', 'reserved'],
    ['  all ', 's1', 'reserved'],
    ['work', 's1', 'taken'],
    ['   ', 's1', 'empty'],
  ])('refuses the name %j', (name, id, error) => {
    expect(validateSpaceName(name, {}, id, translate)).toEqual({ ok: false, error });
  });

  it('accepts a cleaned free name, including its own current name', () => {
    expect(validateSpaceName('  My   space ', {}, 's1', translate)).toEqual({ ok: true, value: 'My space' });
    expect(validateSpaceName('Work', {}, 'work', translate)).toEqual({ ok: true, value: 'Work' });
  });
});

describe('folders and feeds in spaces', () => {
  it('a subfolder of a work folder belongs to work whatever its own entry says', () => {
    const spaces = folderSpaces(folders, styles);
    expect(spaces.get('w1')).toBe('work');
    expect(spaces.get('p')).toBe('personal');
  });

  it('a feed without an entry shows in every space; one in a switched-off space reads as personal', () => {
    const enabled = new Set<SpaceId>(['personal', 'work']);
    expect(feedSpace({}, 'feed', enabled)).toBe('all');
    expect(feedSpace({ 'c:feed': { space: reg('s2') } }, 'feed', enabled)).toBe('personal');
  });

  // The work space's first top-level folder is "w" even though "p" (personal) exists too.
  it.each<[string, string | null, Parameters<typeof newItemFolder>[1], string | null]>([
    ['the folder in view wins', 'p', 'work', 'p'],
    ['work with no folder in view: its first top-level folder', null, 'work', 'w'],
    ['personal: no folder', null, 'personal', null],
    ['all spaces: no folder', null, 'all', null],
    ['a space without folders: no folder', null, 's1', null],
  ])('a new item goes to: %s', (_, inView, space, folder) => {
    expect(newItemFolder(inView, space, folders, styles)).toBe(folder);
  });

  it('writes no entry for personal when none exists', () => {
    expect(setFolderSpace({}, 'p', 'personal', NOW)).toEqual({});
    expect(setFolderSpace(styles, 'w', 'personal', NOW)['f:w']?.space?.v).toBeNull();
  });

  it('a spare switched off keeps its folders, shows as hidden and cannot be removed', () => {
    let slots = createSpare({}, 's1', 'Side', 'rocket', NOW);
    const withSpare = setFolderSpace(styles, 'p', 's1', NOW);
    slots = setSpareOn(slots, 's1', false, NOW);
    expect(folderSpaces(folders, withSpare).get('p')).toBe('s1');
    expect(hiddenSpares(slots, folders, withSpare, [])).toEqual([{ id: 's1', folders: 1, feeds: 0, removable: false }]);
    expect(canRemoveSpare(slots, 's1', folders, withSpare, [])).toBe(false);
    expect(freeSpareSlot(slots, folders, withSpare, [])).toBe('s2');
  });
});

describe('active space', () => {
  afterEach(() => localStorage.clear());
  it('reads unknown values as personal and resolves against the enabled spaces', () => {
    localStorage.setItem(ACTIVE_SPACE_KEY, 'nowhere');
    expect(readActiveSpace()).toBe('personal');
    const enabled = new Set<SpaceId>(['personal', 'work']);
    expect(resolveActiveSpace('s2', true, enabled, false)).toBe('personal');
    expect(resolveActiveSpace('work', true, enabled, false)).toBe('work');
    expect(resolveActiveSpace('work', false, enabled, false)).toBe('all');
  });
});

describe('renaming a tag', () => {
  it('moves its style and replaces it among the favourites', () => {
    const settings = { itemStyles: { 't:old': { color: reg('red') } } as ItemStyles, favoriteTags: ['old', 'x'] };
    const renamed = renameTagStyles(settings, 'old', 'new', false, NOW);
    expect(renamed.favoriteTags).toEqual(['x', 'new']);
    expect(renamed.itemStyles['t:new']?.color?.v).toBe('red');
  });
});
