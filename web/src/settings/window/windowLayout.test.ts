// The window's size survives bad stored values and the older full-size flag.
import { describe, expect, it } from 'vitest';
import { chooseWindowSize, readDockEdge, readWindowSize, SETTINGS_EDGE_KEY, SETTINGS_SIZE_KEY, SETTINGS_WIDE_KEY } from './windowLayout';

function store(values: Record<string, string>) {
  const map = new Map(Object.entries(values));
  return { getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value), removeItem: (key: string) => void map.delete(key), map };
}

describe('settings window size', () => {
  it.each([
    [{}, 'normal'],
    [{ [SETTINGS_WIDE_KEY]: '1' }, 'full'],
    [{ [SETTINGS_WIDE_KEY]: 'yes' }, 'normal'],
    [{ [SETTINGS_SIZE_KEY]: 'side', [SETTINGS_WIDE_KEY]: '1' }, 'side'],
    [{ [SETTINGS_SIZE_KEY]: 'huge' }, 'normal'],
  ])('reads %j as %s', (values, size) => {
    expect(readWindowSize(store(values))).toBe(size);
  });

  it('goes back to normal when the shown size is chosen again, and drops the older flag on any change', () => {
    const storage = store({ [SETTINGS_WIDE_KEY]: '1' });
    expect(chooseWindowSize('full', storage)).toBe('normal');
    expect(storage.map.has(SETTINGS_WIDE_KEY)).toBe(false);
    expect(chooseWindowSize('side', storage)).toBe('side');
    expect(storage.map.get(SETTINGS_SIZE_KEY)).toBe('side');
  });

  it('docks at the end unless the start is stored', () => {
    expect([readDockEdge(store({})), readDockEdge(store({ [SETTINGS_EDGE_KEY]: 'start' })), readDockEdge(store({ [SETTINGS_EDGE_KEY]: 'left' }))]).toEqual(['end', 'start', 'end']);
  });
});
