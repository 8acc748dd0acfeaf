import { getExtensionField, mergeAttributes as editorMergeAttributes, splitExtensions, type Editor, type ExtensionAttribute, type NodeViewRenderer } from '@tiptap/core';
import type { DOMOutputSpec, Mark as ProseMark, Node as ProseNode } from '@tiptap/pm/model';
import type { NodeViewConstructor } from '@tiptap/pm/view';

// The editor renders every node and mark through its extension's renderHTML, with attributes merged
// by a helper that copies the whole attribute object once per attribute. Opening a long note renders
// tens of thousands of nodes, so that copying showed up as a sizeable share of the open. These
// renderers give the same attributes (same keys, order and merged class and style values) built in
// one object.

type Attributes = Record<string, unknown>;

/** Merges `item` into `merged` as the editor's own attribute merge does, without copying `merged`. */
function mergeInto(merged: Attributes, item: Attributes): void {
  for (const [key, value] of Object.entries(item)) {
    if (key === '__proto__') Object.defineProperty(merged, key, { configurable: true, enumerable: true, value, writable: true });
    else if (!merged[key]) merged[key] = value;
    // Classes and styles combine; the editor's helper knows how.
    else if (key === 'class' || key === 'style') merged[key] = (editorMergeAttributes({ [key]: merged[key] }, { [key]: value }) as Attributes)[key];
    else merged[key] = value;
  }
}

/** What the editor's `mergeAttributes` gives for these objects, built in one object. */
export function mergeAttributes(...objects: (Attributes | null | undefined)[]): Record<string, unknown> {
  const merged: Attributes = {};
  for (const item of objects) if (item) mergeInto(merged, item);
  return merged;
}

/** The HTML attributes of a node or mark, as the editor's own attribute merge gives them. */
export function renderedAttributes(attrs: Attributes, extensionAttributes: readonly ExtensionAttribute[]): Record<string, unknown> {
  const merged: Attributes = {};
  for (const item of extensionAttributes) {
    if (!item.attribute.rendered) continue;
    mergeInto(merged, item.attribute.renderHTML ? (item.attribute.renderHTML(attrs) ?? {}) : { [item.name]: attrs[item.name] });
  }
  return merged;
}

type RenderNode = (props: { node: ProseNode; HTMLAttributes: Record<string, unknown> }) => DOMOutputSpec;
type NodeViews = Record<string, NodeViewConstructor>;
type RenderMark = (props: { mark: ProseMark; HTMLAttributes: Record<string, unknown> }) => DOMOutputSpec;

/**
 * Puts the one-object attribute merge under every node and mark the editor renders from its
 * extensions, and under the attributes handed to every node view. The extensions' attribute list is
 * also kept: the editor would otherwise build it again from every extension each time it is asked,
 * once per node view when the view is created.
 */
export function installQuickRender(editor: Editor): void {
  const attributes = editor.extensionManager.attributes;
  Object.defineProperty(editor.extensionManager, 'attributes', { value: attributes, configurable: true });
  const { nodeExtensions, markExtensions } = splitExtensions(editor.extensionManager.extensions);
  const contextOf = (extension: (typeof nodeExtensions)[number] | (typeof markExtensions)[number]) => ({
    name: extension.name,
    options: extension.options,
    storage: extension.storage,
    editor,
  });
  const own = new Map<string, ExtensionAttribute[]>();
  for (const attribute of attributes) {
    const list = own.get(attribute.type);
    if (list) list.push(attribute);
    else own.set(attribute.type, [attribute]);
  }
  const ownOf = (name: string): readonly ExtensionAttribute[] => own.get(name) ?? [];
  const nodeViews: NodeViews = {};
  for (const extension of nodeExtensions) {
    const type = editor.schema.nodes[extension.name];
    if (!type) continue;
    const list = ownOf(extension.name);
    const renderHTML = getExtensionField<RenderNode>(extension, 'renderHTML', contextOf(extension));
    if (type.spec.toDOM && renderHTML) type.spec.toDOM = (node) => renderHTML({ node, HTMLAttributes: renderedAttributes(node.attrs, list) });
    // The context the editor gives an extension's node view.
    const context = { ...contextOf(extension), storage: editor.extensionStorage[extension.name as keyof typeof editor.extensionStorage], type };
    const render = getExtensionField<(() => NodeViewRenderer | null) | undefined>(extension, 'addNodeView', context)?.();
    if (!render) continue;
    nodeViews[extension.name] = (node, view, getPos, decorations, innerDecorations) =>
      render({ node, view, getPos, decorations, innerDecorations, editor, extension, HTMLAttributes: renderedAttributes(node.attrs, list) });
  }
  Object.defineProperty(editor.extensionManager, 'nodeViews', { value: nodeViews, configurable: true });
  for (const extension of markExtensions) {
    const type = editor.schema.marks[extension.name];
    const renderHTML = getExtensionField<RenderMark>(extension, 'renderHTML', contextOf(extension));
    if (!type?.spec.toDOM || !renderHTML) continue;
    const list = ownOf(extension.name);
    type.spec.toDOM = (mark) => renderHTML({ mark, HTMLAttributes: renderedAttributes(mark.attrs, list) });
  }
}
