import { describe, expect, it } from 'vitest';
import { kindAccessibleLabel, offeredKinds } from './kindChips';

const Icon = () => null;

describe('kind chips', () => {
  const kinds = [
    { key: 'all', label: 'All', Icon, count: 0 },
    { key: 'note', label: 'Notes', Icon, count: 3 },
    { key: 'task', label: 'Tasks', Icon, count: 0 },
    { key: 'custom', label: 'Custom', count: 0 },
  ];

  it('offers kinds with a count, without an icon, or selected; the menu also offers "all"', () => {
    expect(offeredKinds(kinds, null).map((kind) => kind.key)).toEqual(['note', 'custom']);
    expect(offeredKinds(kinds, 'task').map((kind) => kind.key)).toEqual(['note', 'task', 'custom']);
    expect(offeredKinds(kinds, null, 'all').map((kind) => kind.key)).toEqual(['all', 'note', 'custom']);
  });

  it('joins label and count with the short unit list format', () => {
    expect(kindAccessibleLabel('Notes', 3, 'en')).toBe('Notes, 3');
  });
});
