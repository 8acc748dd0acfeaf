import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FILE_WINDOW_OPEN_KEY,
  WORKSPACE_WINDOW_KEY,
  createFileWindow,
  defaultFileWindowGeometry,
  readGeometry,
  type WindowGeometry,
  type WindowPort,
} from './fileWindow';

describe('default single-file geometry', () => {
  it.each([
    [2560, 1, 1280],
    [1366, 1, 820],
    [700, 1, 700],
    [2560, 2, 1640],
  ])('a %i px work area at scale %d gives %i px', (width, scale, expected) => {
    const target = defaultFileWindowGeometry({ x: 0, y: 40, width, height: 1000 }, scale);
    expect(target.w).toBe(expected);
    expect(target).toMatchObject({ h: 1000, y: 40, max: false, x: Math.round((width - expected) / 2) });
  });
});

describe('stored geometry records', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['{"w":800,"h":600,"x":0,"y":-20,"max":true}', true],
    ['{"w":0,"h":600,"x":0,"y":0}', false],
    ['{"w":800,"h":600,"x":"1","y":0}', false],
    ['{"w":800,"h":600,"x":0}', false],
    ['not json', false],
  ])('%s valid: %s', (stored, valid) => {
    localStorage.setItem(WORKSPACE_WINDOW_KEY, stored);
    expect(readGeometry(WORKSPACE_WINDOW_KEY) !== null).toBe(valid);
  });
});

function fakePort(start: WindowGeometry) {
  let current = { ...start };
  const applied: WindowGeometry[] = [];
  const port: WindowPort = {
    isFullscreen: async () => false,
    current: async () => ({ ...current }),
    monitor: async () => ({ area: { x: 0, y: 0, width: 2560, height: 1400 }, scaleFactor: 1 }),
    apply: async (target) => {
      applied.push(target);
      current = { ...target };
    },
    watch: async () => () => {},
  };
  return { port, applied, move: (next: WindowGeometry) => (current = next) };
}

describe('single-file mode', () => {
  beforeEach(() => localStorage.clear());

  it('enters with the default geometry and restores the workspace when left', async () => {
    const workspace = { w: 1800, h: 1100, x: 100, y: 50, max: false };
    const { port, applied } = fakePort(workspace);
    const mode = createFileWindow(port, () => true);
    await mode.enterFileWindow();
    expect(applied[0]).toMatchObject({ w: 1280, h: 1400, x: 640, y: 0 });
    expect(localStorage.getItem(FILE_WINDOW_OPEN_KEY)).toBe('1');
    await mode.leaveFileWindow();
    expect(applied[1]).toEqual(workspace);
    expect(localStorage.getItem(FILE_WINDOW_OPEN_KEY)).toBeNull();
  });

  it('keeps the first saved workspace geometry when entered twice', async () => {
    const first = { w: 1800, h: 1100, x: 100, y: 50, max: true };
    const { port } = fakePort(first);
    const mode = createFileWindow(port, () => true);
    await mode.enterFileWindow();
    await mode.enterFileWindow();
    expect(JSON.parse(localStorage.getItem(WORKSPACE_WINDOW_KEY)!)).toEqual(first);
    // A new page that finds the mode still marked open must not overwrite the workspace either.
    const again = createFileWindow(port, () => true);
    await again.enterFileWindow();
    expect(JSON.parse(localStorage.getItem(WORKSPACE_WINDOW_KEY)!)).toEqual(first);
  });

  it('does nothing in a browser or in fullscreen', async () => {
    const { port, applied } = fakePort({ w: 1, h: 1, x: 0, y: 0, max: false });
    await createFileWindow(port, () => false).enterFileWindow();
    port.isFullscreen = async () => true;
    await createFileWindow(port, () => true).enterFileWindow();
    expect(applied).toEqual([]);
  });

  it('repairs a start that found the mode still on', async () => {
    const workspace = { w: 1600, h: 900, x: 10, y: 10, max: false };
    localStorage.setItem(WORKSPACE_WINDOW_KEY, JSON.stringify(workspace));
    localStorage.setItem(FILE_WINDOW_OPEN_KEY, '1');
    const { port, applied } = fakePort({ w: 800, h: 900, x: 0, y: 0, max: false });
    await createFileWindow(port, () => true).settleWindowAtStart();
    expect(applied).toEqual([workspace]);
    expect(localStorage.getItem(FILE_WINDOW_OPEN_KEY)).toBeNull();
  });

  it('swallows host failures', async () => {
    const { port } = fakePort({ w: 1, h: 1, x: 0, y: 0, max: false });
    port.current = vi.fn(async () => {
      throw new Error('boom');
    });
    await expect(createFileWindow(port, () => true).enterFileWindow()).resolves.toBeUndefined();
  });
});
