import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote } from '../notes/notesRepo';
import { NoteEditor, type NoteEditorHandle, type NoteEditorProps } from './NoteEditor';
import { createNoteEditing } from './noteEditing';
import { editorMarkdown } from './noteEditor';
import { SLASH_RECENT_KEY } from './slashItems';
import { CODE_LANGUAGE_KEY, infoWithLanguage } from './codeLanguage';


(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
const handle = createRef<NoteEditorHandle>();

async function mount(markdown: string, extra: Partial<NoteEditorProps> = {}) {
  const note = await createNote('Menus', markdown);
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<NoteEditor ref={handle} noteId={note.id} markdown={markdown} editing={createNoteEditing()} {...extra} />));
  for (let tries = 0; !handle.current?.getEditor() && tries < 100; tries += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  const editor = handle.current!.getEditor()!;
  return {
    host,
    editor,
    markdown: () => editorMarkdown(editor),
    /** Types at the caret as the keyboard would (each character its own step). */
    type: async (text: string) => {
      for (const character of text) await act(async () => void editor.view.dispatch(editor.state.tr.insertText(character)));
    },
    press: async (key: string, shiftKey = false) => {
      const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
      await act(async () => void editor.view.dom.dispatchEvent(event));
      return event.defaultPrevented;
    },
    caretAtEnd: async () => act(async () => void editor.commands.focus('end')),
  };
}

const options = (host: HTMLElement, menu: string) => [...host.querySelectorAll(`.${menu} [role="option"]`)].map((option) => option.textContent);
const active = (host: HTMLElement, menu: string) => host.querySelector(`.${menu} [aria-selected="true"]`)?.textContent;

beforeEach(() => localStorage.removeItem(SLASH_RECENT_KEY));
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the slash menu', () => {
  withSealedTestDatabase();

  it('opens on "/", filters by the typed text, and the chosen entry changes the block', async () => {
    const view = await mount('');
    await view.type('/');
    expect(options(view.host, 'zq-slash-menu')).toContain('Heading 1');
    expect(options(view.host, 'zq-slash-menu')).not.toContain('Heading 4');
    await view.type('head');
    const filtered = options(view.host, 'zq-slash-menu');
    expect(filtered.slice(0, 6)).toEqual(['Heading 1', 'Heading 2', 'Heading 3', 'Heading 4', 'Heading 5', 'Heading 6']);
    expect(filtered).not.toContain('Table');
    expect(await view.press('ArrowDown')).toBe(true);
    expect(active(view.host, 'zq-slash-menu')).toBe('Heading 2');
    expect(await view.press('Enter')).toBe(true);
    expect(view.host.querySelector('.zq-slash-menu')).toBeNull();
    await view.type('Intro');
    expect(view.markdown()).toBe('## Intro');
  });

  it('Escape closes it and leaves the typed text; arrows wrap around the list', async () => {
    const view = await mount('');
    await view.type('/');
    expect(await view.press('ArrowUp')).toBe(true);
    expect(active(view.host, 'zq-slash-menu')).toBe(options(view.host, 'zq-slash-menu').at(-1));
    expect(await view.press('Escape')).toBe(true);
    expect(view.host.querySelector('.zq-slash-menu')).toBeNull();
    expect(view.markdown()).toBe('/');
    // Closed, the keys are the editor's again.
    expect(await view.press('ArrowDown')).toBe(false);
  });

  it.each([
    ['a query with two spaces', '/ta  '],
    ['a query with a slash', '/a/'],
    ['a long query nothing matches', '/zzzzzzz'],
  ])('closes for %s', async (_name, typed) => {
    const view = await mount('');
    await view.type(typed);
    expect(view.host.querySelector('.zq-slash-menu')).toBeNull();
  });

  it('chooses with Tab, and the chosen entry leads the next empty menu as recent', async () => {
    const view = await mount('');
    await view.type('/quo');
    expect(active(view.host, 'zq-slash-menu')).toBe('Quote');
    await view.press('Tab');
    await view.type('Cited');
    expect(view.markdown()).toBe('> Cited');
    expect(JSON.parse(localStorage.getItem(SLASH_RECENT_KEY)!)).toEqual(['quote']);
    await view.type(' /');
    expect(view.host.querySelector('.zq-slash-menu .zq-editor-menu-group')?.textContent).toBe('Recent');
    expect(active(view.host, 'zq-slash-menu')).toBe('Quote');
  });

  it('hands a short query nothing matches to the command palette, and closes past six characters', async () => {
    const asked: string[] = [];
    const view = await mount('', { onSlashAsk: (query) => asked.push(query) });
    await view.type('/qqq');
    expect(options(view.host, 'zq-slash-menu')).toEqual(['Ask the command palette: “qqq”']);
    await view.press('Enter');
    expect(asked).toEqual(['qqq']);
    expect(view.markdown()).toBe('');
    await view.type('/qqqqqqq');
    expect(view.host.querySelector('.zq-slash-menu')).toBeNull();
  });

  it('offers only inline entries and the formula inside a table cell', async () => {
    const view = await mount('| a | b |\n| --- | --- |\n| c | d |');
    await act(async () => void view.editor.commands.setTextSelection(4));
    await view.type(' /');
    const offered = options(view.host, 'zq-slash-menu');
    expect(offered).toContain('Formula');
    expect(offered).toContain('Inline code');
    expect(offered).not.toContain('Table');
    expect(offered).not.toContain('Heading 1');
  });
});

describe('note link and tag suggestions', () => {
  withSealedTestDatabase();

  const notes = [
    { id: '1', title: 'Résumé draft' },
    { id: '2', title: 'Trip' },
    { id: '3', title: 'Groceries' },
  ];
  const suggestions = {
    linkableNotes: () => notes,
    noteHeadings: (note: { title: string }) => (note.title === 'Trip' ? ['Day one', 'Day two'] : note.title === 'Groceries' ? ('locked' as const) : []),
    knownTags: () => [
      { tag: 'work', count: 2 },
      { tag: 'home', count: 9 },
      { tag: 'workshop', count: 5 },
    ],
  };

  it('"[[" lists notes, filters with folded matching, and Enter inserts the link', async () => {
    const view = await mount('', { suggestions });
    await view.type('See [[');
    expect(options(view.host, 'zq-link-suggestions')).toEqual(['Résumé draft', 'Trip', 'Groceries']);
    await view.type('resume');
    expect(options(view.host, 'zq-link-suggestions')).toEqual(['Résumé draft']);
    await view.press('Enter');
    expect(view.host.querySelector('.zq-link-suggestions')).toBeNull();
    expect(view.markdown()).toBe('See [[Résumé draft]]');
  });

  it.each([
    ['Trip#two', ['Day twoTrip'], 'See [[Trip#Day two]]'],
    ['Groceries#', ['The headings of this note are locked'], null],
    ['Résumé draft#x', ['This note has no headings'], null],
    ['Trip#zzz', ['No heading matches'], null],
  ])('"[[%s" lists that note\'s headings or says why not', async (query, listed, after) => {
    const view = await mount('', { suggestions });
    await view.type(`See [[${query}`);
    expect(options(view.host, 'zq-link-suggestions')).toEqual(listed);
    await view.press('Enter');
    // An information row cannot be chosen: the typed text stays as it was.
    if (after) expect(view.markdown()).toBe(after);
    else expect(view.editor.state.doc.textContent).toBe(`See [[${query}`);
  });

  it('"#" offers the most used tags, then matches and a new tag; choosing writes the tag and a space', async () => {
    const view = await mount('', { suggestions });
    await view.type('Plan #');
    expect(options(view.host, 'zq-tag-suggestions')).toEqual(['#home', '#workshop', '#work']);
    await view.type('wor');
    expect(options(view.host, 'zq-tag-suggestions')).toEqual(['#workshop', '#work', 'Create tag #wor']);
    await view.press('ArrowDown');
    await view.press('Enter');
    expect(view.markdown()).toBe('Plan #work ');
  });

  it('stays shut for "#" inside a word or a heading, and Escape closes an open list', async () => {
    const view = await mount('# Title', { suggestions });
    await view.caretAtEnd();
    await view.type(' #');
    expect(view.host.querySelector('.zq-tag-suggestions')).toBeNull();
    await act(async () => void view.editor.chain().setParagraph().insertContent('C#').run());
    expect(view.host.querySelector('.zq-tag-suggestions')).toBeNull();
    await view.type(' (#');
    expect(view.host.querySelector('.zq-tag-suggestions')).not.toBeNull();
    expect(await view.press('Escape')).toBe(true);
    expect(view.host.querySelector('.zq-tag-suggestions')).toBeNull();
  });
});

describe('the find and replace panel', () => {
  withSealedTestDatabase();

  const panel = (host: HTMLElement) => ({
    query: host.querySelector<HTMLInputElement>('.zq-find-query'),
    replacement: host.querySelector<HTMLInputElement>('.zq-find-replacement'),
    counter: () => host.querySelector('.zq-find-counter')?.textContent,
    highlighted: () => [...host.querySelectorAll('.zq-search-match')].map((match) => match.textContent),
    activeMatch: () => host.querySelector('.zq-search-active')?.textContent,
  });
  const typeInto = async (input: HTMLInputElement, value: string) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };
  const key = async (target: HTMLElement, keyName: string, shiftKey = false) =>
    act(async () => void target.dispatchEvent(new KeyboardEvent('keydown', { key: keyName, shiftKey, bubbles: true, cancelable: true })));

  it('takes a one-line selection as the query, steps with Enter and Shift+Enter, and closing clears the highlights', async () => {
    const view = await mount('one Fish two fish\n\nred fish');
    await act(async () => void view.editor.commands.setTextSelection({ from: 5, to: 9 }));
    await act(async () => handle.current!.toggleFind());
    const find = panel(view.host);
    expect(find.query!.value).toBe('Fish');
    expect(find.replacement).toBeNull();
    expect(find.counter()).toBe('1/3');
    expect(find.highlighted()).toEqual(['Fish', 'fish', 'fish']);
    await key(find.query!, 'Enter');
    expect(find.counter()).toBe('2/3');
    await key(find.query!, 'Enter', true);
    await key(find.query!, 'Enter', true);
    expect(find.counter()).toBe('3/3');
    await act(async () => (view.host.querySelector('.zq-find-case input') as HTMLInputElement).click());
    expect(find.counter()).toBe('1/1');
    await typeInto(find.query!, 'whale');
    expect(find.counter()).toBe('0/0');
    await key(find.query!, 'Escape');
    expect(view.host.querySelector('.zq-find-panel')).toBeNull();
    expect(find.highlighted()).toEqual([]);
  });

  it('does not take a selection spanning two blocks', async () => {
    const view = await mount('first\n\nsecond');
    await act(async () => void view.editor.commands.setTextSelection({ from: 2, to: 11 }));
    await act(async () => handle.current!.toggleFind());
    expect(panel(view.host).query!.value).toBe('');
    expect(panel(view.host).counter()).toBe('');
  });

  it('Tab moves to the replacement, Enter there replaces the active match, replace-all reports its count and spares chips', async () => {
    const view = await mount('- [ ] a :p[1] a\n\na b a');
    await act(async () => handle.current!.toggleReplace());
    const find = panel(view.host);
    await typeInto(find.query!, 'a');
    expect(find.counter()).toBe('1/4');
    await key(find.query!, 'Tab');
    expect(document.activeElement).toBe(find.replacement);
    await typeInto(find.replacement!, 'z');
    await key(find.replacement!, 'Enter');
    expect(view.markdown()).toBe('- [ ] z :p[1] a\n\na b a');
    expect(find.counter()).toBe('1/3');
    await key(find.replacement!, 'Tab', true);
    expect(document.activeElement).toBe(find.query);
    const replaceAllButton = [...view.host.querySelectorAll('.zq-find-panel button')].find((button) => button.textContent === 'Replace all') as HTMLButtonElement;
    await act(async () => replaceAllButton.click());
    expect(find.counter()).toBe('Replaced 3 matches');
    expect(view.markdown()).toBe('- [ ] z :p[1] z\n\nz b z');
  });
});

describe('the outline panel', () => {
  withSealedTestDatabase();

  /** Opens the outline with the note; answers what its copy buttons put on the clipboard. */
  const showOutlineCopying = (): string[] => {
    const written: string[] = [];
    localStorage.setItem('tessellarium.editor.outlineOpen', '1');
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (text: string) => void written.push(text) } });
    return written;
  };

  it('lists headings and callouts as a tree, collapses a branch and goes to an entry', async () => {
    localStorage.removeItem('tessellarium.editor.outlineOpen');
    const view = await mount('# Top\n\n## Inner\n\n> [!warning]+\n> careful\n\n#\n\n# Second');
    await act(async () => handle.current!.toggleOutline());
    expect(localStorage.getItem('tessellarium.editor.outlineOpen')).toBe('1');
    const labels = () => [...view.host.querySelectorAll('.zq-outline-link')].map((link) => link.textContent);
    expect(labels()).toEqual(['Top', 'Inner', 'Warning', 'Untitled', 'Second']);
    const toggle = view.host.querySelector('.zq-outline-toggle') as HTMLButtonElement;
    await act(async () => toggle.click());
    expect(labels()).toEqual(['Top', 'Untitled', 'Second']);
    const second = [...view.host.querySelectorAll<HTMLButtonElement>('.zq-outline-link')].find((link) => link.textContent === 'Second')!;
    await act(async () => second.click());
    expect(view.editor.state.selection.$from.parent.textContent).toBe('Second');
    expect(view.host.querySelector('.zq-outline-entry.zq-current')?.textContent).toBe('Second');
    await act(async () => void view.editor.commands.insertContentAt(0, { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'New' }] }));
    expect(labels()[0]).toBe('New');
    // An unsaved note has no title to link to.
    expect(view.host.querySelector('.zq-outline-copy')).toBeNull();
  });

  it('copies a note link to a heading, with the bars and brackets of both parts taken out', async () => {
    const written = showOutlineCopying();
    const view = await mount('## Costs [draft]', { noteTitle: 'Plans | 2026' });
    const copy = view.host.querySelector<HTMLButtonElement>('.zq-outline-copy')!;
    await act(async () => copy.click());
    await act(async () => document.querySelector<HTMLButtonElement>('.zq-menu [role="menuitem"]')!.click());
    expect(written).toEqual(['[[Plans 2026#Costs draft]]']);
    expect(copy.hasAttribute('data-copied')).toBe(true);
  });

  describe('for a note whose id is a UUID', () => {
    let copied: string[] = [];
    beforeEach(() => {
      copied = showOutlineCopying();
    });
    const buttonsOf = (host: HTMLElement, label: string) =>
      [...host.querySelectorAll<HTMLElement>('.zq-outline-entry')]
        .filter((entry) => entry.querySelector('.zq-outline-link')?.textContent === label)
        .map((entry) => entry.querySelector<HTMLButtonElement>('.zq-outline-copy')!);
    const menuOptions = () => [...document.querySelectorAll('.zq-menu [role="menuitem"]')].map((item) => item.textContent);
    const keyOnFocus = async (key: string) => act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));

    it("offers the note link and the program's link to a heading; the repeated heading's link leads to it", async () => {
      const view = await mount('# Intro\n\ntext\n\n## Plan [a]\n\n# Intro\n\nmore', { noteTitle: 'Trip' });
      const second = buttonsOf(view.host, 'Intro')[1]!;
      expect(second.getAttribute('aria-haspopup')).toBe('menu');
      await act(async () => second.click());
      expect(second.getAttribute('aria-expanded')).toBe('true');
      expect(menuOptions()).toEqual(['Copy note link', 'Copy app link']);
      // The keyboard works the menu: the first entry has focus, arrows move, Enter chooses.
      expect(document.activeElement?.textContent).toBe('Copy note link');
      await keyOnFocus('ArrowDown');
      await keyOnFocus('Enter');
      await act(async () => undefined);
      const noteId = (view.host.querySelector('[data-note-id]') as HTMLElement).dataset.noteId!;
      expect(copied).toHaveLength(1);
      const match = new RegExp(`^tessellarium://note/${noteId}/(h-[0-9a-f]{8}-2)$`).exec(copied[0]!);
      expect(match, copied[0]).not.toBeNull();
      expect(document.querySelector('.zq-menu')).toBeNull();
      expect(document.activeElement).toBe(second);
      expect(second.hasAttribute('data-copied')).toBe(true);
      // The anchor is the one the editor answers with the second "Intro", not the first.
      await act(async () => void view.editor.commands.setTextSelection(1));
      expect(handle.current!.scrollToHeading(match![1]!)).toBe(true);
      expect(view.editor.state.selection.$from.parent.textContent).toBe('Intro');
      expect(view.editor.state.selection.from).toBeGreaterThan(view.editor.state.doc.content.size / 2);

      const plan = buttonsOf(view.host, 'Plan [a]')[0]!;
      await act(async () => plan.click());
      await act(async () => (document.querySelector('.zq-menu [role="menuitem"]') as HTMLButtonElement).click());
      expect(copied[1]).toBe('[[Trip#Plan a]]');
      await act(async () => plan.click());
      await act(async () => (document.querySelectorAll<HTMLButtonElement>('.zq-menu [role="menuitem"]')[1]!).click());
      expect(copied[2]).toMatch(new RegExp(`^tessellarium://note/${noteId}/h-[0-9a-f]{8}$`));
      expect(handle.current!.scrollToHeading(copied[2]!.split('/').at(-1)!)).toBe(true);
      expect(view.editor.state.selection.$from.parent.textContent).toBe('Plan [a]');
    });

    it('Escape closes the menu without copying and gives the focus back to the button', async () => {
      const view = await mount('## Costs', { noteTitle: 'Plans' });
      const button = buttonsOf(view.host, 'Costs')[0]!;
      await act(async () => button.click());
      expect(menuOptions()).toHaveLength(2);
      await keyOnFocus('Escape');
      expect(document.querySelector('.zq-menu')).toBeNull();
      expect(document.activeElement).toBe(button);
      expect(button.getAttribute('aria-expanded')).toBe('false');
      expect(copied).toEqual([]);
      expect(button.hasAttribute('data-copied')).toBe(false);
    });

    it('a press on the open menu\'s button closes it, and the click that follows does not open it again', async () => {
      const view = await mount('## Costs', { noteTitle: 'Plans' });
      const button = buttonsOf(view.host, 'Costs')[0]!;
      await act(async () => button.click());
      await act(async () => void button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
      await act(async () => button.click());
      expect(document.querySelector('.zq-menu')).toBeNull();
      await act(async () => button.click());
      expect(menuOptions()).toHaveLength(2);
      // Pressed and dragged away, no click: the next press and click open it again.
      const press = async () => act(async () => void button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
      await press();
      expect(document.querySelector('.zq-menu')).toBeNull();
      await press();
      await act(async () => button.click());
      expect(menuOptions()).toHaveLength(2);
    });

    it('a callout has no stable place, so its button copies the note link at once', async () => {
      const view = await mount('## Costs\n\n> [!tip] Saving\n> less', { noteTitle: 'Plans' });
      const callout = buttonsOf(view.host, 'Saving')[0]!;
      expect(callout.hasAttribute('aria-haspopup')).toBe(false);
      await act(async () => callout.click());
      expect(document.querySelector('.zq-menu')).toBeNull();
      expect(copied).toEqual(['[[Plans#Saving]]']);
      expect(callout.hasAttribute('data-copied')).toBe(true);
    });
  });

  it('for a note whose id is no UUID, keeps the single button that copies the note link', async () => {
    const written = showOutlineCopying();
    const view = await mount('## Costs', { noteId: 'local-7', noteTitle: 'Plans' });
    const copy = view.host.querySelector<HTMLButtonElement>('.zq-outline-copy')!;
    expect(copy.hasAttribute('aria-haspopup')).toBe(false);
    await act(async () => copy.click());
    expect(document.querySelector('.zq-menu')).toBeNull();
    expect(written).toEqual(['[[Plans#Costs]]']);
    expect(copy.hasAttribute('data-copied')).toBe(true);
  });

  it("writes an upper-case note id lower-case in the program's link, with the anchor the editor finds", async () => {
    const written = showOutlineCopying();
    await mount('## Costs', { noteId: 'ABCDEF01-2345-6789-ABCD-EF0123456789', noteTitle: 'Plans' });
    await act(async () => document.querySelector<HTMLButtonElement>('.zq-outline-copy')!.click());
    await act(async () => document.querySelectorAll<HTMLButtonElement>('.zq-menu [role="menuitem"]')[1]!.click());
    const prefix = 'tessellarium://note/abcdef01-2345-6789-abcd-ef0123456789/';
    expect(written).toHaveLength(1);
    expect(written[0]!.startsWith(prefix)).toBe(true);
    expect(handle.current!.scrollToHeading(written[0]!.slice(prefix.length))).toBe(true);
  });
});

describe('the code block language menu', () => {
  withSealedTestDatabase();

  it.each([
    ['', 'python', 'python'],
    ['js title="a  b.js" fold', 'python', 'python title="a  b.js" fold'],
    ['fold', 'rust', 'rust fold'],
    ['python', 'plaintext', ''],
    ['python fold', 'plaintext', 'plaintext fold'],
  ])('info %j with %s becomes %j', (info, language, expected) => {
    expect(infoWithLanguage(info, language)).toBe(expected);
  });

  it('shows the language of the block under the caret, filters, and Enter sets the fence and the remembered choice', async () => {
    localStorage.removeItem(CODE_LANGUAGE_KEY);
    const view = await mount('Text\n\n```\nprint(1)\n```');
    expect(view.host.querySelector('.zq-code-language')).toBeNull();
    await act(async () => void view.editor.commands.setTextSelection(8));
    const button = view.host.querySelector<HTMLButtonElement>('.zq-code-language-button')!;
    expect(button.textContent).toBe('Plain text');
    await act(async () => button.click());
    const filter = view.host.querySelector<HTMLInputElement>('.zq-code-language-filter')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(filter, 'pyth');
      filter.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(options(view.host, 'zq-code-language-list')[0]).toBe('python');
    await act(async () => void filter.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })));
    expect(view.host.querySelector('.zq-code-language-popup')).toBeNull();
    expect(view.markdown()).toBe('Text\n\n```python\nprint(1)\n```');
    expect(localStorage.getItem(CODE_LANGUAGE_KEY)).toBe('python');
    expect(view.host.querySelector('.zq-code-language-button')!.textContent).toBe('python');
  });

  it('reads where the block stands when the caret enters another block or the language changes, not for each key typed in it', async () => {
    const view = await mount('```\nfirst\n```\n\nText\n\n```go\nsecond\n```');
    await act(async () => void view.editor.commands.setTextSelection(12));
    expect(view.host.querySelector('.zq-code-language')).toBeNull();
    const reads = vi.spyOn(HTMLElement.prototype, 'offsetTop', 'get');
    await act(async () => void view.editor.commands.setTextSelection(3));
    expect(reads).toHaveBeenCalledTimes(1);
    await view.type('abc');
    await act(async () => void view.editor.commands.setTextSelection(5));
    // The host drawing again (here for the outline) does not draw the button again either.
    const outlineShown = () => view.host.querySelector('.zq-outline-panel') !== null;
    const outlineBefore = outlineShown();
    await act(async () => handle.current!.toggleOutline());
    expect(outlineShown()).toBe(!outlineBefore);
    expect(reads).toHaveBeenCalledTimes(1);
    expect(view.markdown()).toContain('fiabcrst');
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.setNodeMarkup(0, undefined, { ...view.editor.state.doc.child(0).attrs, language: 'rust' })));
    expect(view.host.querySelector('.zq-code-language-button')!.textContent).toBe('rust');
    await act(async () => void view.editor.commands.setTextSelection(view.editor.state.doc.content.size - 3));
    expect(view.host.querySelector('.zq-code-language-button')!.textContent).toBe('go');
    expect(reads).toHaveBeenCalledTimes(3);
    reads.mockRestore();
  });

  it('Escape closes the list without a change, and a code block from the slash menu starts in the last language', async () => {
    localStorage.setItem(CODE_LANGUAGE_KEY, 'rust');
    const view = await mount('```go\nx\n```\n\nEnd');
    await act(async () => void view.editor.commands.setTextSelection(2));
    await act(async () => view.host.querySelector<HTMLButtonElement>('.zq-code-language-button')!.click());
    const filter = view.host.querySelector<HTMLInputElement>('.zq-code-language-filter')!;
    await act(async () => void filter.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })));
    expect(view.host.querySelector('.zq-code-language-popup')).toBeNull();
    expect(view.markdown()).toBe('```go\nx\n```\n\nEnd');
    await view.caretAtEnd();
    await act(async () => void view.editor.commands.splitBlock());
    await view.type('/code');
    await view.press('Enter');
    await view.type('fn main() {}');
    expect(view.markdown()).toBe('```go\nx\n```\n\nEnd\n\n```rust\nfn main() {}\n```');
  });
});

describe('the outline panel while typing', () => {
  withSealedTestDatabase();

  it('keeps its entries while only their places move, and still goes to the right one', async () => {
    localStorage.setItem('tessellarium.editor.outlineOpen', '1');
    const view = await mount('Intro\n\n# One\n\ntext\n\n# Two');
    const links = () => [...view.host.querySelectorAll<HTMLButtonElement>('.zq-outline-link')];
    const drawn = links()[1]!;
    await act(async () => void view.editor.commands.insertContentAt(1, 'Some longer introduction. '));
    expect(links()[1]).toBe(drawn);
    await act(async () => drawn.click());
    expect(view.editor.state.selection.$from.parent.textContent).toBe('Two');
    await act(async () => void view.editor.commands.insertContentAt(1, '# Zero\n\n'));
    expect(links().map((link) => link.textContent)).toEqual(['Zero', 'One', 'Two']);
  });
});
