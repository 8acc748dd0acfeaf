import { Node } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';
import type { MarkdownIt } from 'markdown-it';
import { translate } from './translate';
import { Attachment, InlineIcon, Picture, nodeMarkdown, type SerializerState } from './nodes';
import { longerFence } from '../syntax/blocks';
import { isAllowedPictureSource } from '../markdown/linkSafety';
import { prepareRender } from '../markdown/lazyModules';
import { renderMarkdownSafe } from '../markdown/render';
import { cleanAttachmentName } from '../syntax/media';
import { editorMedia, formatFileSize } from './mediaStore';
import { openExternalLink } from './linkClicks';
import { clickWasRouted } from '../platform/links';
import { editorSlots } from './editorSlots';
import { mountPlaceMapView } from '../places/placeMapView';
import type { FenceView } from './fenceReactView';
import { isDoodleText, mountDoodleBlock } from '../doodles/DoodleBlock';
import { isPdfFile, loadPdfModule } from '../pdf/pdfFiles';
import { requestPdfEdit, type PdfEditRequest, type SaveAnswer } from '../pdf/editor/pdfEditRequest';
import { pdfCover } from './pdfCovers';
import { requestPluginJob, type CleanupJobRequest } from '../notesView/pluginJobRequest';
import { getI18n } from 'react-i18next';
import { ensureNoiseRemovalLoaded } from '../i18n';
import type { Editor } from '@tiptap/core';
import './mediaViews.css';

// How pictures, files, places, music, drawings and icons look inside the editor. The Markdown forms are
// the nodes' own; these views only show them.

const text = (key: string, values: Record<string, unknown> = {}) => translate(`media.${key}`, values);

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, content?: string): HTMLElementTagNameMap[K] {
  const created = document.createElement(tag);
  created.className = className;
  if (content !== undefined) created.textContent = content;
  return created;
}

/**
 * Asks the text-recognition sheet to read a stored picture or PDF of the note. The text goes in
 * after the node with that reference, found again when the user adds it: once that node has left
 * the note (or the note closed) the insert throws "gone" and the sheet offers Copy instead.
 */
function requestTextOf(editor: Editor, node: ProseNode, source: 'picture' | 'pdf', load: () => Promise<Uint8Array | null>): void {
  const src = String(node.attrs.src);
  const after = (): number | null => {
    if (editor.isDestroyed) return null;
    let found: number | null = null;
    editor.state.doc.descendants((child, at) => {
      if (found !== null) return false;
      if (child.type === node.type && child.attrs.src === src) found = at + child.nodeSize;
      return true;
    });
    return found;
  };
  const insert = (text: string) => {
    const at = after();
    if (at === null) throw new Error('gone');
    const paragraphs = text
      .split(/\n+/)
      .filter((line) => line.trim() !== '')
      .map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] }));
    if (paragraphs.length > 0) editor.chain().insertContentAt(at, paragraphs).run();
  };
  const noteId = editor.view.dom.closest('[data-note-id]')?.getAttribute('data-note-id') ?? '';
  const editable = editor.isEditable;
  requestPluginJob({ kind: 'ocr', source, primary: editable ? 'add' : 'copy', noteId, load, ...(editable && { insert }) });
}

async function pictureBytes(id: string): Promise<Uint8Array | null> {
  try {
    const blob = await editorMedia().loadPicture(id);
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  }
}

/** Shows a picture: stored pictures are opened from the store and shown through an object URL that lives as long as the view. */
export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private readonly image: HTMLImageElement;
  private readonly placeholder: HTMLElement;
  private readonly caption: HTMLElement;
  private objectUrl: string | null = null;
  private shownSource: string | null = null;
  private generation = 0;

  private readonly readText: HTMLButtonElement;

  constructor(
    private node: ProseNode,
    editor?: Editor,
  ) {
    this.dom = element('figure', 'zq-picture');
    this.dom.setAttribute('data-type', 'image');
    this.image = element('img', 'zq-picture-image');
    this.placeholder = element('div', 'zq-picture-placeholder');
    this.caption = element('figcaption', 'zq-picture-caption');
    this.readText = element('button', 'zq-picture-read-text', text('readText'));
    this.readText.type = 'button';
    this.readText.hidden = true;
    this.readText.addEventListener('click', (event) => {
      event.preventDefault();
      const source = String(this.node.attrs.src ?? '');
      if (editor && source.startsWith('zq:img/')) requestTextOf(editor, this.node, 'picture', () => pictureBytes(source.slice('zq:img/'.length)));
    });
    this.dom.append(this.placeholder, this.image, this.caption, this.readText);
    this.show();
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.show();
    return true;
  }

  private show(): void {
    const { src, alt, title, width, align, captionAlign } = this.node.attrs as Record<string, string | number | null>;
    this.dom.style.width = `${Number(width) || 100}%`;
    this.dom.setAttribute('data-align', String(align ?? 'left'));
    this.image.alt = String(alt ?? '');
    this.caption.textContent = title ? String(title) : '';
    this.caption.hidden = !title;
    this.caption.style.textAlign = String(captionAlign ?? 'left');
    const source = String(src ?? '');
    if (source === this.shownSource) return;
    this.shownSource = source;
    this.release();
    const generation = ++this.generation;
    if (editorMedia().mediaHidden()) return this.wait(text('pictureHidden', { alt: String(alt ?? '') }));
    if (source.startsWith('zq:pending/')) return this.wait(text('pictureStoring'));
    if (source.startsWith('zq:img/')) {
      this.wait(text('pictureOpening'));
      editorMedia()
        .loadPicture(source.slice('zq:img/'.length))
        .then(
          (blob) => {
            if (generation !== this.generation) return;
            if (!blob) return this.wait(text('pictureMissing'));
            this.objectUrl = URL.createObjectURL(blob);
            this.reveal(this.objectUrl);
          },
          (error: unknown) => {
            if (generation === this.generation) this.wait(text('pictureError', { error: error instanceof Error ? error.message : String(error) }));
          },
        );
      return;
    }
    if (!isAllowedPictureSource(source)) return this.wait(text('pictureBlocked'));
    this.reveal(source);
  }

  private wait(message: string): void {
    this.readText.hidden = true;
    this.placeholder.textContent = message;
    this.placeholder.hidden = false;
    this.image.hidden = true;
    this.image.removeAttribute('src');
  }

  private reveal(url: string): void {
    this.placeholder.hidden = true;
    this.image.hidden = false;
    this.image.src = url;
    // Only a picture of the note's own store can be read: its bytes are at hand.
    this.readText.hidden = !url.startsWith('blob:');
  }

  private release(): void {
    if (this.objectUrl) URL.revokeObjectURL(this.objectUrl);
    this.objectUrl = null;
  }

  destroy(): void {
    this.generation += 1;
    this.release();
  }

  ignoreMutation(): boolean {
    return true;
  }
}

type PictureMarkdown = { markdown: { serialize: (state: SerializerState, node: ProseNode, parent: ProseNode, index: number) => void; parse?: { setup?: (md: MarkdownIt) => void; updateDOM?: (element: HTMLElement) => void } } };

const PICTURE_REFERENCE = /^(!\[[\s\S]*\]\([^\n]*\))(\{[^}\n]*\})?$/;

/** A picture wrapped in a link keeps the link: '[![ALT](SRC)](HREF "TITLE"){...}'. */
export const PictureWithView = Picture.extend({
  addAttributes() {
    const inherited = (this.parent?.() ?? {}) as Record<string, object>;
    // Written on the element too, so that a copied picture pastes back with its size and placement.
    const carried = (name: string, attribute: string) => ({ ...inherited[name], renderHTML: (attributes: Record<string, unknown>) => ({ [attribute]: attributes[name] }) });
    return {
      ...inherited,
      width: carried('width', 'data-width'),
      align: carried('align', 'data-align'),
      captionAlign: carried('captionAlign', 'data-caption-align'),
      linkHref: { default: null, parseHTML: (element) => element.getAttribute('data-link-href'), renderHTML: (attributes) => ({ 'data-link-href': attributes.linkHref }) },
      linkTitle: { default: null, parseHTML: (element) => element.getAttribute('data-link-title'), renderHTML: (attributes) => ({ 'data-link-title': attributes.linkTitle }) },
    };
  },
  addStorage() {
    const base = (this.parent?.() as PictureMarkdown).markdown;
    return nodeMarkdown({
      serialize(state, node, parent, index) {
        const before = state.out.length;
        base.serialize(state, node, parent, index);
        const href = node.attrs.linkHref as string | null;
        if (!href) return;
        // What was written starts with the line breaks and prefixes of the block before the reference.
        const start = state.out.indexOf('![', before);
        const written = start === -1 ? null : PICTURE_REFERENCE.exec(state.out.slice(start));
        if (!written) return;
        const title = node.attrs.linkTitle ? ` "${String(node.attrs.linkTitle).replace(/"/g, '\\"')}"` : '';
        const target = href.replace(/[()\s]/g, (char) => encodeURIComponent(char));
        state.out = `${state.out.slice(0, start)}[${written[1]}](${target}${title})${written[2] ?? ''}`;
      },
      parse: {
        setup: base.parse?.setup,
        updateDOM(element) {
          for (const link of Array.from(element.querySelectorAll('a[href]'))) {
            const image = link.firstElementChild;
            if (link.childNodes.length !== 1 || image?.tagName !== 'IMG') continue;
            image.setAttribute('data-link-href', link.getAttribute('href') ?? '');
            const title = link.getAttribute('title');
            if (title !== null) image.setAttribute('data-link-title', title);
            link.replaceWith(image);
          }
          base.parse?.updateDOM?.(element);
          // An options suffix that was the rest of its line leaves an empty text behind, which would
          // otherwise become an empty paragraph after the picture.
          for (const image of Array.from(element.querySelectorAll('img'))) {
            const next = image.nextSibling;
            if (next?.nodeType === 3 && next.textContent === '') next.remove();
          }
        },
      },
    });
  },
  addNodeView() {
    return ({ node, editor }) => new PictureView(node, editor);
  },
});

/** Gives a stored file to the user: the viewer when it can show it, else a download of the bytes. */
async function openAttachment(uuid: string, fallbackName: string, onEdit?: () => void): Promise<boolean> {
  const found = await editorMedia().loadAttachment(uuid);
  if (!found) return false;
  // Too large to open here: the user picks where to save it instead.
  if ('saveToDisk' in found) return (await found.saveToDisk()) !== null;
  if (editorSlots().previewFile?.(found.blob, found.name || fallbackName, { src: `zq:file/${uuid}`, onEdit })) return true;
  const url = URL.createObjectURL(found.blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = found.name || fallbackName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return true;
}

/** The bytes of a stored file, or null when this device does not hold them (or they are too large to open here). */
async function attachmentBytes(uuid: string): Promise<Uint8Array | null> {
  try {
    const found = await editorMedia().loadAttachment(uuid);
    return found && 'blob' in found ? new Uint8Array(await found.blob.arrayBuffer()) : null;
  } catch {
    return null;
  }
}

const attachmentCount = (doc: ProseNode): number => {
  let count = 0;
  doc.descendants((child) => {
    if (child.type.name === 'attachment') count += 1;
    return count < 2;
  });
  return count;
};

// Noise removal is offered on recordings where the web view can encode audio again.
const isAudioFile = (mime: string): boolean => /^audio\//i.test(mime.trim());
const canEncodeAudio = (): boolean => typeof (globalThis as { AudioEncoder?: unknown }).AudioEncoder === 'function';
const noiseText = (key: string): string => getI18n()?.t(`noiseRemoval:${key}`) ?? key;

/** Finds the attachment chip showing `src` now: it may have moved while a job ran. */
function attachmentAt(doc: ProseNode, src: string): number | null {
  let found: number | null = null;
  doc.descendants((child, at) => {
    if (found !== null) return false;
    if (child.type.name === 'attachment' && child.attrs.src === src) found = at;
    return found === null;
  });
  return found;
}

const saveFailure = (error: unknown): SaveAnswer => ({ ok: false, error: error instanceof Error ? error.message : String(error) });

export const AttachmentWithView = Attachment.extend({
  // Copied attachments carry every detail, so pasting them back restores the whole reference.
  parseHTML() {
    return [{ tag: 'span[data-type="attachment"]' }, { tag: 'div[data-type="attachment"][data-filename]' }];
  },
  renderHTML({ node }) {
    return [
      'div',
      {
        'data-type': 'attachment',
        'data-src': node.attrs.src,
        'data-filename': node.attrs.filename,
        'data-filesize': node.attrs.filesize,
        'data-mimetype': node.attrs.mimetype,
        class: 'zq-attachment-chip',
      },
      `${node.attrs.filename} (${node.attrs.filesize})`,
    ];
  },
  addNodeView() {
    return ({ node: first, editor, getPos }) => {
      let node = first;
      const dom = element('div', 'zq-attachment');
      dom.setAttribute('data-type', 'attachment');
      dom.contentEditable = 'false';
      const name = element('span', 'zq-attachment-name');
      const size = element('span', 'zq-attachment-size');
      const pages = element('span', 'zq-attachment-pages');
      const open = element('button', 'zq-attachment-open', text('attachmentOpen'));
      const editPdf = element('button', 'zq-attachment-edit-pdf', text('editPdf'));
      const readText = element('button', 'zq-attachment-read-text', text('readText'));
      const rename = element('button', 'zq-attachment-rename', text('attachmentRename'));
      const removeNoise = element('button', 'zq-attachment-remove-noise', noiseText('action'));
      removeNoise.type = 'button';
      removeNoise.setAttribute('data-attachment-action', 'remove-noise');
      const transcribe = element('button', 'zq-attachment-transcribe', text('transcribe'));
      const status = element('span', 'zq-attachment-status');
      const coverHost = element('div', 'zq-attachment-cover');
      open.type = 'button';
      editPdf.type = 'button';
      readText.type = 'button';
      rename.type = 'button';
      transcribe.type = 'button';
      transcribe.setAttribute('data-attachment-transcribe', '');
      pages.hidden = true;
      dom.append(name, size, pages, open, editPdf, readText, transcribe, rename, removeNoise, status, coverHost);
      const uuid = () => String(node.attrs.src).replace(/^zq:file\//, '');
      const isPdf = () => isPdfFile(String(node.attrs.mimetype), String(node.attrs.filename));
      const position = () => (typeof getPos === 'function' ? getPos() : undefined);

      // The page count and the cover are drawn once the chip comes near the screen.
      let near = false;
      let counted: string | null = null;
      let cover: { uuid: string; unmount: () => void } | null = null;
      let gone = false;
      const showCover = () => {
        const wanted = near && isPdf() && !editorMedia().mediaHidden() && attachmentCount(editor.state.doc) === 1;
        if (cover && (!wanted || cover.uuid !== uuid())) {
          cover.unmount();
          cover = null;
        }
        if (!wanted || cover) return;
        const shown: { uuid: string; unmount: () => void } = { uuid: uuid(), unmount: () => undefined };
        cover = shown;
        void Promise.all([loadPdfModule(), import('react-dom/client'), import('react')]).then(
          ([pdf, { createRoot }, { createElement }]) => {
            if (gone || cover !== shown) return;
            const root = createRoot(coverHost);
            root.render(createElement(pdf.PdfCover, { uuid: shown.uuid, name: String(node.attrs.filename) }));
            // A chip may go away while React is drawing; the root is let go after that.
            shown.unmount = () => queueMicrotask(() => root.unmount());
          },
          () => {
            if (cover === shown) cover = null;
          },
        );
      };
      const countPages = () => {
        if (!near || !isPdf() || counted === uuid()) return;
        const asked = (counted = uuid());
        pdfCover(asked).then(
          (drawn) => {
            if (gone || asked !== uuid()) return;
            pages.textContent = text('pdfPages', { count: drawn.pages });
            pages.hidden = false;
          },
          () => {
            if (counted === asked) counted = null;
          },
        );
      };
      // Where nothing is laid out (no observer to ask), the chip stays without count and cover.
      const nearScreen =
        typeof IntersectionObserver === 'function'
          ? new IntersectionObserver(
              (entries) => {
                if (!entries.some((entry) => entry.isIntersecting)) return;
                near = true;
                nearScreen?.disconnect();
                countPages();
                showCover();
              },
              { rootMargin: '300px' },
            )
          : null;
      nearScreen?.observe(dom);

      const show = () => {
        name.textContent = String(node.attrs.filename);
        size.textContent = String(node.attrs.filesize);
        dom.setAttribute('data-src', String(node.attrs.src));
        rename.hidden = !editor.isEditable;
        editPdf.hidden = !isPdf();
        removeNoise.hidden = !editor.isEditable || !isAudioFile(String(node.attrs.mimetype)) || !canEncodeAudio();
        removeNoise.textContent = noiseText('action');
        transcribe.hidden = !isAudioFile(String(node.attrs.mimetype)) || !editor.isEditable;
        readText.hidden = !isPdf();
        if (counted !== null && counted !== uuid()) {
          pages.hidden = true;
          counted = null;
        }
        countPages();
        showCover();
      };
      show();
      // The button's text arrives with the noise-removal texts.
      if (!removeNoise.hidden) void ensureNoiseRemovalLoaded().then(() => gone || show(), () => undefined);

      /** Stores `file` and puts it where the chip is (`replace`) or after it; the answer the PDF editor shows. */
      const storeBeside = async (file: File, replace: boolean): Promise<SaveAnswer> => {
        try {
          const stored = await editorMedia().storeAttachment(file, file.name);
          const at = position();
          if (at === undefined || editor.isDestroyed) return { ok: false, error: text('attachmentGone') };
          const attrs = { src: `zq:file/${stored.uuid}`, filename: stored.name, filesize: formatFileSize(stored.size), mimetype: stored.mime };
          if (replace) editor.chain().command(({ tr }) => (tr.setNodeMarkup(at, undefined, attrs), true)).run();
          else editor.chain().insertContentAt(at + node.nodeSize, { type: 'attachment', attrs }).run();
          return { ok: true };
        } catch (error) {
          return saveFailure(error);
        }
      };
      const editAction = () => {
        const editable = editor.isEditable;
        const request: PdfEditRequest = {
          kind: 'edit',
          uuid: uuid(),
          filename: String(node.attrs.filename) || 'document.pdf',
          editable,
          load: () => attachmentBytes(uuid()),
          ...(editable && {
            onReplace: (file: File) => storeBeside(file, true),
            onSaveCopy: (file: File) => storeBeside(file, false),
            onInsertImages: async (files: File[]): Promise<SaveAnswer> => {
              try {
                const ids = await Promise.all(files.map((file) => editorMedia().storePicture(file)));
                const at = position();
                if (at === undefined || editor.isDestroyed) return { ok: false, error: text('attachmentGone') };
                const pictures = ids.map((id, index) => ({ type: 'image', attrs: { src: `zq:img/${id}`, alt: files[index]?.name ?? '' } }));
                editor.chain().insertContentAt(at + node.nodeSize, pictures).run();
                return { ok: true };
              } catch (error) {
                return saveFailure(error);
              }
            },
          }),
        };
        requestPdfEdit(request);
      };

      open.addEventListener('click', (event) => {
        event.preventDefault();
        status.textContent = '';
        void openAttachment(uuid(), String(node.attrs.filename), isPdf() ? editAction : undefined).then((found) => {
          if (!found) status.textContent = text('attachmentMissing');
        });
      });
      editPdf.addEventListener('click', (event) => {
        event.preventDefault();
        editAction();
      });
      removeNoise.addEventListener('click', (event) => {
        event.preventDefault();
        const subject = String(node.attrs.src);
        const request: CleanupJobRequest = {
          kind: 'cleanup',
          noteId: editor.view.dom.closest('[data-note-id]')?.getAttribute('data-note-id') ?? '',
          subject,
          filename: String(node.attrs.filename) || 'recording.m4a',
          load: () => attachmentBytes(uuid()),
          // The cleaned file takes the place of the one it came from, as one step undo takes back.
          store: async (file) => {
            const stored = await editorMedia()
              .storeAttachment(file, file.name)
              .catch(() => null);
            const at = stored && !editor.isDestroyed ? attachmentAt(editor.state.doc, subject) : null;
            if (!stored || at === null) return null;
            const src = `zq:file/${stored.uuid}`;
            editor.chain().command(({ tr }) => (tr.setNodeMarkup(at, undefined, { src, filename: stored.name, filesize: formatFileSize(stored.size), mimetype: stored.mime }), true)).run();
            return { attributes: { src, filename: stored.name, filesize: stored.size, mimetype: stored.mime }, uploaded: Promise.resolve() };
          },
        };
        requestPluginJob(request);
      });
      transcribe.addEventListener('click', (event) => {
        event.preventDefault();
        const recording = String(node.attrs.src);
        requestPluginJob({
          kind: 'voice',
          noteId: editor.view.dom.closest('[data-note-id]')?.getAttribute('data-note-id') ?? '',
          load: () => attachmentBytes(uuid()),
          mimetype: String(node.attrs.mimetype),
          // The transcript goes after the recording's chip, as paragraphs; once the chip is gone
          // from the note there is no place for it.
          insert: (transcript: string) => {
            const at = position();
            if (gone || editor.isDestroyed || at === undefined || String(node.attrs.src) !== recording) throw new Error('gone');
            const paragraphs = transcript
              .split('\n')
              .filter((line) => line.trim() !== '')
              .map((line) => ({ type: 'paragraph', content: [{ type: 'text', text: line }] }));
            if (paragraphs.length > 0) editor.chain().insertContentAt(at + node.nodeSize, paragraphs).run();
          },
        });
      });
      readText.addEventListener('click', (event) => {
        event.preventDefault();
        requestTextOf(editor, node, 'pdf', () => attachmentBytes(uuid()));
      });
      rename.addEventListener('click', (event) => {
        event.preventDefault();
        const asked = editorSlots().askText(text('renamePrompt'), String(node.attrs.filename));
        void Promise.resolve(asked).then((answer) => {
          if (answer === null || answer.trim() === '') return;
          const filename = cleanAttachmentName(answer);
          const at = position();
          if (at === undefined) return;
          editor.chain().command(({ tr }) => {
            tr.setNodeAttribute(at, 'filename', filename);
            return true;
          }).run();
          editorSlots().renamedFile?.(uuid(), filename);
        });
      });
      return {
        dom,
        update(next) {
          if (next.type !== node.type) return false;
          node = next;
          show();
          return true;
        },
        destroy() {
          gone = true;
          nearScreen?.disconnect();
          cover?.unmount();
          cover = null;
        },
        stopEvent: (event) => event.target instanceof HTMLButtonElement,
        ignoreMutation: () => true,
      };
    };
  },
});

/** An inline icon drawn by the icon set when one is installed, else shown as its name. */
export const InlineIconWithView = InlineIcon.extend({
  addNodeView() {
    return ({ node: first }) => {
      let node = first;
      const dom = element('span', 'zq-inline-icon');
      dom.setAttribute('data-type', 'inlineIcon');
      const show = () => {
        const spec = String(node.attrs.spec);
        dom.setAttribute('data-spec', spec);
        dom.replaceChildren();
        const drawn = editorSlots().drawIcon?.(spec) ?? null;
        if (drawn) dom.append(drawn);
        else {
          dom.classList.add('zq-inline-icon-name');
          dom.textContent = /\[([^\]]*)\]/.exec(spec)?.[1] ?? spec;
        }
      };
      show();
      return {
        dom,
        update(next) {
          if (next.type !== node.type) return false;
          node = next;
          show();
          return true;
        },
      };
    };
  },
});

type FenceNodeOptions = {
  name: string;
  language: string;
  className: string;
  /** Edited as text in place, by another area's editor when it has installed one, or only by its live view. */
  editing: 'text' | 'view' | (() => ((code: string) => Promise<string | null>) | undefined);
  /** A live view of the block's own (the map of a map block), shown instead of the rendered block when it can. */
  view?: (host: HTMLElement, block: FenceBlock) => FenceView;
  /**
   * Read from and written to HTML as `pre` > `code.language-<language>` (with `data-height`) rather than
   * the node's own element, for blocks other programs keep as code; `valid` decides what becomes one.
   */
  htmlCode?: { valid: (text: string) => boolean };
};

/** What a live view may do with its block. */
export type FenceBlock = {
  /** Replaces the block's info string and text as one editor step. */
  write(info: string, code: string): void;
  editable(): boolean;
  /** The note editor's own undo and redo. */
  undo(): void;
  redo(): void;
  /** The editor's own element: where the view learns which editor it is in. */
  editorElement(): HTMLElement;
};

const codeText = (pre: HTMLElement, language: string): string => pre.querySelector(`code.language-${language}`)?.textContent?.trim() ?? '';

const heightInfo = (language: string, height: string | null): string => {
  const value = height !== null && /^\d{1,5}$/.test(height) ? Number(height) : NaN;
  return value >= 1 && value <= 99_999 && value !== 400 ? `${language} height=${value}` : language;
};

/** The Markdown a fence node stands for. */
export function fenceText(info: string, code: string): string {
  const fence = longerFence(code);
  return `${fence}${info}\n${code}\n${fence}`;
}

function fenceLanguage(info: string): string {
  return (info.trim().split(/\s+/)[0] ?? '').toLowerCase();
}

/**
 * A block kept in a code fence of its own language, shown as the renderer shows it. The fence's info
 * string and text are kept as read, so the block is written back exactly.
 */
function fenceNode({ name, language, className, editing, view, htmlCode }: FenceNodeOptions) {
  return Node.create({
    name,
    group: 'block',
    atom: true,
    draggable: true,
    addAttributes() {
      return {
        info: { default: language, parseHTML: (node) => node.getAttribute('data-info') ?? (node.tagName === 'PRE' ? heightInfo(language, node.getAttribute('data-height')) : language) },
        code: { default: '', parseHTML: (node) => node.getAttribute('data-code') ?? (node.tagName === 'PRE' ? codeText(node, language) : '') },
      };
    },
    parseHTML() {
      const own = { tag: `div[data-type="${name}"]` };
      if (!htmlCode) return [own];
      return [own, {
        tag: 'pre',
        priority: 60,
        getAttrs: (pre: HTMLElement) => (pre.querySelector(`code.language-${language}`) && htmlCode.valid(codeText(pre, language)) ? null : false),
      }];
    },
    renderHTML({ node }) {
      if (htmlCode) {
        const height = /(?:^|\s)height=(\d+)/.exec(String(node.attrs.info))?.[1];
        return ['pre', height ? { 'data-height': height } : {}, ['code', { class: `language-${language}` }, String(node.attrs.code)]];
      }
      return ['div', { 'data-type': name, 'data-info': node.attrs.info, 'data-code': node.attrs.code, class: className }];
    },
    renderText({ node }) {
      return String(node.attrs.code);
    },
    addStorage() {
      return nodeMarkdown({
        serialize(state, node) {
          const code = String(node.attrs.code);
          const fence = longerFence(code);
          // Written line by line, so that the lines inside a list or a callout keep its prefix.
          state.write(`${fence}${String(node.attrs.info)}\n`);
          if (code !== '') state.text(code, false);
          state.ensureNewLine();
          state.write(fence);
          state.closeBlock(node);
        },
        parse: {
          updateDOM(root) {
            for (const pre of Array.from(root.querySelectorAll('pre[data-info]'))) {
              const info = pre.getAttribute('data-info') ?? '';
              if (fenceLanguage(info) !== language) continue;
              const block = root.ownerDocument.createElement('div');
              block.setAttribute('data-type', name);
              block.setAttribute('data-info', info);
              block.setAttribute('data-code', pre.textContent ?? '');
              pre.replaceWith(block);
            }
          },
        },
      });
    },
    addNodeView() {
      return ({ node: first, editor, getPos }) => {
        let node = first;
        const dom = element('div', `zq-fence-view ${className}`);
        dom.setAttribute('data-type', name);
        dom.contentEditable = 'false';
        const shown = element('div', 'zq-fence-shown');
        dom.append(shown);
        let generation = 0;
        const block: FenceBlock = {
          write(info, code) {
            const position = typeof getPos === 'function' ? getPos() : undefined;
            if (editor.isDestroyed || position === undefined || (info === node.attrs.info && code === node.attrs.code)) return;
            editor.view.dispatch(editor.state.tr.setNodeMarkup(position, undefined, { ...node.attrs, info, code }));
          },
          editable: () => editor.isEditable,
          undo: () => void editor.commands.undo(),
          redo: () => void editor.commands.redo(),
          editorElement: () => editor.view.dom,
        };
        const live = view?.(shown, block);
        if (editing === 'view') {
          // A press that starts on a drawing surface draws; it must not pick the block up and drag it.
          let onSurface = false;
          dom.addEventListener('pointerdown', (event) => void (onSurface = event.target instanceof Element && event.target.closest('[data-drawing-surface]') !== null), true);
          dom.addEventListener('dragstart', (event) => onSurface && event.preventDefault());
        }
        const show = () => {
          if (live?.show(String(node.attrs.info), String(node.attrs.code))) {
            // A rendering still loading for an earlier text must not paint over the live view.
            generation += 1;
            return;
          }
          const markdown = fenceText(String(node.attrs.info), String(node.attrs.code));
          const current = ++generation;
          const paint = () => {
            if (current === generation) shown.innerHTML = renderMarkdownSafe(markdown);
          };
          paint();
          // Music needs its renderer loaded first; the block shows as code until then.
          void prepareRender(markdown).then(paint, () => undefined);
        };
        show();
        // Links of the rendered block (the map card) open outside through the host.
        shown.addEventListener('click', (event) => {
          const link = (event.target as Element | null)?.closest?.('a[href]');
          if (!link) return;
          event.preventDefault();
          // In a read-only note the document's link router has opened it already.
          if (!clickWasRouted(event)) openExternalLink(link.getAttribute('href') ?? '');
        });

        // The block's text is edited in place; drawings are edited by the drawings area, once it is there.
        const source = element('textarea', 'zq-fence-source');
        const edit = element('button', 'zq-fence-edit', translate('media.editSource'));
        edit.type = 'button';
        source.hidden = true;
        source.spellcheck = false;
        const outsideEditor = () => (editing === 'text' || editing === 'view' ? undefined : editing());
        if (editing === 'text') dom.append(edit, source);
        else if (editing !== 'view') dom.append(edit);
        const showButton = () => void (edit.hidden = !editor.isEditable || !source.hidden || (editing !== 'text' && !outsideEditor()));
        showButton();
        // Turning editing off and on reaches node views only through the editor's update event.
        editor.on('update', showButton);
        const keepCode = (code: string) => {
          const position = typeof getPos === 'function' ? getPos() : undefined;
          if (editor.isDestroyed || code === node.attrs.code || position === undefined) return;
          editor.view.dispatch(editor.state.tr.setNodeAttribute(position, 'code', code));
        };
        const finish = (keep: boolean) => {
          if (source.hidden) return;
          source.hidden = true;
          showButton();
          if (keep) keepCode(source.value.replace(/\n+$/, ''));
        };
        edit.addEventListener('click', (event) => {
          event.preventDefault();
          if (!editor.isEditable) return;
          const external = outsideEditor();
          if (external) {
            void external(String(node.attrs.code)).then((code) => code !== null && keepCode(code), () => undefined);
            return;
          }
          source.value = String(node.attrs.code);
          source.rows = Math.min(20, Math.max(3, source.value.split('\n').length + 1));
          source.hidden = false;
          showButton();
          source.focus();
        });
        source.addEventListener('blur', () => finish(true));
        source.addEventListener('keydown', (event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            finish(false);
          } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            finish(true);
          }
        });
        return {
          dom,
          update(next) {
            if (next.type !== node.type) return false;
            const changed = next.attrs.info !== node.attrs.info || next.attrs.code !== node.attrs.code;
            node = next;
            if (changed) show();
            showButton();
            return true;
          },
          // A live view that edits its block keeps its own pointer and key events (drawing must not drag the block).
          stopEvent: (event) => event.target === source || event.target === edit || (editing === 'view' && event.target instanceof globalThis.Node && shown.contains(event.target)),
          destroy: () => {
            generation += 1;
            live?.destroy();
            editor.off('update', showButton);
          },
          ignoreMutation: () => true,
        };
      };
    },
  });
}

export const PlaceMap = fenceNode({ name: 'placeMap', language: 'map', className: 'zq-place-map', editing: 'text', view: mountPlaceMapView });
export const AbcMusic = fenceNode({ name: 'abcMusic', language: 'abc', className: 'zq-abc-music', editing: 'text' });
export const Doodle = fenceNode({ name: 'doodle', language: 'doodle', className: 'zq-doodle', editing: 'view', view: mountDoodleBlock, htmlCode: { valid: isDoodleText } });
