// The pages of a OneNote section, read from its revision store: titles, levels, dates and note tags
// from each page's metadata and content, and the content itself walked object by object into HTML
// for the rich HTML conversion. Object classes and property ids are those of OneNote's object model;
// children are followed through whatever object references a node holds, in stored order, so a node
// we do not know still hands on its text.
import type { ObjectSpace, PropertySet, PropertyValue, RevisionStore, StoreObject } from './revisionStore';

// Object classes.
const SECTION_NODE = 0x00060007;
const PAGE_SERIES_NODE = 0x00060008;
const PAGE_NODE = 0x0006000b;
const OUTLINE_ELEMENT = 0x0006000d;
const RICH_TEXT = 0x0006000e;
const IMAGE = 0x00060011;
const NUMBER_LIST = 0x00060012;
const TABLE = 0x00060022;
const TABLE_ROW = 0x00060023;
const TABLE_CELL = 0x00060024;
const TITLE = 0x0006002c;
const PAGE_METADATA = 0x00020030;
const EMBEDDED_FILE = 0x00060035;
const PAGE_MANIFEST = 0x00060037;
const INK_CONTAINER = 0x00060047;
const PARAGRAPH_STYLE = 0x0012004d;
const NOTE_TAG_DEFINITION = 0x00120043;

// Properties (with their type bits).
const CACHED_TITLE = 0x1c001cf3;
const PAGE_LEVEL = 0x14001dff;
const CREATION_TIME_32 = 0x14001d09;
const MODIFIED_TIME_32 = 0x14001d7a;
const CREATION_FILE_TIME = 0x18001c65;
const MODIFIED_FILE_TIME = 0x18001d77;
const TEXT_UNICODE = 0x1c001c22;
const TEXT_ASCII = 0x1c003498;
const TEXT_RUN_INDEX = 0x1c001e12;
const TEXT_RUN_FORMATTING = 0x24001e13;
const PARAGRAPH_STYLE_REF = 0x2000342c;
const BOLD = 0x08001c04;
const ITALIC = 0x08001c05;
const UNDERLINE = 0x08001c06;
const STRIKETHROUGH = 0x08001c07;
const SUPERSCRIPT = 0x08001c08;
const SUBSCRIPT = 0x08001c09;
const FONT = 0x1c001c0a;
const HYPERLINK = 0x08001e14;
const HYPERLINK_URL = 0x1c001e20;
const LIST_NODES = 0x24001c26;
const NUMBER_LIST_FORMAT = 0x1c001c1a;
const PICTURE_CONTAINER = 0x20001c3f;
const IMAGE_FILENAME = 0x1c001dd7;
const IMAGE_ALT_TEXT = 0x1c001e58;
const EMBEDDED_FILE_CONTAINER = 0x20001d9b;
const EMBEDDED_FILE_NAME = 0x1c001d9c;
const NOTE_TAG_STATES = 0x40003489;
const NOTE_TAG_DEFINITION_REF = 0x20003488;
const ACTION_ITEM_STATUS = 0x10003470;
const NOTE_TAG_LABEL = 0x1c003468;
const ACTION_ITEM_TYPE = 0x10003463;
const MATH_FORMATTING = 0x08003401;
const RECORD_MEDIA = 0x14001d24;

// Note tag definitions of these action item types can be ticked off; 100 and above are plain tags.
const CHECKABLE_TYPES_END = 100;

const ROLE_CONTENT = 1;
const ROLE_METADATA = 2;
const DEPTH_MOST = 64;
// Seconds from 1 January 1601 (file times) and 1 January 1980 (32-bit times) to the Unix epoch.
const FILE_TIME_EPOCH = 11_644_473_600;
const TIME_32_EPOCH = 315_532_800;

// OneNote ends a line inside a paragraph (Shift+Enter) with a vertical tab.
const VERTICAL_TAB = '\u000b';
const MONOSPACED = new Set(['consolas', 'courier', 'courier new', 'lucida console', 'cascadia code', 'cascadia mono', 'menlo', 'monaco', 'source code pro']);
const AUDIO_VIDEO = /\.(?:wav|wma|mp3|m4a|aac|ogg|mp4|wmv|avi|mov)$/i;

/** A picture or file a page shows: its bytes, or null when they are not in the package. */
export interface PageFile {
  /** The relative address the page's HTML uses for it. */
  readonly path: string;
  readonly name: string;
  readonly data: Uint8Array | null;
  readonly picture: boolean;
}

/** What a link's address becomes: a note-link to a page (its address), a web link, or its text alone. */
export type LinkTarget = { kind: 'page'; path: string } | { kind: 'web'; href: string } | { kind: 'text' };

export interface SectionPage {
  readonly id: string;
  readonly title: string;
  /** 1 for a page, more for its subpages. */
  readonly level: number;
  readonly created: number | null;
  readonly modified: number | null;
  readonly tags: readonly string[];
  readonly files: readonly PageFile[];
  /** Drawings, audio clips and equations, which have no form here. */
  readonly noForm: number;
  /** The page's content as HTML, each link's address settled by `link`. */
  html(link: (address: string) => LinkTarget): string;
}

// An outline element that is a list item starts with one of these, so its neighbours of the same
// kind can share one list. Private-use characters, never left in the output.
const LIST_ITEM: Record<string, [string, string]> = {
  '\ue101': ['<ul class="checklist">', '</ul>'],
  '\ue102': ['<ul>', '</ul>'],
  '\ue103': ['<ol>', '</ol>'],
};

/** Joins rendered parts, wrapping each run of list items of one kind in one list and each run of code lines in one block. */
function joinParts(parts: string[]): string {
  let html = '';
  let open: string | null = null;
  for (const part of parts) {
    const kind = part[0] !== undefined && part[0] in LIST_ITEM ? part[0] : null;
    if (kind !== open) {
      if (open !== null) html += LIST_ITEM[open]![1];
      if (kind !== null) html += LIST_ITEM[kind]![0];
      open = kind;
    }
    // Lines of code in a row are one code block, not one block per line.
    if (kind === null && part.startsWith('<pre>') && html.endsWith('</pre>')) html = `${html.slice(0, -'</pre>'.length)}\n${part.slice('<pre>'.length)}`;
    else html += kind === null ? part : part.slice(1);
  }
  return open === null ? html : html + LIST_ITEM[open]![1];
}

const escapeHtml = (text: string): string => text.replace(/[&<>"]/g, (char) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[char]!);

const wide = (value: PropertyValue | undefined): string | null => {
  if (value?.kind !== 'bytes') return null;
  let text = '';
  for (let at = 0; at + 1 < value.value.length; at += 2) text += String.fromCharCode(value.value[at]! | (value.value[at + 1]! << 8));
  return text.replace(/\0+$/, '');
};

const numberOf = (value: PropertyValue | undefined): number | null => {
  if (value?.kind !== 'bytes' || value.value.length === 0 || value.value.length > 8) return null;
  let number = 0;
  for (let at = value.value.length - 1; at >= 0; at -= 1) number = number * 256 + value.value[at]!;
  return number;
};

const flagOf = (value: PropertyValue | undefined): boolean => value?.kind === 'bool' && value.value;

function timeOf(properties: PropertySet, fileTime: number, time32: number): number | null {
  const long = numberOf(properties.get(fileTime));
  if (long !== null && long > 0) return Math.round(long / 10_000 - FILE_TIME_EPOCH * 1000);
  const short = numberOf(properties.get(time32));
  if (short !== null && short > 0) return (short + TIME_32_EPOCH) * 1000;
  return null;
}

const referenced = (value: PropertyValue | undefined): string[] => (value?.kind === 'objects' ? value.ids.filter((id): id is string => id !== null) : []);

/** A paragraph's runs of text, each with the id of its style object. */
function textRuns(object: StoreObject): { text: string; styleId: string | null }[] {
  const properties = object.properties;
  const unicode = properties.get(TEXT_UNICODE);
  const ascii = properties.get(TEXT_ASCII);
  const text = unicode !== undefined ? (wide(unicode) ?? '') : ascii?.kind === 'bytes' ? new TextDecoder('latin1').decode(ascii.value) : '';
  const indexValue = properties.get(TEXT_RUN_INDEX);
  const ends: number[] = [];
  if (indexValue?.kind === 'bytes') {
    const bytes = indexValue.value;
    for (let at = 0; at + 3 < bytes.length; at += 4) ends.push((bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0);
  }
  const styles = properties.get(TEXT_RUN_FORMATTING);
  const styleIds = styles?.kind === 'objects' ? styles.ids : [];
  const runs: { text: string; styleId: string | null }[] = [];
  let start = 0;
  for (let index = 0; index <= ends.length; index += 1) {
    const end = index < ends.length ? Math.min(text.length, Math.max(start, ends[index]!)) : text.length;
    runs.push({ text: text.slice(start, end), styleId: styleIds[index] ?? null });
    start = end;
  }
  return runs;
}

/** Reads one page's object space. */
class PageReader {
  readonly files: PageFile[] = [];
  readonly tags = new Set<string>();
  noForm = 0;
  private readonly seen = new Set<string>();

  constructor(private readonly space: ObjectSpace) {}

  object(id: string | null | undefined): StoreObject | undefined {
    return id ? this.space.objects.get(id) : undefined;
  }

  /** The HTML of the content under `object`; `link` settles addresses. */
  render(object: StoreObject, link: (address: string) => LinkTarget, depth = 0): string {
    if (depth > DEPTH_MOST || this.seen.has(object.id)) return '';
    this.seen.add(object.id);
    try {
      return this.renderObject(object, link, depth);
    } finally {
      this.seen.delete(object.id);
    }
  }

  private children(object: StoreObject, link: (address: string) => LinkTarget, depth: number): string {
    const parts: string[] = [];
    for (const value of object.properties.values()) {
      for (const id of referenced(value)) {
        const child = this.object(id);
        if (child !== undefined) parts.push(this.render(child, link, depth + 1));
      }
    }
    return joinParts(parts);
  }

  private renderObject(object: StoreObject, link: (address: string) => LinkTarget, depth: number): string {
    switch (object.jcid) {
      case TITLE:
      case PARAGRAPH_STYLE:
      case NOTE_TAG_DEFINITION:
      case NUMBER_LIST:
      case PAGE_METADATA:
        return '';
      case INK_CONTAINER:
        this.noForm += 1;
        return '';
      case OUTLINE_ELEMENT:
        return this.element(object, link, depth);
      case RICH_TEXT:
        return this.paragraph(object, link);
      case TABLE:
        return `<table>${this.children(object, link, depth)}</table>`;
      case TABLE_ROW:
        return `<tr>${this.children(object, link, depth)}</tr>`;
      case TABLE_CELL:
        return `<td>${this.children(object, link, depth)}</td>`;
      case IMAGE:
        return this.picture(object);
      case EMBEDDED_FILE:
        return this.attachment(object);
      default:
        return this.children(object, link, depth);
    }
  }

  /** An outline element: its content, as a list item or to-do when it is one, with its nested elements under it. */
  private element(object: StoreObject, link: (address: string) => LinkTarget, depth: number): string {
    const content: string[] = [];
    const nested: string[] = [];
    for (const [id, value] of object.properties) {
      if (id === LIST_NODES) continue;
      for (const childId of referenced(value)) {
        const child = this.object(childId);
        if (child === undefined) continue;
        (child.jcid === OUTLINE_ELEMENT ? nested : content).push(this.render(child, link, depth + 1));
      }
    }
    const inner = joinParts(content) + joinParts(nested);
    const todo = this.noteTags(object);
    const list = this.object(referenced(object.properties.get(LIST_NODES))[0]);
    if (todo !== null) return `\ue101<li${todo ? ' class="checked"' : ''}>${inner}</li>`;
    if (list !== undefined) {
      const format = wide(list.properties.get(NUMBER_LIST_FORMAT)) ?? '';
      // A numbered list's format holds the number's placeholder; a bullet's only its symbol.
      return `${format.includes('\ufffd') ? '\ue103' : '\ue102'}<li>${inner}</li>`;
    }
    return inner;
  }

  /**
   * The element's note tags: each becomes a page tag, except a to-do, answered as ticked or not
   * (null for none). Every tag's state carries a status; whether it can be ticked is its
   * definition's business, so a state without a definition counts as a to-do only by its status.
   */
  private noteTags(object: StoreObject): boolean | null {
    const states = object.properties.get(NOTE_TAG_STATES);
    if (states?.kind !== 'sets') return null;
    let todo: boolean | null = null;
    for (const state of states.sets) {
      const status = numberOf(state.get(ACTION_ITEM_STATUS));
      const definition = this.object(referenced(state.get(NOTE_TAG_DEFINITION_REF))[0]);
      const type = numberOf(definition?.properties.get(ACTION_ITEM_TYPE));
      if (type !== null ? type < CHECKABLE_TYPES_END : definition === undefined && status !== null) {
        todo = (todo ?? false) || ((status ?? 0) & 1) === 1;
        continue;
      }
      const label = wide(definition?.properties.get(NOTE_TAG_LABEL))?.trim();
      if (label) this.tags.add(label);
    }
    return todo;
  }

  private paragraph(object: StoreObject, link: (address: string) => LinkTarget): string {
    const paragraphStyle = this.object(referenced(object.properties.get(PARAGRAPH_STYLE_REF))[0])?.properties ?? null;
    const styled = textRuns(object).map((run) => ({ text: run.text, style: this.object(run.styleId)?.properties ?? null }));
    // An equation is a stretch of runs in math formatting; it has no form here and is counted once.
    let inEquation = false;
    const runs = styled.filter((run) => {
      if (!flagOf(run.style?.get(MATH_FORMATTING))) {
        if (run.text !== '') inEquation = false;
        return true;
      }
      if (!inEquation && run.text !== '') {
        this.noForm += 1;
        inEquation = true;
      }
      return false;
    });
    const fontOf = (style: PropertySet | null): string => (wide(style?.get(FONT)) ?? wide(paragraphStyle?.get(FONT)) ?? '').trim().toLowerCase();
    const visible = runs.filter((run) => run.text.trim() !== '');
    if (visible.length > 0 && visible.every((run) => MONOSPACED.has(fontOf(run.style)))) {
      return `<pre>${escapeHtml(runs.map((run) => run.text).join('')).replace(/\r\n?/g, '\n').replaceAll(VERTICAL_TAB, '\n')}</pre>`;
    }
    let html = '';
    for (const run of runs) {
      let text = run.text;
      let address = wide(run.style?.get(HYPERLINK_URL));
      // A link's address may sit in a hidden field at the start of its run.
      const field = /^\ufddfHYPERLINK "([^"]*)"/.exec(text);
      if (field) {
        address = field[1]!;
        text = text.slice(field[0].length);
      }
      let piece = escapeHtml(text.replace(/\ufddf/g, '')).replace(/\r\n?/g, '<br>').replaceAll(VERTICAL_TAB, '<br>');
      if (piece === '') continue;
      const style = run.style;
      if (flagOf(style?.get(BOLD))) piece = `<b>${piece}</b>`;
      if (flagOf(style?.get(ITALIC))) piece = `<i>${piece}</i>`;
      if (flagOf(style?.get(UNDERLINE))) piece = `<u>${piece}</u>`;
      if (flagOf(style?.get(STRIKETHROUGH))) piece = `<s>${piece}</s>`;
      if (flagOf(style?.get(SUPERSCRIPT))) piece = `<sup>${piece}</sup>`;
      if (flagOf(style?.get(SUBSCRIPT))) piece = `<sub>${piece}</sub>`;
      if (address !== null && (address !== '' || flagOf(style?.get(HYPERLINK)))) {
        const target = link(address);
        if (target.kind === 'page') piece = `<a href="${escapeHtml(target.path)}">${piece}</a>`;
        else if (target.kind === 'web') piece = `<a href="${escapeHtml(target.href)}">${piece}</a>`;
      }
      html += piece;
    }
    return `<p>${html}</p>`;
  }

  private fileData(object: StoreObject, container: number): { data: Uint8Array | null } {
    const holder = this.object(referenced(object.properties.get(container))[0]);
    return { data: holder?.fileData ?? null };
  }

  private addFile(name: string, data: Uint8Array | null, picture: boolean): string {
    const path = `onenote-files/${this.files.length + 1}/${encodeURIComponent(name)}`;
    this.files.push({ path, name, data, picture });
    return path;
  }

  private picture(object: StoreObject): string {
    const { data } = this.fileData(object, PICTURE_CONTAINER);
    const name = wide(object.properties.get(IMAGE_FILENAME))?.trim() || 'picture';
    const alt = wide(object.properties.get(IMAGE_ALT_TEXT)) ?? '';
    const path = this.addFile(name, data, true);
    return `<p><img src="${escapeHtml(path)}" alt="${escapeHtml(alt)}"></p>`;
  }

  private attachment(object: StoreObject): string {
    const name = wide(object.properties.get(EMBEDDED_FILE_NAME))?.trim() || 'file';
    // A clip recorded in OneNote says so; one inserted from a file is known by its name.
    if ((numberOf(object.properties.get(RECORD_MEDIA)) ?? 0) !== 0 || AUDIO_VIDEO.test(name)) {
      this.noForm += 1;
      return '';
    }
    const { data } = this.fileData(object, EMBEDDED_FILE_CONTAINER);
    const path = this.addFile(name, data, false);
    return `<p><a href="${escapeHtml(path)}">${escapeHtml(name)}</a></p>`;
  }
}

/** The page object spaces of a section in the order its page series give them; any others after. */
function pageSpaces(store: RevisionStore): ObjectSpace[] {
  const root = store.spaces.get(store.rootSpace);
  const order: string[] = [];
  const section = root?.objects.get(root.roots.get(ROLE_CONTENT) ?? '');
  if (root !== undefined && section?.jcid === SECTION_NODE) {
    for (const value of section.properties.values()) {
      for (const id of referenced(value)) {
        const series = root.objects.get(id);
        if (series?.jcid !== PAGE_SERIES_NODE) continue;
        for (const inner of series.properties.values()) if (inner.kind === 'spaces') for (const space of inner.ids) if (space !== null && !order.includes(space)) order.push(space);
      }
    }
  }
  for (const id of store.spaces.keys()) if (id !== store.rootSpace && !order.includes(id)) order.push(id);
  return order.map((id) => store.spaces.get(id)).filter((space): space is ObjectSpace => space !== undefined);
}

/** A page's content root: the page node under its manifest, or the content root itself. */
function pageNode(space: ObjectSpace): StoreObject | undefined {
  const root = space.objects.get(space.roots.get(ROLE_CONTENT) ?? '');
  if (root?.jcid === PAGE_NODE) return root;
  if (root?.jcid !== PAGE_MANIFEST) return undefined;
  for (const value of root.properties.values()) for (const id of referenced(value)) if (space.objects.get(id)?.jcid === PAGE_NODE) return space.objects.get(id);
  return undefined;
}

/** The plain text under a title node. */
function titleText(space: ObjectSpace, node: StoreObject): string {
  const texts: string[] = [];
  const visit = (object: StoreObject, depth: number): void => {
    if (depth > DEPTH_MOST) return;
    if (object.jcid === RICH_TEXT) {
      const runs = textRuns(object);
      texts.push(runs.map((run) => run.text).join(''));
      return;
    }
    for (const value of object.properties.values()) for (const id of referenced(value)) {
      const child = space.objects.get(id);
      if (child !== undefined && child.jcid !== PARAGRAPH_STYLE) visit(child, depth + 1);
    }
  };
  for (const value of node.properties.values()) for (const id of referenced(value)) {
    const child = space.objects.get(id);
    if (child?.jcid === TITLE) visit(child, 0);
  }
  return texts.join(' ').replace(/\s+/g, ' ').trim();
}

/** The pages of a section store, in section order. A password-protected store has none. */
export function sectionPages(store: RevisionStore): SectionPage[] {
  if (store.encrypted) return [];
  const pages: SectionPage[] = [];
  for (const space of pageSpaces(store)) {
    const node = pageNode(space);
    if (node === undefined) continue;
    const metadata = space.objects.get(space.roots.get(ROLE_METADATA) ?? '');
    const properties = metadata?.properties ?? node.properties;
    const title = (wide(metadata?.properties.get(CACHED_TITLE)) ?? titleText(space, node)).replace(/\s+/g, ' ').trim();
    const level = numberOf(metadata?.properties.get(PAGE_LEVEL)) ?? 1;
    const reader = new PageReader(space);
    // Rendered once up front for the files, tags and counts; again with the notebook's links later.
    reader.render(node, () => ({ kind: 'text' }));
    const files = [...reader.files];
    const tags = [...reader.tags];
    const noForm = reader.noForm;
    pages.push({
      id: space.id,
      title,
      level: Math.max(1, level),
      created: timeOf(properties, CREATION_FILE_TIME, CREATION_TIME_32) ?? timeOf(node.properties, CREATION_FILE_TIME, CREATION_TIME_32),
      modified: timeOf(properties, MODIFIED_FILE_TIME, MODIFIED_TIME_32) ?? timeOf(node.properties, MODIFIED_FILE_TIME, MODIFIED_TIME_32),
      tags,
      files,
      noForm,
      html: (link) => joinParts([new PageReader(space).render(node, link)]),
    });
  }
  return pages;
}
