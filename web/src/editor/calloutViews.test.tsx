import { act } from 'react';
import { NodeSelection } from '@tiptap/pm/state';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { mountEditor, unmountEditors } from './editorHarness';
import { KANBAN_SHAPE_KEY } from './slashCommands';

const BOARD = [
  '> [!kanban]+ Board',
  '> > [!column|blue]+ To do',
  '> > - [ ] a',
  '> > - [ ] b',
  '>',
  '> > [!column|yellow]+ Doing',
  '> > - [ ] c',
  '>',
  '> > [!column|green]+ Done',
  '> > - [x] d',
].join('\n');
const LAYOUT = '> [!columns|divider]+\n> > [!col|40]+ left\n>\n> > [!col|60]+ right';

const columnLines = (markdown: string) => markdown.split('\n').filter((line) => line.includes('[!col'));
const click = async (element: Element) => act(async () => void element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));

beforeEach(() => localStorage.removeItem(KANBAN_SHAPE_KEY));
afterEach(unmountEditors);

describe('the board view', () => {
  withSealedTestDatabase();

  it('draws the board as columns with the done column marked, and leaves other callouts plain', async () => {
    const view = await mountEditor(`${BOARD}\n\n> [!tip]+ Plain\n> body`);
    const columns = [...view.host.querySelectorAll('.zq-board-column')];
    expect(columns.map((column) => column.querySelector('[data-type="calloutTitle"]')?.textContent)).toEqual(['To do', 'Doing', 'Done']);
    expect(columns.map((column) => column.classList.contains('zq-board-done'))).toEqual([false, false, true]);
    expect(view.host.querySelector<HTMLElement>('.zq-board > .zq-block-body')!.style.getPropertyValue('--zq-board-columns')).toBe('3');
    const plain = view.host.querySelector('.zq-callout-tip')!;
    expect(plain.querySelector('.zq-block-bar')).toBeNull();
    expect(view.markdown()).toBe(`${BOARD}\n\n> [!tip]+ Plain\n> body`);
  });

  it('the column count adds a preset column before the last and remembers the shape', async () => {
    const view = await mountEditor(BOARD);
    const select = view.host.querySelector<HTMLSelectElement>('.zq-board-count')!;
    expect(select.value).toBe('3');
    select.value = '4';
    await act(async () => void select.dispatchEvent(new Event('change', { bubbles: true })));
    expect(columnLines(view.markdown())).toEqual(['> > [!column|blue]+ To do', '> > [!column|yellow]+ Doing', '> > [!column|yellow]+ ⏳ Doing', '> > [!column|green-done]+ Done']);
    expect(view.host.querySelectorAll('.zq-board-column')).toHaveLength(4);
    expect(JSON.parse(localStorage.getItem(KANBAN_SHAPE_KEY)!)).toMatchObject({ count: 4, colors: ['gray', 'blue', 'yellow', 'green'] });
  });

  it('a column removed from its bar hands its cards to the column before it', async () => {
    const view = await mountEditor(BOARD);
    const middle = view.host.querySelectorAll('.zq-board-column')[1]!;
    await click(middle.querySelector('[aria-label="Remove column"]')!);
    expect(view.markdown()).toBe(BOARD.replace('> > - [ ] b\n>\n> > [!column|yellow]+ Doing\n', '> > - [ ] b\n'));
  });

  it('a column colour chosen from its bar is written with its done mark kept, and remembered for new boards', async () => {
    const view = await mountEditor(BOARD.replace('[!column|green]+ Done', '[!column|green-done]+ Done'));
    const select = view.host.querySelectorAll('.zq-board-column')[2]!.querySelector<HTMLSelectElement>('.zq-board-color')!;
    expect(select.value).toBe('green');
    select.value = 'teal';
    await act(async () => void select.dispatchEvent(new Event('change', { bubbles: true })));
    expect(columnLines(view.markdown())[2]).toBe('> > [!column|teal-done]+ Done');
    expect(JSON.parse(localStorage.getItem(KANBAN_SHAPE_KEY)!)).toMatchObject({ count: 3, colors: ['blue', 'yellow', 'teal'] });
  });

  it('the sync option is written into the board header and remembered for new boards', async () => {
    const view = await mountEditor(BOARD);
    const sync = [...view.host.querySelectorAll<HTMLLabelElement>('.zq-board .zq-block-option')].find((label) => label.textContent === 'Tick cards in the done column')!;
    const input = sync.querySelector('input')!;
    input.checked = false;
    await act(async () => void input.dispatchEvent(new Event('change', { bubbles: true })));
    expect(view.markdown().split('\n')[0]).toBe('> [!kanban|nosync]+ Board');
    expect(JSON.parse(localStorage.getItem(KANBAN_SHAPE_KEY)!)).toMatchObject({ syncDone: false });
  });

  it('Alt+Shift+Right moves the card under the caret to the next column; at the last column nothing moves', async () => {
    const view = await mountEditor(BOARD);
    let at = 0;
    view.editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'taskItem' && node.textContent === 'c') at = pos + 2;
    });
    await act(async () => void view.editor.commands.setTextSelection(at + 1));
    expect(await view.press('ArrowRight', view.editor.view.dom, { altKey: true, shiftKey: true })).toBe(true);
    expect(view.markdown()).toBe(BOARD.replace('> > - [ ] c\n', '').replace('> > - [x] d', '> > - [x] d\n> > - [x] c'));
    expect(view.editor.state.selection.$from.parent.textContent).toBe('c');
    expect(await view.press('ArrowRight', view.editor.view.dom, { altKey: true, shiftKey: true })).toBe(false);
  });

  it('typing "[!kanban] " makes a board with one column, the caret staying in its title', async () => {
    const view = await mountEditor('');
    await view.type('[!kanban] Plan');
    expect(view.markdown()).toBe('> [!kanban]+ Plan\n> > [!column]+');
    expect(view.host.querySelectorAll('.zq-board-column')).toHaveLength(1);
  });

  it('Enter in the board title goes to the first card', async () => {
    const view = await mountEditor(BOARD);
    await act(async () => void view.editor.commands.setTextSelection(3));
    expect(view.editor.state.selection.$from.parent.type.name).toBe('calloutTitle');
    expect(await view.press('Enter')).toBe(true);
    await view.type('x');
    expect(view.markdown()).toBe(BOARD.replace('- [ ] a', '- [ ] xa'));
  });

  it('shows no controls in a read-only note', async () => {
    const view = await mountEditor(BOARD, { readOnly: true });
    expect(view.host.querySelectorAll('.zq-board-column')).toHaveLength(3);
    expect(view.host.querySelectorAll('.zq-block-bar button, .zq-block-bar select')).toHaveLength(0);
  });

  it('controls drawn before the note turned read-only change nothing', async () => {
    const view = await mountEditor(BOARD);
    const remove = view.host.querySelectorAll('.zq-board-column')[1]!.querySelector('[aria-label="Remove column"]')!;
    await act(async () => void view.editor.setEditable(false));
    await click(remove);
    expect(view.markdown()).toBe(BOARD);
  });
});

describe('a column renamed to another kind', () => {
  withSealedTestDatabase();

  // The renamed callout is drawn as a plain one inside its board or layout; drawing it must not be
  // read back as a change of the note, or the editor redraws for ever.
  it.each([
    ['a board column', BOARD, 'column', 'tip', '> > [!tip|blue]+ To do'],
    ['a layout column', LAYOUT, 'col', 'note', '> > [!note|40]+ left'],
  ])('%s becomes a plain callout and the editor stays responsive', async (_name, markdown, from, to, line) => {
    const view = await mountEditor(markdown);
    let pos = -1;
    view.editor.state.doc.descendants((node, at) => {
      if (pos === -1 && node.type.name === 'callout' && node.attrs.keyword === from) pos = at;
    });
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.setNodeAttribute(pos, 'keyword', to)));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(view.markdown().split('\n')).toContain(line);
    expect(view.host.querySelector(`.zq-callout-${to}`)).not.toBeNull();
  });
});

describe('the column layout view', () => {
  withSealedTestDatabase();

  const grid = (host: HTMLElement) => host.querySelector<HTMLElement>('.zq-columns > .zq-block-body')!;

  it('a column keeps its view when its attributes change, and a plain callout named like a column outside a layout stays plain', async () => {
    const view = await mountEditor(`${LAYOUT}\n\n> [!tip]+ plain\n> body`);
    const positionOf = (title: string) => {
      let found = -1;
      view.editor.state.doc.descendants((node, pos) => {
        if (node.type.name === 'callout' && node.firstChild?.textContent === title) found = pos;
      });
      return found;
    };
    const setAttribute = async (title: string, name: string, value: string) =>
      act(async () => void view.editor.view.dispatch(view.editor.state.tr.setNodeAttribute(positionOf(title), name, value)));
    const column = view.host.querySelectorAll('.zq-col')[1]!;
    await setAttribute('right', 'meta', '55');
    expect(view.host.querySelectorAll('.zq-col')[1]).toBe(column);
    const plain = view.host.querySelector('.zq-callout-tip')!;
    await setAttribute('plain', 'keyword', 'col');
    expect(view.host.contains(plain)).toBe(true);
    expect(plain.querySelector('.zq-block-bar')).toBeNull();
  });

  it('lays the columns out by their stored widths, or equally without them', async () => {
    const view = await mountEditor(`${LAYOUT}\n\n> [!columns]+\n> > [!col]+ a\n>\n> > [!col]+ b`);
    const layouts = view.host.querySelectorAll<HTMLElement>('.zq-columns > .zq-block-body');
    expect(layouts[0]!.style.gridTemplateColumns).toBe('minmax(0,40fr) minmax(0,60fr)');
    expect(layouts[1]!.style.gridTemplateColumns).toBe('repeat(2, minmax(0,1fr))');
    expect(view.host.querySelector('.zq-columns')!.getAttribute('data-style')).toBe('divider');
  });

  it('the arrow keys on the border move it by 5 %, written into both columns', async () => {
    const view = await mountEditor(LAYOUT);
    const handle = view.host.querySelector<HTMLElement>('.zq-col-resize')!;
    expect(handle.getAttribute('aria-valuenow')).toBe('40');
    await view.press('ArrowLeft', handle);
    expect(columnLines(view.markdown())).toEqual(['> [!columns|divider]+', '> > [!col|35]+ left', '> > [!col|65]+ right']);
    expect(grid(view.host).style.gridTemplateColumns).toBe('minmax(0,35fr) minmax(0,65fr)');
  });

  it('dragging the border to an equal split stores no widths', async () => {
    const view = await mountEditor(LAYOUT);
    grid(view.host).getBoundingClientRect = () => ({ width: 1000, height: 100, x: 0, y: 0, top: 0, left: 0, right: 1000, bottom: 100, toJSON: () => ({}) });
    const handle = view.host.querySelector<HTMLElement>('.zq-col-resize')!;
    await act(async () => void handle.dispatchEvent(new PointerEvent('pointerdown', { clientX: 400, bubbles: true })));
    await act(async () => void window.dispatchEvent(new PointerEvent('pointerup', { clientX: 500 })));
    expect(view.markdown()).toBe('> [!columns|divider]+\n> > [!col]+ left\n>\n> > [!col]+ right');
  });

  it('adds a column with an equal share, and removing one gives its text and width to its neighbour', async () => {
    const view = await mountEditor(LAYOUT);
    await click(view.host.querySelector('.zq-columns > .zq-block-bar [aria-label="Add column"]')!);
    expect(columnLines(view.markdown())).toEqual(['> [!columns|divider]+', '> > [!col|30]+ left', '> > [!col|45]+ right', '> > [!col|25]+']);
    const second = view.host.querySelectorAll('.zq-col')[1]!;
    await click(second.querySelector('[aria-label="Remove column"]')!);
    expect(view.markdown()).toBe('> [!columns|divider]+\n> > [!col|75]+ left\n> > right\n>\n> > [!col|25]+');
    // Two columns are the least: no remove button is offered then.
    expect(view.host.querySelector('.zq-col [aria-label="Remove column"]')).toBeNull();
  });
});

describe('dragging board cards', () => {
  withSealedTestDatabase();

  const positionOf = (view: { editor: { state: { doc: import('@tiptap/pm/model').Node } } }, text: string) => {
    let at = -1;
    view.editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'taskItem' && node.textContent === text) at = pos;
    });
    return at;
  };

  async function drop(view: Awaited<ReturnType<typeof mountEditor>>, card: string, target: Element): Promise<boolean> {
    const { editor } = view;
    await act(async () => void editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, positionOf(view, card)))));
    const slice = editor.state.selection.content();
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'target', { value: target });
    let handled = false;
    await act(async () => {
      handled = Boolean(editor.view.someProp('handleDrop', (handler) => handler(editor.view, event as DragEvent, slice, true)));
    });
    return handled;
  }

  it('marks the cards of a board draggable, and no other list item', async () => {
    const view = await mountEditor(`${BOARD}\n\n- [ ] outside`);
    const items = [...view.host.querySelectorAll('li')];
    expect(items.filter((item) => item.getAttribute('draggable') === 'true').map((item) => item.lastElementChild?.textContent)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('picking a card up selects the whole card, so the drag carries it', async () => {
    const view = await mountEditor(BOARD);
    const card = [...view.host.querySelectorAll('li[draggable="true"]')].find((item) => item.lastElementChild?.textContent === 'c')!;
    await act(async () => void card.querySelector('p')!.dispatchEvent(new Event('dragstart', { bubbles: true, cancelable: true })));
    const { selection } = view.editor.state;
    expect(selection instanceof NodeSelection && selection.node.type.name === 'taskItem' && selection.node.textContent).toBe('c');
  });

  it('a card dropped on another column moves there, ticked when it enters the done column', async () => {
    const view = await mountEditor(BOARD);
    const columns = view.host.querySelectorAll('.zq-board-column');
    expect(await drop(view, 'b', columns[2]!.querySelector('[data-type="calloutTitle"]')!)).toBe(true);
    expect(view.markdown()).toBe(BOARD.replace('> > - [ ] b\n', '').replace('> > - [x] d', '> > - [x] d\n> > - [x] b'));
    // Dropped within its own column, the card is left to the editor's own drop.
    expect(await drop(view, 'c', view.host.querySelectorAll('.zq-board-column')[1]!)).toBe(false);
  });
});
