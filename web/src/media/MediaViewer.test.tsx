import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MediaViewer, type MediaItem } from './MediaViewer';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const items: MediaItem[] = ['one', 'two', 'three'].map((name) => ({ src: `https://example.com/${name}.png`, name, mime: 'image/png', caption: `The ${name}` }));

const press = (key: string, init: KeyboardEventInit = {}) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })));
const shown = () => document.querySelector('.zq-media-viewer img')?.getAttribute('src');

describe('MediaViewer', () => {
  let root: Root;
  let closed: number[];
  beforeEach(() => {
    closed = [];
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<MediaViewer items={items} index={1} onClose={(last) => closed.push(last)} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
  });

  it('steps with the arrow keys within the list and hands back the index shown last', async () => {
    expect(shown()).toBe('https://example.com/two.png');
    expect(document.querySelector('.zq-media-caption')?.textContent).toBe('The two');
    await press('ArrowRight');
    await press('ArrowRight');
    expect(shown()).toBe('https://example.com/three.png');
    await press('ArrowLeft', { ctrlKey: true });
    expect(shown()).toBe('https://example.com/three.png');
    await press('ArrowLeft');
    await press('Escape');
    expect(closed).toEqual([1]);
  });

  it('steps with swipes and the buttons, and closes from its button', async () => {
    const viewer = document.querySelector('.zq-media-viewer')!;
    const swipe = (from: number, to: number) =>
      act(() => {
        viewer.dispatchEvent(Object.assign(new Event('touchstart', { bubbles: true }), { touches: [{ clientX: from, clientY: 100 }] }));
        viewer.dispatchEvent(Object.assign(new Event('touchend', { bubbles: true }), { touches: [], changedTouches: [{ clientX: to, clientY: 100 }] }));
      });
    await swipe(300, 100);
    expect(shown()).toBe('https://example.com/three.png');
    await swipe(100, 300);
    await swipe(100, 300);
    expect(shown()).toBe('https://example.com/one.png');
    await act(() => document.querySelector<HTMLButtonElement>('[data-step="next"]')!.click());
    await act(() => document.querySelector<HTMLButtonElement>('.zq-media-close')!.click());
    expect(closed).toEqual([1]);
  });
});

describe('MediaViewer with a PDF', () => {
  let root: Root;
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
  });

  it('toggles full screen with "f", and shows the failed state for a PDF that is not a stored file', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    const pdf: MediaItem = { src: 'https://example.com/a.pdf', name: '', mime: 'application/pdf' };
    await act(async () => root.render(<MediaViewer items={[pdf]} index={0} onClose={() => undefined} />));
    const viewer = document.querySelector('.zq-media-viewer')!;
    expect(viewer.getAttribute('aria-label')).toBe('PDF');
    for (let tries = 0; tries < 100 && !document.querySelector('.zq-pdf-message[data-state="failed"]'); tries += 1) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    }
    expect(document.querySelector('.zq-pdf-message[data-state="failed"]')?.textContent).toBe("Can't open this PDF. Download it to open it in another app.");
    await press('f');
    expect(viewer.getAttribute('data-full')).toBe('true');
    await press('f', { ctrlKey: true });
    expect(viewer.getAttribute('data-full')).toBe('true');
    await press('f');
    expect(viewer.hasAttribute('data-full')).toBe(false);
    // Nothing to edit: the file is not one of the stored attachments and carries no edit action.
    expect([...document.querySelectorAll('.zq-media-bar button')].map((button) => button.textContent)).not.toContain('Edit PDF');
  });
});
