import { afterEach, describe, expect, it } from 'vitest';
import { whileDetached } from './detachedMount';
import { createNoteEditor } from './noteEditor';

afterEach(() => document.body.replaceChildren());

function between(): { before: HTMLElement; element: HTMLElement; after: HTMLElement } {
  const [before, element, after] = [document.createElement('p'), document.createElement('div'), document.createElement('p')];
  document.body.append(before, element, after);
  return { before, element, after };
}

describe('building off the page', () => {
  it('builds with the element off the page and puts it back between the same siblings, also when building fails', () => {
    const { before, element, after } = between();
    expect(whileDetached(element, () => element.isConnected)).toBe(false);
    expect(() =>
      whileDetached(element, () => {
        throw new Error('broken');
      }),
    ).toThrow('broken');
    expect([...document.body.children]).toEqual([before, element, after]);
  });

  it('opens a note editor inside its element, which stays in place', () => {
    const { before, element, after } = between();
    const editor = createNoteEditor({ element, markdown: '# Head\n\nText' });
    try {
      expect([...document.body.children]).toEqual([before, element, after]);
      expect(element.contains(editor.view.dom)).toBe(true);
      expect(editor.view.dom.isConnected).toBe(true);
      expect(editor.view.dom.querySelector('h1')?.textContent).toBe('Head');
    } finally {
      editor.destroy();
    }
  });
});
