import { Extension, InputRule, Node } from '@tiptap/core';
import { NodeSelection } from '@tiptap/pm/state';
import type { MarkdownIt, StateInline } from 'markdown-it';
import { escapeAttribute, installBlockMath, installOnce } from './markdownIt';
import { BlockMath, nodeMarkdown } from './nodes';
import { MATH_EDIT_EVENT, mathNodeView } from './mathView';

// Inline mathematics '$TEX$' as its own node, and the typing rules that make formulas.

/**
 * The formula that starts at `at` (a "$"), or null when the text there is no mathematics: the opening
 * "$" is not followed by "$" or white space, the closing one is the next unescaped "$" on the line, is
 * not preceded by white space and not followed by a digit, so that '$5 and $6' stays text.
 */
export function inlineMathAt(text: string, at: number, limit: number = text.length): { latex: string; end: number } | null {
  if (text[at] !== '$') return null;
  const first = at + 1 < limit ? text[at + 1] : undefined;
  if (first === undefined || first === '$' || /\s/.test(first)) return null;
  let index = at + 1;
  while (index < limit) {
    const char = text[index];
    if (char === '\n') return null;
    if (char === '\\') {
      index += 2;
      continue;
    }
    if (char === '$') break;
    index += 1;
  }
  if (index >= limit) return null;
  const latex = text.slice(at + 1, index);
  const after = index + 1 < limit ? text[index + 1]! : '';
  if (/\s$/.test(latex) || /\d/.test(after)) return null;
  return { latex, end: index + 1 };
}

function installInlineMath(md: MarkdownIt): void {
  md.inline.ruler.before('emphasis', 'zq_inline_math', (state: StateInline, silent: boolean) => {
    const found = inlineMathAt(state.src, state.pos, state.posMax);
    if (!found) return false;
    if (!silent) state.push('zq_html', '', 0).content = `<span data-type="inlineMath" data-latex="${escapeAttribute(found.latex)}"></span>`;
    state.pos = found.end;
    return true;
  });
}

export const InlineMath = Node.create({
  name: 'inlineMath',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  addAttributes() {
    return { latex: { default: '', parseHTML: (element: HTMLElement) => element.getAttribute('data-latex') ?? '' } };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="inlineMath"]', priority: 200 }];
  },
  renderHTML({ node }) {
    return ['span', { 'data-type': 'inlineMath', 'data-latex': node.attrs.latex, class: 'zq-inlineMath' }, String(node.attrs.latex)];
  },
  renderText({ node }) {
    return `$${String(node.attrs.latex)}$`;
  },
  addNodeView() {
    return mathNodeView(false);
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        // A formula still being typed has no text yet; "$$" would read as the opening of a block.
        const latex = String(node.attrs.latex);
        if (latex !== '') state.write(`$${latex}$`);
      },
      parse: { setup: (md) => installOnce(md, 'inlineMath', installInlineMath) },
    });
  },
  addInputRules() {
    return [
      // '$TEX$' typed in text, checked with the same rule the parser uses (not after another "$").
      new InputRule({
        find: /(?<![$\\])\$([^$\n]+)\$$/,
        handler: ({ state, range, match }) => {
          const $from = state.doc.resolve(range.from);
          if ($from.parent.type.spec.code || $from.marks().some((mark) => mark.type.name === 'code')) return null;
          const found = inlineMathAt(`${match[0]}`, 0);
          if (!found || found.end !== match[0].length) return null;
          state.tr.replaceWith(range.from, range.to, this.type.create({ latex: found.latex }));
        },
      }),
    ];
  },
});

/** '$$TEX$$' or '$$$TEX$$$' typed as the whole line makes a block formula. */
export function blockMathInputRule(): InputRule {
  return new InputRule({
    find: /^(\${2,3})([^$\n]+)\1$/,
    handler: ({ state, range, match }) => {
      const blockMath = state.schema.nodes.blockMath;
      const $from = state.doc.resolve(range.from);
      if (!blockMath || $from.parent.type.name !== 'paragraph' || range.to !== $from.end()) return null;
      const latex = (match[2] ?? '').trim();
      if (latex === '') return null;
      state.tr.replaceWith($from.before(), $from.after(), blockMath.create({ latex, form: 'line' }));
    },
  });
}

/** Block formulas: shown rendered, typed as '$$TEX$$', and a formula being typed is not written yet. */
export const MathBlock = BlockMath.extend({
  addNodeView() {
    return mathNodeView(true);
  },
  addInputRules() {
    return [blockMathInputRule()];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const latex = String(node.attrs.latex);
        if (latex.trim() === '') return;
        state.write(node.attrs.form === 'line' && !latex.includes('\n') ? `$$${latex}$$` : `$$\n${latex}\n$$`);
        state.closeBlock(node);
      },
      parse: { setup: (md) => installOnce(md, 'blockMath', installBlockMath) },
    });
  },
});

/** Enter on a selected formula opens its source. */
export const MathEditing = Extension.create({
  name: 'mathEditing',
  addKeyboardShortcuts() {
    return {
      Enter: () => {
        const { selection } = this.editor.state;
        if (!(selection instanceof NodeSelection) || !['inlineMath', 'blockMath'].includes(selection.node.type.name)) return false;
        const dom = this.editor.view.nodeDOM(selection.from);
        if (!(dom instanceof HTMLElement)) return false;
        dom.dispatchEvent(new CustomEvent(MATH_EDIT_EVENT));
        return true;
      },
    };
  },
});

/**
 * Plain text that would read back as a formula ('\$x\$' in the source is text "$x$") gets its
 * opening "$" escaped, so saving never turns text into mathematics.
 */
export function escapeMathDollars(written: string): string {
  let result = '';
  for (let index = 0; index < written.length; index += 1) {
    const char = written[index]!;
    if (char === '$' && written[index - 1] !== '\\' && written[index - 1] !== '$' && inlineMathAt(written, index)) result += '\\';
    result += char;
  }
  return result;
}
