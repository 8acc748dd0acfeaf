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
import { editorMedia } from './mediaStore';
import { openExternalLink } from './linkClicks';
import { clickWasRouted } from '../platform/links';
import { editorSlots } from './editorSlots';
import { mountPlaceMapView, type FenceView } from '../places/placeMapView';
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

/** Shows a picture: stored pictures are opened from the store and shown through an object URL that lives as long as the view. */
export class PictureView implements NodeView {
  readonly dom: HTMLElement;
  private readonly image: HTMLImageElement;
  private readonly placeholder: HTMLElement;
  private readonly caption: HTMLElement;
  private objectUrl: string | null = null;
  private shownSource: string | null = null;
  private generation = 0;

  constructor(private node: ProseNode) {
    this.dom = element('figure', 'zq-picture');
    this.dom.setAttribute('data-type', 'image');
    this.image = element('img', 'zq-picture-image');
    this.placeholder = element('div', 'zq-picture-placeholder');
    this.caption = element('figcaption', 'zq-picture-caption');
    this.dom.append(this.placeholder, this.image, this.caption);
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
    this.placeholder.textContent = message;
    this.placeholder.hidden = false;
    this.image.hidden = true;
    this.image.removeAttribute('src');
  }

  private reveal(url: string): void {
    this.placeholder.hidden = true;
    this.image.hidden = false;
    this.image.src = url;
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
    return ({ node }) => new PictureView(node);
  },
});

/** Gives a stored file to the user: the host's preview when there is one, else a download of the bytes. */
async function openAttachment(uuid: string, fallbackName: string): Promise<boolean> {
  const found = await editorMedia().loadAttachment(uuid);
  if (!found) return false;
  // Too large to open here: the user picks where to save it instead.
  if ('saveToDisk' in found) return (await found.saveToDisk()) !== null;
  const preview = editorSlots().previewFile;
  if (preview) {
    preview(found.blob, found.name || fallbackName);
    return true;
  }
  const url = URL.createObjectURL(found.blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = found.name || fallbackName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return true;
}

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
      const open = element('button', 'zq-attachment-open', text('attachmentOpen'));
      const rename = element('button', 'zq-attachment-rename', text('attachmentRename'));
      const status = element('span', 'zq-attachment-status');
      open.type = 'button';
      rename.type = 'button';
      dom.append(name, size, open, rename, status);
      const show = () => {
        name.textContent = String(node.attrs.filename);
        size.textContent = String(node.attrs.filesize);
        dom.setAttribute('data-src', String(node.attrs.src));
        rename.hidden = !editor.isEditable;
      };
      show();
      const uuid = () => String(node.attrs.src).replace(/^zq:file\//, '');
      open.addEventListener('click', (event) => {
        event.preventDefault();
        status.textContent = '';
        void openAttachment(uuid(), String(node.attrs.filename)).then((found) => {
          if (!found) status.textContent = text('attachmentMissing');
        });
      });
      rename.addEventListener('click', (event) => {
        event.preventDefault();
        const asked = editorSlots().askText(text('renamePrompt'), String(node.attrs.filename));
        void Promise.resolve(asked).then((answer) => {
          if (answer === null || answer.trim() === '') return;
          const filename = cleanAttachmentName(answer);
          const position = typeof getPos === 'function' ? getPos() : undefined;
          if (position === undefined) return;
          editor.chain().command(({ tr }) => {
            tr.setNodeAttribute(position, 'filename', filename);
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
  /** Edited as text in place, or by another area's editor when it has installed one. */
  editing: 'text' | (() => ((code: string) => Promise<string | null>) | undefined);
  /** A live view of the block's own (the map of a map block), shown instead of the rendered block when it can. */
  view?: (host: HTMLElement) => FenceView;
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
function fenceNode({ name, language, className, editing, view }: FenceNodeOptions) {
  return Node.create({
    name,
    group: 'block',
    atom: true,
    draggable: true,
    addAttributes() {
      return {
        info: { default: language, parseHTML: (node) => node.getAttribute('data-info') ?? language },
        code: { default: '', parseHTML: (node) => node.getAttribute('data-code') ?? '' },
      };
    },
    parseHTML() {
      return [{ tag: `div[data-type="${name}"]` }];
    },
    renderHTML({ node }) {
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
        const live = view?.(shown);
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
        const outsideEditor = () => (editing === 'text' ? undefined : editing());
        if (editing === 'text') dom.append(edit, source);
        else dom.append(edit);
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
          stopEvent: (event) => event.target === source || event.target === edit,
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
export const Doodle = fenceNode({ name: 'doodle', language: 'doodle', className: 'zq-doodle', editing: () => editorSlots().editDrawing });
