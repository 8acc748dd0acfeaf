import { Extension, type Editor } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Fragment, Slice, type Node as ProseNode } from '@tiptap/pm/model';
import { translate } from './translate';
import { editorMedia, formatFileSize, pastedPictureName } from './mediaStore';
import { editorSlots } from './editorSlots';
import { hostClipboardPictures, hostDecodedPicture } from './hostPictures';

// Pictures and files put into a note: each shows at once while its bytes are stored, and the note's
// text gets its reference only once the store has given the picture its id.

const PENDING = 'zq:pending/';

function findPicture(editor: Editor, src: string): number | null {
  let found: number | null = null;
  editor.state.doc.descendants((node, position) => {
    if (found !== null) return false;
    if (node.type.name === 'image' && node.attrs.src === src) found = position;
    return true;
  });
  return found;
}

/** Stores a picture whose node holds a pending address, then points the node at the stored picture (or removes it). */
function storePending(editor: Editor, pending: string, picture: Blob): Promise<void> {
  return trackStore(
    editor,
    hostDecodedPicture(picture)
      .then((stored) => editorMedia().storePicture(stored))
      .then(
        (uuid) => settlePicture(editor, pending, `zq:img/${uuid}`),
        (error: unknown) => {
          settlePicture(editor, pending, null);
          editorSlots().showError(errorText(error));
        },
      ),
  );
}

function settlePicture(editor: Editor, pending: string, src: string | null): void {
  if (editor.isDestroyed) return;
  const position = findPicture(editor, pending);
  if (position === null) return;
  const { tr } = editor.state;
  if (src === null) tr.delete(position, position + (tr.doc.nodeAt(position)?.nodeSize ?? 1));
  else tr.setNodeAttribute(position, 'src', src);
  editor.view.dispatch(tr.setMeta('addToHistory', false));
}

// Stores still running per editor, so that a note closed meanwhile still gets its pictures' references.
const pendingStores = new WeakMap<Editor, Set<Promise<void>>>();

function trackStore(editor: Editor, store: Promise<void>): Promise<void> {
  let running = pendingStores.get(editor);
  if (!running) pendingStores.set(editor, (running = new Set()));
  running.add(store);
  void store.finally(() => running.delete(store));
  return store;
}

/** Resolves once every picture being stored for this editor has its reference (or was dropped); null when none is. */
export function picturesSettled(editor: Editor): Promise<void> | null {
  const running = pendingStores.get(editor);
  return running && running.size > 0 ? Promise.all(running).then(() => undefined) : null;
}

const errorText = (error: unknown) => translate('media.pictureError', { error: error instanceof Error ? error.message : String(error) });

/** Stores the pictures and inserts them at the selection; resolves once every one is stored or dropped. */
export async function insertPictureFiles(editor: Editor, pictures: readonly Blob[], sourceUrl: string | null = null): Promise<void> {
  const stores: Promise<void>[] = [];
  const nodes: { type: string; attrs: Record<string, string> }[] = [];
  for (const picture of pictures) {
    const pending = `${PENDING}${crypto.randomUUID()}`;
    nodes.push({ type: 'image', attrs: { src: pending, alt: pastedPictureName(sourceUrl, picture.type) } });
  }
  // One insertion keeps the pictures in the order they came in.
  editor.chain().focus().insertContent(nodes).run();
  for (const [index, picture] of pictures.entries()) {
    const pending = nodes[index]!.attrs.src!;
    stores.push(storePending(editor, pending, picture));
  }
  await Promise.all(stores);
}

/** Stores the files and inserts one attachment each at the selection. */
export async function insertAttachmentFiles(editor: Editor, files: readonly File[]): Promise<void> {
  const nodes: { type: string; attrs: Record<string, string> }[] = [];
  for (const file of files) {
    try {
      const stored = await editorMedia().storeAttachment(file, file.name);
      nodes.push({ type: 'attachment', attrs: { src: `zq:file/${stored.uuid}`, filename: stored.name, filesize: formatFileSize(stored.size), mimetype: stored.mime } });
    } catch (error) {
      editorSlots().showError(translate('media.fileError', { name: file.name, error: error instanceof Error ? error.message : String(error) }));
    }
  }
  // One insertion keeps the files in the order they were chosen.
  if (nodes.length > 0 && !editor.isDestroyed) editor.chain().focus().insertContent(nodes).run();
}

/** Opens the file chooser and hands the chosen files on. */
export function chooseFiles(accept: string, chosen: (files: File[]) => void): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.accept = accept;
  input.addEventListener('change', () => {
    const files = Array.from(input.files ?? []);
    if (files.length > 0) chosen(files);
  });
  input.click();
}

const isPicture = (file: File) => /^image\//.test(file.type);

const DATA_PICTURE = /^data:(image\/[a-z0-9.+-]+);base64,([A-Za-z0-9+/=\s]+)$/i;

/** The picture a "data:" address holds, or null when it holds none. */
export function dataUrlPicture(url: string): Blob | null {
  const match = DATA_PICTURE.exec(url);
  if (!match) return null;
  try {
    const binary = atob(match[2]!.replace(/\s+/g, ''));
    const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
    return new Blob([bytes], { type: match[1]!.toLowerCase() });
  } catch {
    return null;
  }
}

function mapImages(fragment: Fragment, change: (node: ProseNode) => ProseNode): Fragment {
  const nodes: ProseNode[] = [];
  fragment.forEach((node) => {
    const inner = node.isLeaf ? node : node.copy(mapImages(node.content, change));
    nodes.push(node.type.name === 'image' ? change(inner) : inner);
  });
  return Fragment.fromArray(nodes);
}

/**
 * Pictures embedded in pasted HTML become stored pictures: each is pasted as a pending picture and gets
 * its reference once stored, so the note's text never carries the picture's bytes.
 */
function storeEmbeddedPictures(editor: Editor, slice: Slice): Slice {
  if (editorMedia().mediaHidden()) return slice;
  const found: { pending: string; picture: Blob }[] = [];
  const content = mapImages(slice.content, (node) => {
    const picture = dataUrlPicture(String(node.attrs.src ?? ''));
    if (!picture) return node;
    const pending = `${PENDING}${crypto.randomUUID()}`;
    found.push({ pending, picture });
    return node.type.create({ ...node.attrs, src: pending, alt: node.attrs.alt || pastedPictureName(null, picture.type) }, node.content, node.marks);
  });
  if (found.length === 0) return slice;
  for (const { pending, picture } of found) {
    void storePending(editor, pending, picture);
  }
  return new Slice(content, slice.openStart, slice.openEnd);
}

const askedHost = new WeakSet<Event>();

/** Pasted picture files and pictures embedded in pasted HTML become stored pictures. */
export const PastePictures = Extension.create({
  name: 'pastePictures',
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey('pastePictures'),
        props: {
          handlePaste: (_view, event) => {
            const pictures = Array.from(event.clipboardData?.files ?? []).filter(isPicture);
            if (pictures.length === 0) {
              // The web view may not see a picture copied in another program; the host lists those.
              // A paste with no text comes back here once the editor has read its own paste target,
              // with the same event: the host is asked once per paste, or its pictures go in twice.
              if (!editorMedia().mediaHidden() && !askedHost.has(event)) {
                askedHost.add(event);
                void hostClipboardPictures().then((found) => {
                  if (found.length > 0 && !editor.isDestroyed) void insertPictureFiles(editor, found);
                });
              }
              return false;
            }
            void insertPictureFiles(editor, pictures);
            return true;
          },
          transformPasted: (slice) => storeEmbeddedPictures(editor, slice),
        },
      }),
    ];
  },
});
