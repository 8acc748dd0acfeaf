import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useSoftKeyboard } from './softKeyboard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class FakeViewport extends EventTarget {
  width = 400;
  height = 800;
  scale = 1;
  offsetTop = 0;
}

describe('soft keyboard', () => {
  let viewport: FakeViewport;
  beforeEach(() => {
    viewport = new FakeViewport();
    Object.defineProperty(window, 'visualViewport', { value: viewport, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
  });
  afterEach(() => {
    document.body.innerHTML = '';
    document.documentElement.removeAttribute('style');
  });

  it('reports the keyboard open past 150 px, sets the app height, and ignores a pinch zoom', async () => {
    const seen: boolean[] = [];
    function Probe() {
      seen.push(useSoftKeyboard());
      return null;
    }
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<Probe />));
    const rootStyle = document.documentElement.style;
    const resize = (height: number, scale = 1) =>
      act(async () => {
        viewport.height = height;
        viewport.scale = scale;
        viewport.dispatchEvent(new Event('resize'));
      });

    await resize(700);
    expect(seen.at(-1)).toBe(false);
    expect(rootStyle.getPropertyValue('--zq-app-h')).toBe('');
    await resize(500.4);
    expect(seen.at(-1)).toBe(true);
    expect(rootStyle.getPropertyValue('--zq-app-h')).toBe('500px');
    expect(rootStyle.getPropertyValue('--zq-stable-vh')).toBe('800px');
    await resize(500, 1.5);
    expect(seen.at(-1)).toBe(false);
    expect(rootStyle.getPropertyValue('--zq-app-h')).toBe('');
    await resize(500);
    expect(seen.at(-1)).toBe(true);
    await act(async () => root.unmount());
    expect(rootStyle.getPropertyValue('--zq-app-h')).toBe('');
  });
});
