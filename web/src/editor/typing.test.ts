import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown, roundTrip } from './noteEditor';
import { noteLinkSuggestions, suggestionTarget, symbolAllowed } from './typing';
import { closedSlash, type SlashState } from './slashMenu';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

/** Types like the keyboard does: each character goes through the editor's text input handling. */
function type(target: Editor, text: string): void {
  for (const character of text) {
    const { view } = target;
    const { from, to } = view.state.selection;
    const handled = view.someProp('handleTextInput', (handler) => handler(view, from, to, character, () => view.state.tr.insertText(character, from, to)));
    if (!handled) view.dispatch(view.state.tr.insertText(character, from, to));
  }
}

function open(markdown: string, options: { typedSymbols?: boolean } = {}): Editor {
  editor = createNoteEditor({ markdown, typedSymbols: () => options.typedSymbols ?? false });
  editor.commands.focus('end');
  return editor;
}

describe('typing', () => {
  it.each([
    ['- [ ] call ', 'p2 ', '- [ ] call :p[2]'],
    ['- [ ] call ', '!high ', '- [ ] call :p[1]'],
    ['plain ', 'p2 ', 'plain p2'],
  ])('in %j typing %j gives %j', (start, typed, expected) => {
    const target = open(start.trimEnd());
    type(target, ` ${typed}`.replace(/^ {2}/, ' '));
    expect(editorMarkdown(target).trimEnd()).toBe(expected);
  });

  it('makes a ticked task of "[x] " on an empty line', () => {
    const target = open('');
    type(target, '[x] done');
    expect(editorMarkdown(target)).toBe('- [x] done');
  });

  it('turns a fully typed note link into a link, but not after "!"', () => {
    const target = open('See');
    type(target, ' [[Trip|the trip]] and ![[Pic]]');
    expect(editorMarkdown(target)).toBe('See [[Trip|the trip]] and !\\[\\[Pic\\]\\]');
  });

  it('replaces arrows when the setting is on, except in inline code and URLs', () => {
    const target = open('a', { typedSymbols: true });
    type(target, ' -> b');
    expect(editorMarkdown(target)).toBe('a → b');
    expect(symbolAllowed('x `code ')).toBe(false);
    expect(symbolAllowed('see https://x.y/a-')).toBe(false);
    target.destroy();
    const off = open('a');
    type(off, ' ->');
    expect(editorMarkdown(off)).toBe('a ->');
  });
});

describe('note link suggestions', () => {
  const notes = ['Trip', 'Trip planning', 'Old trip', 'Recipes'].map((title, index) => ({ id: String(index), title }));
  const headings = (note: { title: string }) => (note.title === 'Recipes' ? ['Soup', 'Bread'] : note.title === 'Old trip' ? 'locked' : []) as string[] | 'locked';

  it.each([
    ['', ['Trip', 'Trip planning', 'Old trip', 'Recipes']],
    ['trip', ['Trip', 'Trip planning', 'Old trip']],
    ['recipes#', ['Recipes#Soup', 'Recipes#Bread']],
    ['Recipes#br', ['Recipes#Bread']],
  ])('%j offers %j', (query, expected) => {
    expect(noteLinkSuggestions(query, notes, headings).map(suggestionTarget)).toEqual(expected);
  });

  it.each([
    ['Old trip#x', 'locked'],
    ['Trip#x', 'none'],
    ['Recipes#cake', 'noMatch'],
  ])('%j shows one information row (%s)', (query, reason) => {
    expect(noteLinkSuggestions(query, notes, headings)).toEqual([{ kind: 'info', reason }]);
  });
});

describe('callouts typed by their header', () => {
  it.each([
    ['[!warning] Careful', '> [!warning]+ Careful'],
    ['[!hint]- Tip', '> [!hint]- Tip'],
    ['[!columns] ', '> [!columns]+\n> > [!col]+\n> > &nbsp;\n>\n> > [!col]+\n> > &nbsp;'],
    ['[!col] x', '\\[!col\\] x'],
  ])('%j gives %j', (typed, expected) => {
    const target = open('');
    type(target, typed);
    expect(editorMarkdown(target)).toBe(expected);
  });
});

describe('inline tag decorations', () => {
  const tagsShown = (target: Editor) => Array.from(target.view.dom.querySelectorAll('.zq-inline-tag')).map((element) => element.textContent);

  it('marks tags in text but not in headings or code, and follows edits', () => {
    const target = open('# #heading\n\nIdea #one and `#code` (#two)\n\nlast');
    expect(tagsShown(target)).toEqual(['#one', '#two']);
    type(target, ' #three ');
    expect(tagsShown(target)).toEqual(['#one', '#two', '#three']);
  });
});

describe('slash menu trigger', () => {
  function openWithSlash(markdown: string) {
    const states: SlashState[] = [];
    editor = createNoteEditor({ markdown, onSlash: (state) => states.push(state) });
    editor.commands.focus('end');
    return { target: editor, last: () => states[states.length - 1] ?? closedSlash };
  }

  it.each([
    ['', '/h2', 'h2'],
    ['Some text', ' /call', 'call'],
    ['', 'word/h', null],
    ['', '[[Note /x', null],
    ['', '/ two', null],
    ['', '/a/b', null],
  ])('in %j typing %j opens the menu with %j', (start, typed, query) => {
    const { target, last } = openWithSlash(start);
    type(target, typed);
    expect(last().active ? last().query : null).toBe(query);
  });

  it('removes the typed query when an entry is chosen, and Escape closes the menu', () => {
    const { target, last } = openWithSlash('Text');
    type(target, ' /h2');
    expect(target.commands.removeSlashQuery()).toBe(true);
    // The space typed before "/" is the user's own text.
    expect(editorMarkdown(target)).toBe('Text ');
    type(target, '/x');
    expect(last().active).toBe(true);
    target.commands.closeSlashMenu();
    expect(last().active).toBe(false);
  });
});

describe('footnotes typed in the text', () => {
  it('adds a reference and, only for a new label, a definition at the end', () => {
    const target = open('Claim\n\n[^a]: Known source');
    target.commands.focus(1 + 'Claim'.length);
    type(target, '[^a]');
    expect(editorMarkdown(target)).toBe('Claim[^a]\n\n[^a]: Known source');
    type(target, ' more[^b]');
    expect(editorMarkdown(target)).toBe('Claim[^a] more[^b]\n\n[^a]: Known source\n\n[^b]: &nbsp;');
    expect(roundTrip(editorMarkdown(target))).toBe(editorMarkdown(target));
  });

  it('leaves "[^x]" after a space as text', () => {
    const target = open('Claim');
    type(target, ' [^x]');
    expect(editorMarkdown(target)).toBe('Claim \\[^x\\]');
  });
});

describe('keys in a callout title', () => {
  const press = (target: Editor, key: string) =>
    target.view.someProp('handleKeyDown', (handler) => handler(target.view, new KeyboardEvent('keydown', { key })));

  it('moves into the body on Enter', () => {
    const target = open('');
    type(target, '[!note] Title');
    press(target, 'Enter');
    type(target, 'body');
    expect(editorMarkdown(target)).toBe('> [!note]+ Title\n> body');
  });

  it('unwraps a callout on Backspace in its empty title, but not a board', () => {
    const target = open('');
    type(target, '[!note] ');
    press(target, 'Backspace');
    type(target, 'plain');
    expect(editorMarkdown(target)).toBe('plain');
    target.destroy();
    const board = open('> [!kanban]+\n> - [ ] card');
    board.commands.setTextSelection(2);
    press(board, 'Backspace');
    expect(editorMarkdown(board)).toBe('> [!kanban]+\n> - [ ] card');
  });
});
