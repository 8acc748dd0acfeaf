import { afterEach, describe, expect, it } from 'vitest';
import { installDropGuard, stepAppZoom, storedAppZoom } from './documentHelpers';

function dragEvent(type: string, types: string[]) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', { value: { types, dropEffect: 'copy' } });
  return event;
}

describe('document helpers', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['1.25', 1.25],
    ['2', 2],
    ['1.1', 1],
    ['big', 1],
  ])('stored zoom %s reads as %d', (stored, expected) => {
    localStorage.setItem('tessellarium.appZoom', stored);
    expect(storedAppZoom()).toBe(expected);
  });

  it.each([
    [null, 1, 1.25],
    ['2', 1, 2],
    ['0.8', -1, 0.8],
    ['1.1', -1, 0.9],
    ['1.5', 0, 1],
  ] as const)('from stored %s a step of %i reaches %d, stored and applied', (stored, direction, expected) => {
    if (stored !== null) localStorage.setItem('tessellarium.appZoom', stored);
    const root = document.createElement('div');
    expect(stepAppZoom(direction, root)).toBe(expected);
    expect(storedAppZoom()).toBe(expected);
    expect(root.style.getPropertyValue('zoom')).toBe(expected === 1 ? '' : String(expected));
  });

  it('stops unhandled file drops from navigating away and leaves other drags alone', () => {
    const stop = installDropGuard();
    const files = dragEvent('dragover', ['Files']);
    document.body.dispatchEvent(files);
    expect(files.defaultPrevented).toBe(true);
    expect(files.dataTransfer?.dropEffect).toBe('none');
    const drop = dragEvent('drop', ['Files']);
    document.body.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
    const text = dragEvent('drop', ['text/plain']);
    document.body.dispatchEvent(text);
    expect(text.defaultPrevented).toBe(false);
    stop();
  });
});
