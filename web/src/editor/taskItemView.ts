import type { Node as ProseNode } from '@tiptap/pm/model';
import { TaskItem } from '@tiptap/extension-list';
import { playTaskEffect } from '../checkboxEffects/taskEffects';
import { renderedAttributes } from './quickRender';

// Task items drawn with a check box. A long note holds hundreds of them and every one is built when
// the note opens, so each is cloned from one prepared element instead of being put together and
// styled piece by piece; and a task's attributes are rendered from its own attribute list, not from
// the editor's whole list gathered again on every key typed in the task.

const HIDDEN_LABEL_STYLE = 'position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;border:0';

const templates = new WeakMap<Document, HTMLLIElement>();

function templateFor(document: Document): HTMLLIElement {
  let template = templates.get(document);
  if (!template) {
    template = document.createElement('li');
    const wrapper = document.createElement('label');
    wrapper.contentEditable = 'false';
    const checkbox = document.createElement('input');
    checkbox.type = 'checkbox';
    const label = document.createElement('span');
    label.style.cssText = HIDDEN_LABEL_STYLE;
    wrapper.append(checkbox, label);
    template.append(wrapper, document.createElement('div'));
    templates.set(document, template);
  }
  return template;
}

// One pair of listeners on the editor serves every check box in it, each box finding its task
// through this map; a long note's open would otherwise add two listeners per task. They listen in
// the capture phase, so a press on a box is stopped before the editor's own handling sees it.
const boxChanges = new WeakMap<EventTarget, () => void>();
const listeningRoots = new WeakSet<HTMLElement>();

function listenForBoxes(root: HTMLElement): void {
  if (listeningRoots.has(root)) return;
  listeningRoots.add(root);
  // The box must not take the focus (and the caret) from the text.
  root.addEventListener(
    'mousedown',
    (event) => {
      if (event.target && boxChanges.has(event.target)) event.preventDefault();
    },
    true,
  );
  root.addEventListener(
    'change',
    (event) => {
      if (event.target) boxChanges.get(event.target)?.();
    },
    true,
  );
}

/** How long after the last change of a task its check box's label names the new text. */
export const TASK_LABEL_DELAY_MS = 400;

const checkboxLabel = (node: ProseNode) => `Task item checkbox for ${node.textContent || 'empty task item'}`;

export const NoteTaskItem = TaskItem.extend({
  addNodeView() {
    const options = this.options;
    const type = this.type;
    const own = this.editor.extensionManager.attributes.filter((attribute) => attribute.type === this.name);
    return ({ node, HTMLAttributes, getPos, editor, view }) => {
      const listItem = templateFor(document).cloneNode(true) as HTMLLIElement;
      const wrapper = listItem.firstChild as HTMLLabelElement;
      const checkbox = wrapper.firstChild as HTMLInputElement;
      const label = wrapper.lastChild as HTMLSpanElement;
      const content = listItem.lastChild as HTMLDivElement;
      let labelText = '';
      let shown: ProseNode = node;
      let labelTimer: ReturnType<typeof setTimeout> | null = null;
      const showLabel = () => {
        labelTimer = null;
        const text = options.a11y?.checkboxLabel?.(shown, Boolean(shown.attrs.checked)) || checkboxLabel(shown);
        if (text === labelText) return;
        labelText = text;
        checkbox.setAttribute('aria-label', text);
        label.textContent = text;
      };
      const show = (current: ProseNode, now = false) => {
        shown = current;
        const checked = Boolean(current.attrs.checked);
        const state = String(current.attrs.checked);
        // Writing an attribute, even the same value, costs the page a style pass on every key.
        if (listItem.dataset.checked !== state) listItem.dataset.checked = state;
        if (checkbox.checked !== checked) checkbox.checked = checked;
        // The label names the task's text, so it would change, and the page lay itself out again,
        // on every key typed in the task; it follows once typing pauses.
        if (now) return showLabel();
        if (labelTimer !== null) clearTimeout(labelTimer);
        labelTimer = setTimeout(showLabel, TASK_LABEL_DELAY_MS);
      };

      listenForBoxes(view.dom);
      boxChanges.set(checkbox, () => {
        const { checked } = checkbox;
        if (!editor.isEditable) {
          // A read-only task keeps its state unless the owner takes the tick.
          if (!options.onReadOnlyChecked?.(node, checked)) checkbox.checked = !checked;
          return;
        }
        if (typeof getPos !== 'function') return;
        editor
          .chain()
          .focus(undefined, { scrollIntoView: false })
          .command(({ tr }) => {
            const position = getPos();
            if (typeof position !== 'number') return false;
            tr.setNodeMarkup(position, undefined, { ...tr.doc.nodeAt(position)?.attrs, checked });
            return true;
          })
          .run();
        // The row may be drawn again by the change, so the box is looked up on the next frames.
        if (checked) playTaskEffect(() => (checkbox.isConnected ? checkbox : null), { rowEl: listItem, waitFrames: 2 });
      });

      const staticAttributes = options.HTMLAttributes as Record<string, string>;
      for (const [key, value] of Object.entries(staticAttributes)) listItem.setAttribute(key, value);
      for (const [key, value] of Object.entries(HTMLAttributes)) listItem.setAttribute(key, value as string);
      show(node, true);
      let renderedKeys = new Set(Object.keys(HTMLAttributes));

      return {
        dom: listItem,
        contentDOM: content,
        update: (updated: ProseNode) => {
          if (updated.type !== type) return false;
          show(updated);
          const rendered = renderedAttributes(updated.attrs, own);
          const keys = new Set(Object.keys(rendered));
          const put = (key: string, value: string | null) => {
            if (listItem.getAttribute(key) === value) return;
            if (value === null) listItem.removeAttribute(key);
            else listItem.setAttribute(key, value);
          };
          for (const key of renderedKeys) {
            if (!keys.has(key)) put(key, staticAttributes[key] ?? null);
          }
          for (const [key, value] of Object.entries(rendered)) put(key, value === null || value === undefined ? (staticAttributes[key] ?? null) : String(value));
          renderedKeys = keys;
          return true;
        },
        destroy: () => {
          if (labelTimer !== null) clearTimeout(labelTimer);
        },
      };
    };
  },
});
