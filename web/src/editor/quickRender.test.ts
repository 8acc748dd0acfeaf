import { describe, expect, it } from 'vitest';
import { Editor, getAttributesFromExtensions, getRenderedAttributes, mergeAttributes as editorMergeAttributes, type ExtensionAttribute } from '@tiptap/core';
import { DOMSerializer, type Schema, type Node as ProseNode } from '@tiptap/pm/model';
import { corpus } from '../../../bench/editor/corpus';
import { noteEditorExtensions } from './extensions';
import { createNoteEditor } from './noteEditor';
import { mergeAttributes, renderedAttributes } from './quickRender';

const attribute = (name: string, renderHTML: ((attrs: Record<string, unknown>) => Record<string, unknown> | null) | null, rendered = true): ExtensionAttribute =>
  ({ type: 'thing', name, attribute: { default: null, rendered, renderHTML, parseHTML: null, keepOnSplit: true, isRequired: false } }) as unknown as ExtensionAttribute;

describe('rendered attributes', () => {
  it.each<[string, ExtensionAttribute[], Record<string, unknown>]>([
    ['no attributes', [], {}],
    ['plain values, unrendered ones left out', [attribute('level', null), attribute('hidden', null, false)], { level: 2, hidden: 'x' }],
    ['classes merged without repeats', [attribute('a', () => ({ class: 'one two' })), attribute('b', () => ({ class: 'two three' }))], {}],
    ['styles merged by property', [attribute('a', () => ({ style: 'color: red; width: 5px' })), attribute('b', () => ({ style: 'color: blue' }))], {}],
    ['a falsy value is replaced, a later value wins', [attribute('a', () => ({ title: '', id: 'x' })), attribute('b', () => ({ title: 'T', id: 'y' }))], {}],
    ['renderHTML giving nothing', [attribute('a', () => null), attribute('b', () => ({ 'data-b': 1 }))], {}],
    ['inherited names', [attribute('a', () => ({ toString: 'x', constructor: 'y' }))], {}],
  ])('%s: as the editor merges them', (_name, list, attrs) => {
    const expected = getRenderedAttributes({ attrs, type: { name: 'thing' } } as unknown as ProseNode, list);
    const actual = renderedAttributes(attrs, list);
    expect(actual).toEqual(expected);
    expect(Object.keys(actual)).toEqual(Object.keys(expected));
  });

  it.each<[string, (Record<string, unknown> | null | undefined)[]]>([
    ['nothing', []],
    ['one object, copied', [{ 'data-type': 'x', class: 'a' }]],
    ['missing ones skipped, later values win', [null, { id: 'a', title: '' }, undefined, { id: 'b', title: 'T' }]],
    ['classes and styles combined', [{ class: 'a b', style: 'color: red' }, { class: 'b c', style: 'width: 1px; color: blue' }]],
    ['inherited and odd names', [{ toString: 'x' }, JSON.parse('{"__proto__": {"a": 1}}') as Record<string, unknown>, { constructor: 'y' }]],
  ])('merging %s: as the editor merges them', (_name, objects) => {
    const expected = editorMergeAttributes(...(objects as Record<string, unknown>[]));
    const actual = mergeAttributes(...objects);
    expect(actual).toEqual(expected);
    expect(Object.keys(actual)).toEqual(Object.keys(expected));
    expect(actual).not.toBe(objects[0]);
  });
});

const BODY = [
  corpus(1_000),
  '# Title\n\n3. three\n4. four\n\n- loose\n\n- list',
  '| a | b |\n| --- | :---: |\n| x \\| y | z |',
  '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |',
  '![alt](zq:img/abc "cap"){width=50 align=center}',
  '[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444)',
  'An :icon[star] icon, a [link](https://example.com "Title"), [[Trip#Day 1|day one]] and [[Other]]<!--suggested-->.',
  'Word <span style="color: #e03131">red</span> and <mark style="background-color: rgba(255, 107, 107, 0.35)">hl</mark> ==hl== ||secret|| <sup>up</sup>',
  '```js title="x.js" fold\nconst a = 1;\n```\n\n```map\n{"lat":1}\n```',
  'Text[^1] and $x^2$\n\n$$\ny\n$$\n\n[^1]: First.',
  '> [!columns|frame]+\n> > [!col|40]+\n> > left\n>\n> > [!col|60]+\n> > right',
  '<details><summary>S</summary>\n\nbody\n\n</details>\n\nPress <kbd>K</kbd>',
].join('\n\n');

const html = (schema: Schema, doc: ProseNode): string => {
  const serializer = new DOMSerializer(DOMSerializer.nodesFromSchema(schema), DOMSerializer.marksFromSchema(schema));
  const holder = document.createElement('div');
  holder.appendChild(serializer.serializeFragment(doc.content));
  return holder.innerHTML;
};

describe('the note editor renders', () => {
  it('every node and mark of a varied note as the editor renders them itself', () => {
    const quick = createNoteEditor({ markdown: BODY, editable: false });
    const stock = new Editor({ element: document.createElement('div'), extensions: noteEditorExtensions({}), content: quick.getJSON() });
    try {
      expect(stock.schema.nodes.paragraph!.spec.toDOM).not.toBe(quick.schema.nodes.paragraph!.spec.toDOM);
      const rendered = html(quick.schema, quick.state.doc);
      expect(rendered).toBe(html(stock.schema, stock.state.doc));
      // The attribute list is built once, and is the one the extensions give.
      const kept = quick.extensionManager.attributes;
      expect(quick.extensionManager.attributes).toBe(kept);
      const names = (list: ExtensionAttribute[]) => list.map((item) => `${item.type}.${item.name}`);
      expect(names(kept)).toEqual(names(getAttributesFromExtensions(quick.extensionManager.extensions)));
      for (const marker of ['text-align: center', 'data-keyword="col"', 'data-checked="true"', 'start="3"', 'style="color: #e03131;"', 'data-suggested']) expect(rendered).toContain(marker);
    } finally {
      quick.destroy();
      stock.destroy();
    }
  });

  it('the same page as the editor draws itself, node views and decorations included', () => {
    const quick = createNoteEditor({ markdown: BODY, editable: false });
    const stock = new Editor({ element: document.createElement('div'), extensions: noteEditorExtensions({}), content: quick.getJSON(), editable: false });
    try {
      const page = quick.view.dom.innerHTML;
      expect(page).toBe(stock.view.dom.innerHTML);
      // Node views (task check boxes, tables) and plugin decorations (inline tags) are all there.
      for (const marker of ['type="checkbox"', '<colgroup>', 'zq-inline-tag']) expect(page).toContain(marker);
    } finally {
      quick.destroy();
      stock.destroy();
    }
  });
});
