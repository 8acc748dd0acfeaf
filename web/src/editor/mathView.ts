import type { NodeViewRenderer, NodeViewRendererProps } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { Selection } from '@tiptap/pm/state';
import { loaded, prepareRender } from '../markdown/lazyModules';
import './editorBlocks.css';

// Formulas are shown rendered; a click (or Enter on a selected formula) swaps in the source for
// editing. KaTeX is loaded on first need through the renderer's loader, and a formula it cannot read
// shows its source marked as an error instead of breaking the note.

export const MATH_EDIT_EVENT = 'zq-math-edit';

let loading: Promise<void> | null = null;
function whenMathLoaded(): Promise<void> {
  loading ??= prepareRender('$').catch(() => undefined);
  return loading;
}

export function mathNodeView(display: boolean): NodeViewRenderer {
  return (props: NodeViewRendererProps) => new MathView(props, display);
}

class MathView {
  readonly dom: HTMLElement;
  private readonly rendered: HTMLElement;
  private field: HTMLInputElement | HTMLTextAreaElement | null = null;
  private node: ProseNode;
  private destroyed = false;

  constructor(
    private readonly props: NodeViewRendererProps,
    private readonly display: boolean,
  ) {
    this.node = props.node;
    const document = props.view.dom.ownerDocument;
    this.dom = document.createElement(display ? 'div' : 'span');
    this.dom.className = display ? 'zq-math zq-math-block' : 'zq-math zq-math-inline';
    this.dom.setAttribute('data-type', props.node.type.name);
    this.rendered = document.createElement(display ? 'div' : 'span');
    this.rendered.className = 'zq-math-rendered';
    this.dom.append(this.rendered);
    this.dom.addEventListener('click', (event) => {
      if (this.field || !props.editor.isEditable) return;
      event.preventDefault();
      this.openSource();
    });
    this.dom.addEventListener(MATH_EDIT_EVENT, () => this.openSource());
    this.render();
    // A formula inserted empty is one the user is about to type.
    if (String(this.node.attrs.latex) === '' && props.editor.isEditable) queueMicrotask(() => this.openSource());
  }

  private render(): void {
    const latex = String(this.node.attrs.latex);
    const math = loaded.math;
    this.rendered.classList.remove('zq-math-error');
    if (!math) {
      this.rendered.textContent = latex;
      if (latex !== '') void whenMathLoaded().then(() => !this.destroyed && loaded.math && this.render());
      return;
    }
    const html = latex === '' ? '' : math(latex, this.display);
    if (html === null) {
      this.rendered.textContent = latex;
      this.rendered.classList.add('zq-math-error');
    } else this.rendered.innerHTML = html;
  }

  private position(): number | null {
    const pos = typeof this.props.getPos === 'function' ? this.props.getPos() : undefined;
    return typeof pos === 'number' ? pos : null;
  }

  openSource(): void {
    if (this.field || this.destroyed || !this.props.editor.isEditable) return;
    const document = this.dom.ownerDocument;
    const field = this.display ? document.createElement('textarea') : document.createElement('input');
    field.className = 'zq-math-source';
    field.value = String(this.node.attrs.latex);
    field.setAttribute('spellcheck', 'false');
    field.addEventListener('keydown', (event) => {
      const key = (event as KeyboardEvent).key;
      const withModifier = (event as KeyboardEvent).ctrlKey || (event as KeyboardEvent).metaKey;
      if (key === 'Escape') {
        event.preventDefault();
        this.closeSource(false);
      } else if (key === 'Enter' && (!this.display || withModifier)) {
        event.preventDefault();
        this.closeSource(true);
      }
    });
    field.addEventListener('blur', () => this.closeSource(true));
    this.field = field;
    this.rendered.hidden = true;
    this.dom.append(field);
    field.focus();
  }

  /** Writes the edited source (or drops a formula left empty) and gives the caret back after it. */
  private closeSource(commit: boolean): void {
    const field = this.field;
    if (!field) return;
    this.field = null;
    field.remove();
    this.rendered.hidden = false;
    const pos = this.position();
    const { view } = this.props.editor;
    if (pos === null || this.destroyed) return;
    const latex = commit ? field.value.replace(/^\s+|\s+$/g, '') : String(this.node.attrs.latex);
    const tr = view.state.tr;
    if (latex === '') tr.delete(pos, pos + this.node.nodeSize);
    else if (latex !== this.node.attrs.latex) tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, latex, ...(this.display && latex.includes('\n') ? { form: 'block' } : {}) });
    const after = tr.mapping.map(pos + this.node.nodeSize);
    tr.setSelection(Selection.near(tr.doc.resolve(Math.min(after, tr.doc.content.size)), 1));
    view.dispatch(tr);
    view.focus();
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (!this.field) this.render();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('ProseMirror-selectednode');
  }

  deselectNode(): void {
    this.dom.classList.remove('ProseMirror-selectednode');
  }

  stopEvent(event: Event): boolean {
    return this.field !== null && event.target === this.field;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.destroyed = true;
  }
}
