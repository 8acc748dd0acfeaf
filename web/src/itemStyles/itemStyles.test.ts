import { describe, expect, it } from 'vitest';
import type { Folder } from '../folders/folders';
import {
  clearInheritedIconUsers,
  feedPaused,
  folderStyleKey,
  itemsUsingInheritedIcon,
  inheritedColor,
  itemColor,
  itemColorAndStyle,
  itemIcon,
  mergeItemStyles,
  moveTagStyle,
  normalizeItemStyles,
  readStyle,
  resetFeedStyles,
  seedTagColors,
  setFeedPaused,
  setFolderColor,
  setStyleFields,
  tagStyleKey,
  type ItemStyles,
} from './itemStyles';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');
const DAY = 86_400_000;
const at = (ms: number): string => new Date(ms).toISOString();
const reg = (v: string | null, ms = NOW - DAY) => ({ v, at: at(ms) });

describe('style map', () => {
  it('keeps only valid keys and fields and drops empty entries', () => {
    const styles = normalizeItemStyles(
      {
        't:work': { color: reg('red'), 'bad field': reg('x') },
        'tag:x': { color: reg('red') },
        't:': { color: reg('red') },
        'n:1': { icon: reg('x'.repeat(65)) },
        [`f:${'x'.repeat(200)}`]: { icon: reg('star') },
      },
      NOW,
    );
    expect(Object.keys(styles)).toEqual(['t:work', `f:${'x'.repeat(200)}`]);
    expect(Object.keys(styles['t:work'] ?? {})).toEqual(['color']);
  });

  it('merges two devices: same-millisecond colours pick the greater name; deleted folders drop out', () => {
    const local: ItemStyles = { 't:a': { color: reg('blue', NOW - DAY) }, 'f:gone': { color: reg('red') } };
    const server: ItemStyles = { 't:a': { color: reg('red', NOW - DAY) }, 't:b': { icon: reg(null, NOW - 200 * DAY) } };
    expect(mergeItemStyles(local, server, ['gone'], NOW)).toEqual({ 't:a': { color: reg('red', NOW - DAY) } });
  });

  it('lets any real choice beat a seed, even one stamped on a slow clock', () => {
    const seeded = seedTagColors({}, [['travel', 'teal']]);
    const chosen = setStyleFields({}, tagStyleKey('travel'), { color: 'pink' }, '2001-01-01T00:00:00.000Z');
    expect(readStyle(mergeItemStyles(seeded, chosen, [], NOW), 't:travel').color).toBe('pink');
    expect(seedTagColors(chosen, [['travel', 'teal']])).toBe(chosen);
  });

  it('writes only fields that change', () => {
    const styles: ItemStyles = { 't:a': { color: reg('red') } };
    expect(setStyleFields(styles, 't:a', { color: 'red', icon: null }, undefined, NOW)).toBe(styles);
    expect(setStyleFields(styles, 't:a', { color: 'blue' }, undefined, NOW)['t:a']?.color).toEqual({ v: 'blue', at: at(NOW) });
  });

  it('renaming a tag onto one with an icon keeps that icon and takes the colour', () => {
    const styles: ItemStyles = {
      't:a': { icon: reg('star'), color: reg('red'), notes: reg('1') },
      't:b': { icon: reg('moon') },
    };
    const moved = moveTagStyle(styles, 'a', 'b', false, NOW);
    expect(readStyle(moved, 't:b')).toEqual({ icon: 'moon', color: 'red', notes: null });
    expect(readStyle(moved, 't:a')).toEqual({ icon: null, color: null, notes: null });
  });
});

describe('inherited colour and icon', () => {
  const folders: Folder[] = [
    { id: 'top', name: 'Top', parentId: null, order: 0 },
    { id: 'sub', name: 'Sub', parentId: 'top', order: 0 },
  ];
  const styles: ItemStyles = {
    'f:top': { color: reg('red'), icon: reg('box'), notes: reg('1') },
    't:b': { color: reg('blue') },
    't:a': { color: reg('not-a-colour'), icon: reg('tagicon') },
    'n:plain': { color: reg('none') },
  };

  it('prefers context, then tags in tag order, then the folder', () => {
    expect(inheritedColor(['b'], 'top', styles)).toEqual({ color: 'blue', kind: 'tag', id: 'b' });
    expect(inheritedColor(['a'], 'top', styles)).toEqual({ color: 'red', kind: 'folder', id: 'top' });
    const context = { folderId: 'top', folderIds: new Set(['top', 'sub']) };
    expect(inheritedColor(['b'], 'sub', styles, context)).toEqual({ color: 'red', kind: 'folder', id: 'top' });
  });

  it('an item coloured none stays uncoloured in a red folder; own colours show as background', () => {
    expect(itemColor('plain', [], 'top', styles, true)).toBeNull();
    expect(itemColor('other', [], 'top', styles, true)).toBe('red');
    expect(itemColor('other', [], 'top', styles, false)).toBeNull();
    const own = { ...styles, 'n:x': { color: reg('green') } };
    expect(itemColorAndStyle('x', [], 'top', own, true, {}, 'accent')).toEqual({ color: 'green', style: 'background' });
    expect(itemColorAndStyle('y', [], 'top', own, true, {}, 'accent')).toEqual({ color: 'red', style: 'accent' });
  });

  it('inherits an icon only from tags and folders that pass it on', () => {
    const usable = (icon: string): boolean => icon !== 'broken';
    expect(itemIcon('i', ['a'], ['sub', 'top'], styles, usable)).toBe('box');
    expect(itemIcon('i', ['a'], [], styles, usable)).toBeNull();
  });

  it('a feed event shows its feed\'s look, not one of its own', () => {
    const feeds: ItemStyles = { 'c:team': { color: reg('teal'), icon: reg('calendar') }, 'n:feed:team:0': { color: reg('pink'), icon: reg('x') } };
    expect(itemColorAndStyle('feed:team:0', [], null, feeds, true, {}, 'accent')).toEqual({ color: 'teal', style: 'background' });
    expect(itemIcon('feed:team:12', [], [], feeds, () => true)).toBe('calendar');
    expect(itemColor('feed:other:0', [], null, feeds, true)).toBeNull();
  });

  it('pauses a feed and resets its look when it is removed, writing nothing for fields never set', () => {
    const paused = setFeedPaused({ 'c:team': { color: reg('teal'), space: reg('work') } }, 'team', true, NOW);
    expect(feedPaused(paused, 'team')).toBe(true);
    const reset = resetFeedStyles(paused, 'team', NOW + 1);
    expect(feedPaused(reset, 'team')).toBe(false);
    expect(Object.entries(reset['c:team'] ?? {}).map(([field, register]) => [field, register.v])).toEqual([['color', null], ['space', null], ['paused', null]]);
    expect(resetFeedStyles(reset, 'never', NOW)).toBe(reset);
  });

  it('subfolders that shared the old colour follow a new one', () => {
    const shared: ItemStyles = { 'f:top': { color: reg('red') }, 'f:sub': { color: reg('red') } };
    const changed = setFolderColor(shared, 'top', folders, 'green', NOW);
    expect(readStyle(changed, folderStyleKey('sub')).color).toBe('green');
    const mixed: ItemStyles = { 'f:top': { color: reg('red') }, 'f:sub': { color: reg('blue') } };
    expect(readStyle(setFolderColor(mixed, 'top', folders, 'green', NOW), 'f:sub').color).toBe('blue');
  });
});

describe('clearing inherited icon users', () => {
  it('finds subfolders passing on an icon and items with their own icon inside the subtree', () => {
    const folders: Folder[] = [
      { id: 'top', name: 'Top', parentId: null, order: 0 },
      { id: 'sub', name: 'Sub', parentId: 'top', order: 0 },
      { id: 'other', name: 'Other', parentId: null, order: 1 },
    ];
    const styles: ItemStyles = {
      'f:sub': { icon: reg('leaf'), notes: reg('1') },
      'n:in': { icon: reg('star') },
      'n:out': { icon: reg('star') },
    };
    const items = [
      { id: 'in', tags: [], folderId: 'sub' },
      { id: 'out', tags: [], folderId: 'other' },
      { id: 'plain', tags: [], folderId: 'sub' },
    ];
    const users = itemsUsingInheritedIcon({ folderId: 'top' }, items, folders, styles, () => true);
    expect(users).toEqual({ subfolders: ['sub'], items: ['in'] });
    const cleared = clearInheritedIconUsers(styles, users, NOW);
    expect(readStyle(cleared, 'n:in').icon).toBeNull();
    expect(readStyle(cleared, 'f:sub')).toMatchObject({ icon: 'leaf', notes: null });
    expect(readStyle(cleared, 'n:out').icon).toBe('star');
  });
});
