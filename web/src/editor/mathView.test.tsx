import { act } from 'react';
import { NodeSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { mountEditor, unmountEditors } from './editorHarness';
import { inlineMathAt } from './mathNodes';
import { roundTrip } from './noteEditor';
import { prepareRender } from '../markdown/lazyModules';

afterEach(unmountEditors);

describe('inline formulas in the text', () => {
  it.each([
    ['$x^2$ rest', { latex: 'x^2', end: 5 }],
    ['$a\\$b$', { latex: 'a\\$b', end: 6 }],
    ['$5 and $6', null],
    ['$ x$', null],
    ['$x $', null],
    ['$$x$$', null],
    ['$x\ny$', null],
    ['$unclosed', null],
  ])('%j reads as %j', (text, expected) => {
    expect(inlineMathAt(text, 0)).toEqual(expected);
  });

  it.each(['Costs $5 and $6 today', 'Area $\\pi r^2$ and $$', 'Inline `$x$` code', 'Escaped \\$x$ stays text'])('%j round-trips unchanged', (body) => {
    expect(roundTrip(body)).toBe(body);
  });

  it('writes text that would read as a formula with its dollar escaped', () => {
    expect(roundTrip('Escaped \\$x\\$ text')).toBe('Escaped \\$x$ text');
    expect(roundTrip('Escaped \\$x$ text')).toBe('Escaped \\$x$ text');
  });
});

describe('formulas shown rendered', () => {
  withSealedTestDatabase();

  it('renders inline and block formulas with KaTeX and shows an unreadable one as its source', async () => {
    await prepareRender('$');
    const view = await mountEditor('Area $\\pi r^2$ and $\\frac{1$\n\n$$\\sum_i x_i$$');
    await view.settle();
    const inline = view.host.querySelectorAll('.zq-math-inline');
    expect(inline).toHaveLength(2);
    expect(inline[0]!.querySelector('math')).not.toBeNull();
    expect(inline[0]!.textContent).toContain('π');
    expect(inline[1]!.querySelector('math')).toBeNull();
    expect(inline[1]!.querySelector('.zq-math-error')?.textContent).toBe('\\frac{1');
    expect(view.host.querySelector('.zq-math-block math[display="block"]')).not.toBeNull();
    expect(view.markdown()).toBe('Area $\\pi r^2$ and $\\frac{1$\n\n$$\\sum_i x_i$$');
  });

  it('a click opens the source; Enter writes the edit back, Escape keeps the old formula', async () => {
    const view = await mountEditor('Area $x$ here');
    const formula = view.host.querySelector<HTMLElement>('.zq-math-inline')!;
    await act(async () => void formula.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    const field = view.host.querySelector<HTMLInputElement>('.zq-math-source')!;
    expect(field.value).toBe('x');
    field.value = 'y_1';
    await view.press('Enter', field);
    expect(view.markdown()).toBe('Area $y_1$ here');
    await act(async () => void view.host.querySelector('.zq-math-inline')!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    const again = view.host.querySelector<HTMLInputElement>('.zq-math-source')!;
    again.value = 'changed';
    await view.press('Escape', again);
    expect(view.markdown()).toBe('Area $y_1$ here');
  });

  it('Enter on a selected block formula opens its source; a multi-line source is written in block form', async () => {
    const view = await mountEditor('$$a$$');
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.setSelection(NodeSelection.create(view.editor.state.doc, 0))));
    expect(await view.press('Enter')).toBe(true);
    const field = view.host.querySelector<HTMLTextAreaElement>('textarea.zq-math-source')!;
    field.value = 'a\\\\\nb';
    // A plain Enter is a new line in the source; Ctrl+Enter finishes.
    expect(await view.press('Enter', field)).toBe(false);
    await view.press('Enter', field, { ctrlKey: true });
    expect(view.markdown()).toBe('$$\na\\\\\nb\n$$');
  });

  it('does nothing on click in a read-only note', async () => {
    const view = await mountEditor('Area $x$', { readOnly: true });
    await act(async () => void view.host.querySelector('.zq-math-inline')!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    expect(view.host.querySelector('.zq-math-source')).toBeNull();
  });
});

describe('typing formulas', () => {
  withSealedTestDatabase();

  it.each([
    ['Area $x^2$', 'Area $x^2$', 'inlineMath'],
    ['$$y$$', '$$y$$', 'blockMath'],
    ['$$$z = 1$$$', '$$z = 1$$', 'blockMath'],
    ['Costs $5 and $', 'Costs $5 and $', null],
  ])('typing %j gives %j', async (typed, written, node) => {
    const view = await mountEditor('');
    await view.type(typed);
    expect(view.markdown()).toBe(written);
    let found: string | null = null;
    view.editor.state.doc.descendants((child) => {
      if (child.type.name.endsWith('Math')) found = child.type.name;
    });
    expect(found).toBe(node);
  });
});
