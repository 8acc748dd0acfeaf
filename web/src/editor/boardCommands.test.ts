import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import {
  addBoardColumn,
  editBoard,
  moveBoardCard,
  moveBoardColumn,
  removeBoardColumn,
  setBoardColumnCount,
  setBoardOptions,
  setColumnIcon,
  setDoneColumn,
  unwrapBoard,
} from './boardCommands';

const BOARD = [
  '> [!kanban]+ Board',
  '> > [!column|blue]+ 📝 To do',
  '> > - [ ] a',
  '> > - [ ] b',
  '>',
  '> > [!column|yellow]+ Doing',
  '> > - [ ] c',
  '>',
  '> > [!column|green]+ Done',
  '> > - [x] d',
].join('\n');

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(markdown: string): Editor {
  editor = createNoteEditor({ markdown });
  return editor;
}

/** The board's lines that name columns, and the cards of each. */
function shape(markdown: string): string[] {
  return markdown.split('\n').filter((line) => /\[!column|- \[/.test(line)).map((line) => line.replace(/^> > /, ''));
}

function run(target: Editor, edit: Parameters<typeof editBoard>[2]): boolean {
  return editBoard(target.state, 0, edit, (tr) => target.view.dispatch(tr));
}

describe('board operations', () => {
  it.each([
    ['a card moved into the done column is ticked', moveBoardCard(0, 1, 2), ['[!column|blue]+ 📝 To do', '- [ ] a', '[!column|yellow]+ Doing', '- [ ] c', '[!column|green]+ Done', '- [x] d', '- [x] b']],
    ['a card moved out of the done column is unticked', moveBoardCard(2, 0, 1), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '- [ ] d', '[!column|green]+ Done']],
    ['a removed column hands its cards to the column before it', removeBoardColumn(1), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '- [ ] c', '[!column|green]+ Done', '- [x] d']],
    ['removing the first column hands its cards to the second', removeBoardColumn(0), ['[!column|yellow]+ Doing', '- [ ] c', '- [ ] a', '- [ ] b', '[!column|green]+ Done', '- [x] d']],
    ['moving a column marks the last one as done first', moveBoardColumn(0, 1), ['[!column|yellow]+ Doing', '- [ ] c', '[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|green-done]+ Done', '- [x] d']],
    ['a new column goes last with one empty card', addBoardColumn({ title: 'Later', color: 'pink' }), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '[!column|green-done]+ Done', '- [x] d', '[!column|pink]+ Later', '- [ ] &nbsp;']],
    ['the column count adds preset columns before the last one', setBoardColumnCount(4, [{ title: '', color: 'gray' }, { title: '', color: 'gray' }, { title: 'Review', color: 'purple' }, { title: '', color: 'gray' }]), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '[!column|purple]+ Review', '- [ ] &nbsp;', '[!column|green-done]+ Done', '- [x] d']],
    ['a smaller count removes columns from the end, keeping their cards', setBoardColumnCount(2, []), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '- [x] d']],
    ['an emoji icon is replaced by an inline icon', setColumnIcon(0, ':icon[star]'), ['[!column|blue]+ :icon[star] To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '[!column|green]+ Done', '- [x] d']],
    ['an icon is added in front of a title without one', setColumnIcon(1, '🚧'), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow]+ 🚧 Doing', '- [ ] c', '[!column|green]+ Done', '- [x] d']],
    ['the done mark moves to the chosen column', setDoneColumn(1), ['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b', '[!column|yellow-done]+ Doing', '- [ ] c', '[!column|green]+ Done', '- [x] d']],
  ])('%s', (_name, edit, expected) => {
    const target = open(BOARD);
    expect(run(target, edit)).toBe(true);
    expect(shape(editorMarkdown(target))).toEqual(expected);
  });

  it.each([
    ['a seventh column', (board: string) => board.replace('> > [!column|green]+ Done', '> > [!column]+ 4\n>\n> > [!column]+ 5\n>\n> > [!column]+ 6\n>\n> > [!column|green]+ Done'), addBoardColumn({ title: 'x', color: null })],
    ['going below two columns', (board: string) => board.split('\n>\n').slice(0, 2).join('\n>\n'), removeBoardColumn(0)],
    ['a count outside 2 to 6', (board: string) => board, setBoardColumnCount(7, [])],
    ['moving the last column further right', (board: string) => board, moveBoardColumn(2, 1)],
  ])('refuses %s and leaves the text alone', (_name, build, edit) => {
    const body = build(BOARD);
    const target = open(body);
    expect(run(target, edit)).toBe(false);
    expect(editorMarkdown(target)).toBe(body);
  });

  it('writes the board options as check and nosync', () => {
    const target = open(BOARD);
    run(target, setBoardOptions({ checkboxes: true, syncDone: false }));
    expect(editorMarkdown(target).split('\n')[0]).toBe('> [!kanban|check-nosync]+ Board');
    run(target, setBoardOptions({ checkboxes: false, syncDone: true }));
    expect(editorMarkdown(target).split('\n')[0]).toBe('> [!kanban]+ Board');
  });

  it('removing the board leaves its title, then each column title and its content', () => {
    const target = open(`${BOARD}\n\nafter`);
    expect(unwrapBoard(target.state, 0, (tr) => target.view.dispatch(tr))).toBe(true);
    expect(editorMarkdown(target)).toBe('Board\n\n📝 To do\n\n- [ ] a\n- [ ] b\n\nDoing\n\n- [ ] c\n\nDone\n\n- [x] d\n\nafter');
  });
});

describe('boards kept in shape while editing', () => {
  function tick(target: Editor, text: string, checked: boolean) {
    let at = -1;
    target.state.doc.descendants((node, pos) => {
      if (node.type.name === 'taskItem' && node.textContent === text) at = pos;
    });
    target.view.dispatch(target.state.tr.setNodeMarkup(at, undefined, { checked }));
  }

  it('ticking a card moves it to the done column, unticking moves it to the first', () => {
    const target = open(BOARD);
    tick(target, 'a', true);
    expect(shape(editorMarkdown(target))).toEqual(['[!column|blue]+ 📝 To do', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '[!column|green]+ Done', '- [x] d', '- [x] a']);
    tick(target, 'd', false);
    expect(shape(editorMarkdown(target))).toEqual(['[!column|blue]+ 📝 To do', '- [ ] b', '- [ ] d', '[!column|yellow]+ Doing', '- [ ] c', '[!column|green]+ Done', '- [x] a']);
  });

  it('unticking in a done column that comes first moves the card to the second column', () => {
    const target = open(BOARD.replace('[!column|blue]+ 📝 To do', '[!column|blue-done]+ 📝 To do').replace('- [ ] a', '- [x] a'));
    tick(target, 'a', false);
    expect(shape(editorMarkdown(target)).slice(0, 5)).toEqual(['[!column|blue-done]+ 📝 To do', '- [ ] b', '[!column|yellow]+ Doing', '- [ ] c', '- [ ] a']);
  });

  it('a board that does not sync leaves ticked cards where they are', () => {
    const body = BOARD.replace('[!kanban]+', '[!kanban|nosync]+');
    const target = open(body);
    tick(target, 'a', true);
    expect(editorMarkdown(target)).toBe(body.replace('- [ ] a', '- [x] a'));
  });

  it('content typed into the board outside its columns goes into the first column', () => {
    const target = open(BOARD);
    const titleEnd = target.state.doc.firstChild!.firstChild!.nodeSize + 1;
    target.view.dispatch(target.state.tr.insert(titleEnd, target.schema.nodes.paragraph!.create(null, target.schema.text('stray'))));
    expect(shape(editorMarkdown(target)).slice(0, 3)).toEqual(['[!column|blue]+ 📝 To do', '- [ ] a', '- [ ] b']);
    expect(editorMarkdown(target)).toContain('> > - [ ] b\n> >\n> > stray\n');
  });
});
