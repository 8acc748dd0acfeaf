// The attachment area of a vault item as a small editor whose document holds nothing but file
// nodes: they can be selected, moved and deleted with the keyboard or the mouse like any block,
// and files dropped or pasted onto it are stored and attached. Loaded when a vault form shows it,
// so the notes view does not carry the editor for a list that is usually empty.
import { Editor, Node } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { EditorView } from '@tiptap/pm/view';
import { formatFileSize } from '../editor/mediaStore';
import type { ItemFile } from './bodies';

export interface VaultFilesEditorOptions {
  element: HTMLElement;
  files: readonly ItemFile[];
  editable: boolean;
  labels: { editor: string; remove(name: string): string };
  /** The list the document now holds; called only when it differs from the last one. */
  onFiles(files: ItemFile[]): void;
  /** Stores dropped or pasted files and gives their references (the failed ones left out). */
  store(files: readonly File[]): Promise<ItemFile[]>;
  open(file: ItemFile): void;
}

export interface VaultFilesEditor {
  /** Stores the files and attaches those not already attached, after the ones there. */
  attach(files: readonly File[]): Promise<void>;
  destroy(): void;
}

const fileOf = (node: ProseNode): ItemFile => ({
  uuid: String(node.attrs.uuid),
  name: String(node.attrs.name),
  size: Number(node.attrs.size) || 0,
  mime: String(node.attrs.mime),
});

/** The files of the document in order, each reference once. */
export function documentFiles(doc: ProseNode): ItemFile[] {
  const seen = new Set<string>();
  const files: ItemFile[] = [];
  doc.forEach((node) => {
    const file = fileOf(node);
    if (file.uuid === '' || seen.has(file.uuid)) return;
    seen.add(file.uuid);
    files.push(file);
  });
  return files;
}

const FilesDocument = Node.create({ name: 'doc', topNode: true, content: 'vaultFile*' });
// ProseMirror needs a text type even where the document never holds text.
const NoText = Node.create({ name: 'text', group: 'inline' });

function fileNode(labels: VaultFilesEditorOptions['labels'], open: (file: ItemFile) => void) {
  return Node.create({
    name: 'vaultFile',
    group: 'block',
    atom: true,
    selectable: true,
    draggable: true,
    addAttributes() {
      const fromData = (key: string) => ({ default: '', parseHTML: (element: HTMLElement) => element.getAttribute(`data-${key}`) ?? '' });
      return { uuid: fromData('uuid'), name: fromData('name'), size: fromData('size'), mime: fromData('mime') };
    },
    parseHTML() {
      return [{ tag: 'div[data-type="vault-file"][data-uuid]' }];
    },
    renderHTML({ node }) {
      const file = fileOf(node);
      return ['div', { 'data-type': 'vault-file', 'data-uuid': file.uuid, 'data-name': file.name, 'data-size': String(file.size), 'data-mime': file.mime }, file.name];
    },
    addNodeView() {
      return ({ node, editor, getPos }) => {
        const file = fileOf(node);
        const dom = document.createElement('div');
        dom.className = 'zq-vault-file';
        dom.contentEditable = 'false';
        dom.setAttribute('data-file', file.uuid);
        const name = document.createElement('button');
        name.type = 'button';
        name.className = 'zq-vault-file-name';
        name.textContent = file.name;
        name.addEventListener('click', () => open(file));
        const size = document.createElement('span');
        size.className = 'zq-vault-file-size';
        size.textContent = formatFileSize(file.size);
        dom.append(name, size);
        if (editor.isEditable) {
          const remove = document.createElement('button');
          remove.type = 'button';
          remove.className = 'zq-vault-file-remove';
          remove.textContent = '×';
          remove.setAttribute('aria-label', labels.remove(file.name));
          remove.addEventListener('click', () => {
            const position = typeof getPos === 'function' ? getPos() : undefined;
            if (position === undefined) return;
            editor.view.dispatch(editor.state.tr.delete(position, position + node.nodeSize));
          });
          dom.append(remove);
        }
        return { dom, stopEvent: (event) => event.target instanceof HTMLButtonElement, ignoreMutation: () => true };
      };
    },
  });
}

const filesOfEvent = (list: FileList | null | undefined): File[] => Array.from(list ?? []);

export function createVaultFilesEditor(options: VaultFilesEditorOptions): VaultFilesEditor {
  let last = JSON.stringify(options.files);
  let editor: Editor | null = null;

  const append = (view: EditorView, files: readonly ItemFile[]) => {
    const known = new Set(documentFiles(view.state.doc).map((file) => file.uuid));
    const type = view.state.schema.nodes.vaultFile!;
    const nodes = files.filter((file) => !known.has(file.uuid) && (known.add(file.uuid), true)).map((file) => type.create({ ...file, size: String(file.size) }));
    if (nodes.length > 0) view.dispatch(view.state.tr.insert(view.state.doc.content.size, nodes));
  };
  const attach = async (files: readonly File[]) => {
    if (files.length === 0 || !editor || !editor.isEditable) return;
    const stored = await options.store(files);
    if (!editor.isDestroyed) append(editor.view, stored);
  };

  const intake = new Plugin({
    key: new PluginKey('vaultFilesIntake'),
    props: {
      handlePaste: (_view, event) => {
        const files = filesOfEvent(event.clipboardData?.files);
        if (files.length > 0) void attach(files);
        // Pasted text has no place in a list of files; copied file nodes come back through the slice.
        return files.length > 0;
      },
      handleDrop: (_view, event, _slice, moved) => {
        if (moved) return false;
        const files = filesOfEvent((event as DragEvent).dataTransfer?.files);
        if (files.length === 0) return false;
        event.preventDefault();
        void attach(files);
        return true;
      },
    },
  });

  editor = new Editor({
    element: options.element,
    editable: options.editable,
    extensions: [FilesDocument, NoText, fileNode(options.labels, options.open)],
    content: { type: 'doc', content: options.files.map((file) => ({ type: 'vaultFile', attrs: { ...file, size: String(file.size) } })) },
    editorProps: { attributes: { 'aria-label': options.labels.editor, class: 'zq-vault-files-editor' }, handleDOMEvents: {} },
    onUpdate: ({ editor: current }) => {
      const files = documentFiles(current.state.doc);
      const text = JSON.stringify(files);
      if (text === last) return;
      last = text;
      options.onFiles(files);
    },
  });
  editor.registerPlugin(intake);

  return {
    attach,
    destroy: () => editor?.destroy(),
  };
}
