import { describe, expect, it } from 'vitest';
import { DOMParser as ProseDOMParser, Schema, type Node as ProseNode } from '@tiptap/pm/model';
import { selectorTagName, tagIndexedParser } from './tagIndexedParser';

describe('selector tag names', () => {
  it.each([
    ['p', 'p'],
    ['H2', 'h2'],
    ['div[data-type="callout"]', 'div'],
    ['div[data-type="attachment"][data-filename]', 'div'],
    ['span.zq-spoiler', 'span'],
    ['sup:not([data-type])', 'sup'],
    ['span[data-label="a b"]', 'span'],
    ['[data-type="note"]', null],
    ['.callout', null],
    ['*', null],
    ['li > p', null],
    ['ul p', null],
    ['b, strong', null],
  ])('%s names %s', (selector, tag) => {
    expect(selectorTagName(selector)).toBe(tag);
  });
});

// Rules where the order of tagged and untagged rules, a rule that declines, a mark that lets the
// element go on to a node rule, and a rule bound to its context all decide the result.
const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*', parseDOM: [{ tag: 'p' }] },
    box: {
      group: 'block',
      content: 'paragraph+',
      attrs: { kind: { default: '' } },
      parseDOM: [{ tag: 'div[data-box]', getAttrs: (dom) => (dom.getAttribute('data-box') === 'no' ? false : { kind: dom.getAttribute('data-box') }) }],
    },
    note: { group: 'block', atom: true, attrs: { id: { default: '' } }, parseDOM: [{ tag: '[data-note]', getAttrs: (dom) => ({ id: dom.getAttribute('data-note') }) }] },
    plainBlock: { group: 'block', content: 'inline*', parseDOM: [{ tag: 'div' }] },
    chip: { group: 'inline', inline: true, atom: true, parseDOM: [{ tag: 'span[data-chip]' }] },
    text: { group: 'inline' },
  },
  marks: {
    flag: { parseDOM: [{ tag: 'span[data-flag]', consuming: false }] },
    boxBold: { parseDOM: [{ tag: 'b', context: 'box//' }] },
    strong: { parseDOM: [{ tag: 'b' }, { tag: 'strong' }] },
  },
});

const html = [
  '<div data-box="wide"><p>in <b>box</b></p></div>',
  '<div data-box="no" data-note="n1"></div>',
  '<div data-box="no">plain</div>',
  '<p>a <span data-flag="1" data-chip="c"></span> <b>bold</b> <strong>strong</strong></p>',
  '<div>loose</div>',
].join('');

describe('the tag-indexed parser', () => {
  it('reads the same document as the stock parser where rule order, declining rules, marks and context matter', () => {
    const element = document.createElement('div');
    element.innerHTML = html;
    const stock = ProseDOMParser.fromSchema(schema).parse(element);
    const indexed = tagIndexedParser(schema).parse(element);
    expect(indexed.toJSON()).toEqual(stock.toJSON());
    // The fixture really takes each of those paths.
    expect(indexed.childCount).toBe(5);
    expect(indexed.child(0).type.name).toBe('box');
    expect(indexed.child(0).firstChild!.lastChild!.marks.map((mark) => mark.type.name)).toEqual(['boxBold']);
    expect(indexed.child(1).type.name).toBe('note');
    expect(indexed.child(1).attrs.id).toBe('n1');
    expect(indexed.child(2).type.name).toBe('plainBlock');
    const chip = indexed.child(3).child(1);
    expect(chip.type.name).toBe('chip');
    expect(chip.marks.map((mark) => mark.type.name)).toEqual(['flag']);
    expect(indexed.child(3).child(3).marks.map((mark) => mark.type.name)).toEqual(['strong']);
  });
});

// Code keeps its spaces where ProseMirror drops or joins white space: at the end of a block, inside
// a run, and at the start of the text after it.
const codeSchema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: { group: 'block', content: 'inline*', parseDOM: [{ tag: 'p' }] },
    pre: { group: 'block', content: 'text*', marks: '', code: true, parseDOM: [{ tag: 'pre', preserveWhitespace: 'full' }] },
    text: { group: 'inline' },
  },
  marks: { code: { parseDOM: [{ tag: 'code' }] }, strong: { parseDOM: [{ tag: 'b' }] } },
});

const pieces = (block: ProseNode) => {
  const found: string[] = [];
  block.forEach((child) => found.push(child.marks.some((mark) => mark.type.name === 'code') ? `[${child.text}]` : child.text!));
  return found;
};

describe('code white space', () => {
  it.each([
    ['x <code>a </code> b', ['x ', '[a ]', ' b']],
    ['<code> a</code>  and <code>a  b\t</code>', ['[ a]', ' and ', '[a  b\t]']],
    ['ends in <code>d  </code>  ', ['ends in ', '[d  ]']],
    ['<code> </code>', ['[ ]']],
    ['<code>a\nb\r\nc</code>', ['[a b c]']],
    ['<code><b>a </b></code> b', ['[a ]', ' b']],
    ['\ue000\ue001 <code>a </code>', ['\ue000\ue001 ', '[a ]']],
    ['plain  text   ', ['plain text']],
  ])('%j reads as %j, whole document or slice, through the schema parser', (html, expected) => {
    const parser = tagIndexedParser(codeSchema);
    expect(ProseDOMParser.fromSchema(codeSchema)).toBe(parser);
    const element = document.createElement('div');
    element.innerHTML = `<p>${html}</p><pre><code> kept\n as  is </code></pre>`;
    const before = element.innerHTML;
    const doc = parser.parse(element);
    expect(pieces(doc.child(0))).toEqual(expected);
    expect(doc.child(1).textContent).toBe(' kept\n as  is ');
    expect(pieces(parser.parseSlice(element).content.child(0))).toEqual(expected);
    // The element is left as it was.
    expect(element.innerHTML).toBe(before);
  });
});
