// The revision store OneNote keeps sections (.one) and tables of contents (.onetoc2) in: a header,
// file node lists reached by chunk references, object spaces with their revisions, and the property
// sets of their objects. This answers, for each object space, the objects of its current revision,
// their references resolved to stable ids; what the objects mean is the section reader's business.
// Every reference is checked against the file before it is followed, and a list visited twice is
// a fault, so a forged file fails as damaged instead of looping or reading past its end.

export const SECTION_FILE_TYPE = '{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}';
export const TOC_FILE_TYPE = '{43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}';
export const STORE_FILE_FORMAT = '{109ADD3F-911B-49F5-A5D0-1791EDC8AED8}';
// The packaging OneNote uses for sections kept online (file synchronisation over SOAP and HTTP).
export const ONLINE_FILE_FORMAT = '{638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}';
const FILE_DATA_HEADER = '{BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC}';

const HEADER_SIZE = 1024;
const LIST_MAGIC_LOW = 0xf5f7f4c4;
const LIST_MAGIC_HIGH = 0xa4567ab1;
const LIST_FOOTER_LOW = 0x8233ba4b;
const LIST_FOOTER_HIGH = 0x8bc215c3;
const LIST_HEADER_SIZE = 16;
const LIST_TRAILER_SIZE = 20;
const TRANSACTION_SENTINEL = 1;
const ROLE_CONTENT = 1;

// File node ids.
const OBJECT_SPACE_MANIFEST_ROOT = 0x004;
const OBJECT_SPACE_MANIFEST_LIST_REFERENCE = 0x008;
const REVISION_MANIFEST_LIST_REFERENCE = 0x010;
const REVISION_MANIFEST_START_4 = 0x01b;
const REVISION_MANIFEST_END = 0x01c;
const REVISION_MANIFEST_START_6 = 0x01e;
const REVISION_MANIFEST_START_7 = 0x01f;
const GLOBAL_ID_TABLE_START = 0x021;
const GLOBAL_ID_TABLE_START_2 = 0x022;
const GLOBAL_ID_TABLE_ENTRY = 0x024;
const GLOBAL_ID_TABLE_ENTRY_2 = 0x025;
const GLOBAL_ID_TABLE_ENTRY_3 = 0x026;
const OBJECT_DECLARATION_WITH_REF_COUNT = 0x02d;
const OBJECT_DECLARATION_WITH_REF_COUNT_2 = 0x02e;
const OBJECT_REVISION_WITH_REF_COUNT = 0x041;
const OBJECT_REVISION_WITH_REF_COUNT_2 = 0x042;
const ROOT_OBJECT_REFERENCE_2 = 0x059;
const ROOT_OBJECT_REFERENCE_3 = 0x05a;
const REVISION_ROLE_DECLARATION = 0x05c;
const REVISION_ROLE_AND_CONTEXT_DECLARATION = 0x05d;
const OBJECT_DECLARATION_FILE_DATA_3 = 0x072;
const OBJECT_DECLARATION_FILE_DATA_3_LARGE = 0x073;
const OBJECT_DATA_ENCRYPTION_KEY = 0x07c;
const FILE_DATA_STORE_LIST_REFERENCE = 0x090;
const FILE_DATA_STORE_OBJECT_REFERENCE = 0x094;
const OBJECT_DECLARATION_2 = 0x0a4;
const OBJECT_DECLARATION_2_LARGE = 0x0a5;
const OBJECT_GROUP_LIST_REFERENCE = 0x0b0;
const READ_ONLY_OBJECT_DECLARATION_2 = 0x0c4;
const READ_ONLY_OBJECT_DECLARATION_2_LARGE = 0x0c5;
const CHUNK_TERMINATOR = 0x0ff;

// Property types (the bits 26 to 30 of a property id).
const TYPE_BOOL = 0x2;
const TYPE_OBJECT_ID = 0x8;
const TYPE_OBJECT_IDS = 0x9;
const TYPE_SPACE_ID = 0xa;
const TYPE_SPACE_IDS = 0xb;
const TYPE_CONTEXT_ID = 0xc;
const TYPE_CONTEXT_IDS = 0xd;
const TYPE_PROPERTY_VALUES = 0x10;
const TYPE_PROPERTY_SET = 0x11;
const FIXED_SIZES: Record<number, number> = { 0x1: 0, 0x2: 0, 0x3: 1, 0x4: 2, 0x5: 4, 0x6: 8 };

export type StoreFailure = 'not-onenote' | 'online' | 'damaged';

export class StoreError extends Error {
  readonly kind: StoreFailure;
  constructor(kind: StoreFailure, detail: string) {
    super(detail);
    this.name = 'StoreError';
    this.kind = kind;
  }
}

const damaged = (detail: string): StoreError => new StoreError('damaged', detail);

/** A property's value: its flag, its bytes, the ids it refers to, or the property sets it holds. */
export type PropertyValue =
  | { kind: 'bool'; value: boolean }
  | { kind: 'bytes'; value: Uint8Array }
  | { kind: 'objects'; ids: (string | null)[] }
  | { kind: 'spaces'; ids: (string | null)[] }
  | { kind: 'sets'; sets: PropertySet[] };

/** A property set in its stored order: property id (with its type bits, without a flag's value bit) → value. */
export type PropertySet = Map<number, PropertyValue>;

export interface StoreObject {
  readonly id: string;
  readonly jcid: number;
  readonly properties: PropertySet;
  /** For file data objects: the stored bytes, or null when they live outside the file. */
  readonly fileData?: Uint8Array | null;
}

export interface ObjectSpace {
  readonly id: string;
  /** Root role → object id, in the current revision. */
  readonly roots: ReadonlyMap<number, string>;
  readonly objects: ReadonlyMap<string, StoreObject>;
}

export interface RevisionStore {
  readonly kind: 'section' | 'toc';
  readonly rootSpace: string;
  readonly spaces: ReadonlyMap<string, ObjectSpace>;
  /** The store holds an encryption key: the section is password protected and its objects are unreadable. */
  readonly encrypted: boolean;
}

const u16 = (bytes: Uint8Array, at: number): number => bytes[at]! | (bytes[at + 1]! << 8);
const u32 = (bytes: Uint8Array, at: number): number => (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;

function u64(bytes: Uint8Array, at: number): number {
  const high = u32(bytes, at + 4);
  if (high > 0x1fffff) return Number.MAX_SAFE_INTEGER;
  return high * 0x1_0000_0000 + u32(bytes, at);
}

const hex = (value: number, digits: number): string => value.toString(16).toUpperCase().padStart(digits, '0');

/** A GUID as its registry text: the first three fields are stored little-endian. */
export function guidAt(bytes: Uint8Array, at: number): string {
  let tail = '';
  for (let index = 8; index < 16; index += 1) tail += hex(bytes[at + index]!, 2);
  return `{${hex(u32(bytes, at), 8)}-${hex(u16(bytes, at + 4), 4)}-${hex(u16(bytes, at + 6), 4)}-${tail.slice(0, 4)}-${tail.slice(4)}}`;
}

const NIL_GUID = '{00000000-0000-0000-0000-000000000000}';
const extendedKey = (guid: string, n: number): string => `${guid}#${n}`;
const extendedAt = (bytes: Uint8Array, at: number): string => extendedKey(guidAt(bytes, at), u32(bytes, at + 16));
const isNilExtended = (key: string): boolean => key === extendedKey(NIL_GUID, 0);

interface Chunk {
  start: number;
  size: number;
}

interface FileNode {
  id: number;
  /** The node's chunk reference, for nodes that carry one. */
  chunk: Chunk | null;
  /** The node's fields after its header and chunk reference. */
  fields: Uint8Array;
}

/** A global id table: CompactID guid index → GUID. */
type IdTable = Map<number, string>;

interface Declaration {
  jcid: number;
  chunk: Chunk | null;
  table: IdTable;
  fileData?: Uint8Array | null;
}

interface Revision {
  id: string;
  dependent: string;
  role: number;
  context: string;
  declarations: Map<string, Declaration>;
  roots: Map<number, string>;
}

class StoreReader {
  private readonly counts = new Map<number, number>();
  private readonly visited = new Set<number>();
  private readonly fileData = new Map<string, Uint8Array>();
  encrypted = false;

  constructor(private readonly bytes: Uint8Array) {}

  chunk(start: number, size: number): Chunk {
    if (start + size > this.bytes.length) throw damaged('reference past the end of the file');
    return { start, size };
  }

  /** A 64-bit offset and 32-bit size reference; null for the nil and zero references. */
  chunk64x32(at: number): Chunk | null {
    if (u32(this.bytes, at) === 0xffffffff && u32(this.bytes, at + 4) === 0xffffffff) return null;
    const start = u64(this.bytes, at);
    const size = u32(this.bytes, at + 8);
    if (start === 0 && size === 0) return null;
    return this.chunk(start, size);
  }

  readTransactions(log: Chunk | null, transactions: number): void {
    let fragment = log;
    let done = 0;
    const seen = new Set<number>();
    const pending = new Map<number, number>();
    while (fragment !== null && done < transactions) {
      if (seen.has(fragment.start) || fragment.size < 12) throw damaged('transaction log loops or is cut short');
      seen.add(fragment.start);
      const entries = Math.floor((fragment.size - 12) / 8);
      for (let index = 0; index < entries && done < transactions; index += 1) {
        const at = fragment.start + index * 8;
        const source = u32(this.bytes, at);
        if (source === TRANSACTION_SENTINEL) {
          for (const [list, count] of pending) this.counts.set(list, count);
          pending.clear();
          done += 1;
        } else if (source !== 0) pending.set(source, u32(this.bytes, at + 4));
      }
      fragment = this.chunk64x32(fragment.start + fragment.size - 12);
    }
  }

  /** The nodes of a file node list, as many as the committed transactions say it holds. */
  list(first: Chunk): FileNode[] {
    const nodes: FileNode[] = [];
    let fragment: Chunk | null = first;
    let listId: number | null = null;
    let limit = Infinity;
    while (fragment !== null) {
      if (this.visited.has(fragment.start)) throw damaged('file node list visited twice');
      this.visited.add(fragment.start);
      const { start, size } = fragment;
      if (size < LIST_HEADER_SIZE + LIST_TRAILER_SIZE) throw damaged('file node list fragment too small');
      const end = start + size;
      if (u32(this.bytes, start) !== LIST_MAGIC_LOW || u32(this.bytes, start + 4) !== LIST_MAGIC_HIGH) throw damaged('no file node list header');
      if (u32(this.bytes, end - 8) !== LIST_FOOTER_LOW || u32(this.bytes, end - 4) !== LIST_FOOTER_HIGH) throw damaged('no file node list footer');
      const id = u32(this.bytes, start + 8);
      if (listId === null) {
        listId = id;
        limit = this.counts.get(id) ?? Infinity;
      } else if (id !== listId) throw damaged('fragment of another list');
      const nodesEnd = end - LIST_TRAILER_SIZE;
      let at = start + LIST_HEADER_SIZE;
      let next: Chunk | null = null;
      while (at + 4 <= nodesEnd && nodes.length < limit) {
        const header = u32(this.bytes, at);
        const nodeId = header & 0x3ff;
        if (nodeId === 0) break;
        if (nodeId === CHUNK_TERMINATOR) {
          next = this.chunk64x32(nodesEnd);
          break;
        }
        const nodeSize = (header >>> 10) & 0x1fff;
        if (nodeSize < 4 || at + nodeSize > nodesEnd) throw damaged('file node out of range');
        nodes.push(this.node(header, at, nodeSize));
        at += nodeSize;
      }
      fragment = nodes.length < limit ? next : null;
    }
    return nodes;
  }

  private node(header: number, at: number, size: number): FileNode {
    const id = header & 0x3ff;
    const stpFormat = (header >>> 23) & 0x3;
    const cbFormat = (header >>> 25) & 0x3;
    const baseType = (header >>> 27) & 0xf;
    const end = at + size;
    let field = at + 4;
    let chunk: Chunk | null = null;
    if (baseType === 1 || baseType === 2) {
      const stpBytes = [8, 4, 2, 4][stpFormat]!;
      const cbBytes = [4, 8, 1, 2][cbFormat]!;
      if (field + stpBytes + cbBytes > end) throw damaged('file node reference out of range');
      let start = stpBytes === 8 ? u64(this.bytes, field) : stpBytes === 4 ? u32(this.bytes, field) : u16(this.bytes, field);
      const allOnes = stpBytes === 8 ? u32(this.bytes, field) === 0xffffffff && u32(this.bytes, field + 4) === 0xffffffff : start === 2 ** (stpBytes * 8) - 1;
      if (stpFormat >= 2) start *= 8;
      field += stpBytes;
      let length = cbBytes === 8 ? u64(this.bytes, field) : cbBytes === 4 ? u32(this.bytes, field) : cbBytes === 2 ? u16(this.bytes, field) : this.bytes[field]!;
      if (cbFormat >= 2) length *= 8;
      field += cbBytes;
      if (!allOnes && !(start === 0 && length === 0)) chunk = this.chunk(start, length);
    }
    return { id, chunk, fields: this.bytes.subarray(field, end) };
  }

  /** The bytes of a file data store object, looked up by the GUID a file data declaration names. */
  readFileDataStore(list: Chunk): void {
    for (const node of this.list(list)) {
      if (node.id !== FILE_DATA_STORE_OBJECT_REFERENCE || node.chunk === null || node.fields.length < 16) continue;
      const { start, size } = node.chunk;
      if (size < 36 || guidAt(this.bytes, start) !== FILE_DATA_HEADER) throw damaged('file data object without its header');
      const length = u64(this.bytes, start + 16);
      if (36 + length > size) throw damaged('file data past its object');
      this.fileData.set(guidAt(node.fields, 0), this.bytes.subarray(start + 36, start + 36 + length));
    }
  }

  /** A stored file's bytes for a reference of the form "<ifndf>{guid}"; null for files kept beside the section. */
  storedFile(reference: string): Uint8Array | null {
    const match = /^<ifndf>(\{[0-9A-Fa-f-]{36}\})$/.exec(reference);
    return match ? (this.fileData.get(match[1]!.toUpperCase()) ?? null) : null;
  }

  bytesOf(chunk: Chunk): Uint8Array {
    return this.bytes.subarray(chunk.start, chunk.start + chunk.size);
  }
}

function wideString(bytes: Uint8Array, at: number): { text: string; end: number } {
  if (at + 4 > bytes.length) throw damaged('string out of range');
  const length = u32(bytes, at);
  const end = at + 4 + length * 2;
  if (end > bytes.length) throw damaged('string out of range');
  let text = '';
  for (let index = at + 4; index < end; index += 2) text += String.fromCharCode(u16(bytes, index));
  return { text, end };
}

function compactId(bytes: Uint8Array, at: number, table: IdTable): string | null {
  const value = u32(bytes, at);
  const guid = table.get(value >>> 8);
  return guid === undefined ? null : extendedKey(guid, value & 0xff);
}

/** Reads one object's property set with the id streams before it. */
function readObjectPropertySet(data: Uint8Array, table: IdTable): PropertySet {
  let at = 0;
  const stream = (): { ids: (string | null)[]; extended: boolean; noOsids: boolean } => {
    if (at + 4 > data.length) throw damaged('id stream out of range');
    const header = u32(data, at);
    const count = header & 0xffffff;
    at += 4;
    if (at + count * 4 > data.length) throw damaged('id stream out of range');
    const ids: (string | null)[] = [];
    for (let index = 0; index < count; index += 1) ids.push(compactId(data, at + index * 4, table));
    at += count * 4;
    return { ids, extended: (header & 0x40000000) !== 0, noOsids: (header & 0x80000000) !== 0 };
  };
  const objects = stream();
  let spaces: (string | null)[] = [];
  let contexts: (string | null)[] = [];
  if (!objects.noOsids) {
    const osids = stream();
    spaces = osids.ids;
    if (osids.extended) contexts = stream().ids;
  }
  const cursor = { at, objects: 0, spaces: 0, contexts: 0 };
  return readPropertySet(data, cursor, { objects: objects.ids, spaces, contexts }, 0);
}

interface IdStreams {
  objects: (string | null)[];
  spaces: (string | null)[];
  contexts: (string | null)[];
}

interface Cursor {
  at: number;
  objects: number;
  spaces: number;
  contexts: number;
}

const SET_DEPTH_MOST = 32;

function readPropertySet(data: Uint8Array, cursor: Cursor, streams: IdStreams, depth: number): PropertySet {
  if (depth > SET_DEPTH_MOST) throw damaged('property sets nested too deep');
  if (cursor.at + 2 > data.length) throw damaged('property set out of range');
  const count = u16(data, cursor.at);
  cursor.at += 2;
  if (cursor.at + count * 4 > data.length) throw damaged('property ids out of range');
  const ids: number[] = [];
  for (let index = 0; index < count; index += 1) ids.push(u32(data, cursor.at + index * 4));
  cursor.at += count * 4;
  const set: PropertySet = new Map();
  const take = (from: (string | null)[], key: 'objects' | 'spaces' | 'contexts', many: number): (string | null)[] => {
    if (cursor[key] + many > from.length) throw damaged('property refers past its id stream');
    const taken = from.slice(cursor[key], cursor[key] + many);
    cursor[key] += many;
    return taken;
  };
  const need = (length: number): void => {
    if (cursor.at + length > data.length) throw damaged('property data out of range');
  };
  for (const raw of ids) {
    // The top bit is a flag's value, not part of the id.
    const id = raw & 0x7fffffff;
    const type = (id >>> 26) & 0x1f;
    if (type === TYPE_BOOL) {
      set.set(id, { kind: 'bool', value: (raw & 0x80000000) !== 0 });
    } else if (type in FIXED_SIZES || type === 0x7) {
      let length = FIXED_SIZES[type] ?? -1;
      if (length < 0) {
        need(4);
        length = u32(data, cursor.at);
        cursor.at += 4;
      }
      need(length);
      set.set(id, { kind: 'bytes', value: data.subarray(cursor.at, cursor.at + length) });
      cursor.at += length;
    } else if (type === TYPE_OBJECT_ID || type === TYPE_SPACE_ID || type === TYPE_CONTEXT_ID) {
      const key = type === TYPE_OBJECT_ID ? 'objects' : type === TYPE_SPACE_ID ? 'spaces' : 'contexts';
      const ids = take(streams[key], key, 1);
      if (key !== 'contexts') set.set(id, { kind: key, ids });
    } else if (type === TYPE_OBJECT_IDS || type === TYPE_SPACE_IDS || type === TYPE_CONTEXT_IDS) {
      need(4);
      const many = u32(data, cursor.at);
      cursor.at += 4;
      const key = type === TYPE_OBJECT_IDS ? 'objects' : type === TYPE_SPACE_IDS ? 'spaces' : 'contexts';
      const ids = take(streams[key], key, many);
      if (key !== 'contexts') set.set(id, { kind: key, ids });
    } else if (type === TYPE_PROPERTY_VALUES) {
      need(4);
      const many = u32(data, cursor.at);
      cursor.at += 4;
      const sets: PropertySet[] = [];
      if (many > 0) {
        need(4);
        cursor.at += 4;
        for (let index = 0; index < many; index += 1) sets.push(readPropertySet(data, cursor, streams, depth + 1));
      }
      set.set(id, { kind: 'sets', sets });
    } else if (type === TYPE_PROPERTY_SET) {
      set.set(id, { kind: 'sets', sets: [readPropertySet(data, cursor, streams, depth + 1)] });
    } else {
      throw damaged(`property type ${type}`);
    }
  }
  return set;
}

/** Reads the revisions of one object space's revision manifest list. */
function readRevisions(reader: StoreReader, list: Chunk): Revision[] {
  const revisions: Revision[] = [];
  const roles: { id: string; role: number; context: string }[] = [];
  let current: Revision | null = null;
  let table: IdTable = new Map();
  let previousTable: IdTable = new Map();
  const declare = (revision: Revision, nodes: FileNode[]): void => {
    for (const node of nodes) declareNode(node);
    function declareNode(node: FileNode): void {
      const fields = node.fields;
      switch (node.id) {
        case GLOBAL_ID_TABLE_START:
        case GLOBAL_ID_TABLE_START_2:
          previousTable = table;
          table = new Map();
          break;
        case GLOBAL_ID_TABLE_ENTRY:
          table.set(u32(fields, 0), guidAt(fields, 4));
          break;
        case GLOBAL_ID_TABLE_ENTRY_2: {
          const guid = previousTable.get(u32(fields, 0));
          if (guid !== undefined) table.set(u32(fields, 4), guid);
          break;
        }
        case GLOBAL_ID_TABLE_ENTRY_3: {
          const from = u32(fields, 0);
          const many = u32(fields, 4);
          const to = u32(fields, 8);
          for (let index = 0; index < many; index += 1) {
            const guid = previousTable.get(from + index);
            if (guid !== undefined) table.set(to + index, guid);
          }
          break;
        }
        case OBJECT_DECLARATION_2:
        case OBJECT_DECLARATION_2_LARGE:
        case READ_ONLY_OBJECT_DECLARATION_2:
        case READ_ONLY_OBJECT_DECLARATION_2_LARGE: {
          const id = compactId(fields, 0, table);
          if (id !== null) revision.declarations.set(id, { jcid: u32(fields, 4), chunk: node.chunk, table });
          break;
        }
        case OBJECT_DECLARATION_WITH_REF_COUNT:
        case OBJECT_DECLARATION_WITH_REF_COUNT_2: {
          // The older form names only the class index; such objects are always property sets.
          const id = compactId(fields, 0, table);
          if (id !== null) revision.declarations.set(id, { jcid: 0x00020000 | (u32(fields, 4) & 0x3ff), chunk: node.chunk, table });
          break;
        }
        case OBJECT_REVISION_WITH_REF_COUNT:
        case OBJECT_REVISION_WITH_REF_COUNT_2: {
          const id = compactId(fields, 0, table);
          const before = id === null ? undefined : findDeclaration(revisions, revision, id);
          if (id !== null && before !== undefined) revision.declarations.set(id, { jcid: before.jcid, chunk: node.chunk, table });
          break;
        }
        case OBJECT_DECLARATION_FILE_DATA_3:
        case OBJECT_DECLARATION_FILE_DATA_3_LARGE: {
          const id = compactId(fields, 0, table);
          const reference = wideString(fields, node.id === OBJECT_DECLARATION_FILE_DATA_3 ? 9 : 12).text;
          if (id !== null) revision.declarations.set(id, { jcid: u32(fields, 4), chunk: null, table, fileData: reader.storedFile(reference) });
          break;
        }
        case OBJECT_GROUP_LIST_REFERENCE:
          if (node.chunk !== null) {
            const outer = table;
            for (const inner of reader.list(node.chunk)) declareNode(inner);
            table = outer;
          }
          break;
        case ROOT_OBJECT_REFERENCE_2: {
          const id = compactId(fields, 0, table);
          if (id !== null) revision.roots.set(u32(fields, 4), id);
          break;
        }
        case ROOT_OBJECT_REFERENCE_3:
          revision.roots.set(u32(fields, 20), extendedAt(fields, 0));
          break;
        case OBJECT_DATA_ENCRYPTION_KEY:
          reader.encrypted = true;
          break;
        default:
          break;
      }
    }
  };
  for (const node of reader.list(list)) {
    const fields = node.fields;
    if (node.id === REVISION_MANIFEST_START_4 || node.id === REVISION_MANIFEST_START_6 || node.id === REVISION_MANIFEST_START_7) {
      // The older start (tables of contents) has the creation time before the role.
      const roleAt = node.id === REVISION_MANIFEST_START_4 ? 48 : 40;
      if (fields.length < (node.id === REVISION_MANIFEST_START_7 ? 66 : roleAt + 6)) throw damaged('revision manifest start cut short');
      current = {
        id: extendedAt(fields, 0),
        dependent: extendedAt(fields, 20),
        role: u32(fields, roleAt),
        context: node.id === REVISION_MANIFEST_START_7 ? extendedAt(fields, 46) : extendedKey(NIL_GUID, 0),
        declarations: new Map(),
        roots: new Map(),
      };
      table = new Map();
      revisions.push(current);
    } else if (node.id === REVISION_MANIFEST_END) {
      current = null;
    } else if (node.id === REVISION_ROLE_DECLARATION || node.id === REVISION_ROLE_AND_CONTEXT_DECLARATION) {
      roles.push({ id: extendedAt(fields, 0), role: u32(fields, 20), context: node.id === REVISION_ROLE_AND_CONTEXT_DECLARATION ? extendedAt(fields, 24) : extendedKey(NIL_GUID, 0) });
    } else if (current !== null) {
      declare(current, [node]);
    }
  }
  // A later role declaration makes an earlier revision the current one for its role.
  for (const { id, role, context } of roles) {
    const at = revisions.findIndex((revision) => revision.id === id);
    if (at >= 0) revisions.push({ ...revisions[at]!, role, context });
  }
  return revisions;
}

function findDeclaration(revisions: Revision[], from: Revision, id: string): Declaration | undefined {
  const byId = new Map(revisions.map((revision) => [revision.id, revision]));
  const seen = new Set<string>();
  let revision: Revision | undefined = from;
  while (revision !== undefined && !seen.has(revision.id)) {
    seen.add(revision.id);
    const found = revision.declarations.get(id);
    if (found !== undefined) return found;
    revision = isNilExtended(revision.dependent) ? undefined : byId.get(revision.dependent);
  }
  return undefined;
}

/** The objects and roots of an object space's current content revision, following what it depends on. */
function currentContent(reader: StoreReader, id: string, revisions: Revision[]): ObjectSpace {
  const defaultContext = extendedKey(NIL_GUID, 0);
  const latest = [...revisions].reverse().find((revision) => revision.role === ROLE_CONTENT && revision.context === defaultContext) ?? revisions[revisions.length - 1];
  const chain: Revision[] = [];
  const byId = new Map(revisions.map((revision) => [revision.id, revision]));
  const seen = new Set<string>();
  for (let revision = latest; revision !== undefined && !seen.has(revision.id); revision = isNilExtended(revision.dependent) ? undefined : byId.get(revision.dependent)) {
    seen.add(revision.id);
    chain.unshift(revision);
  }
  const declarations = new Map<string, Declaration>();
  const roots = new Map<number, string>();
  for (const revision of chain) {
    for (const [objectId, declaration] of revision.declarations) declarations.set(objectId, declaration);
    for (const [role, objectId] of revision.roots) roots.set(role, objectId);
  }
  const objects = new Map<string, StoreObject>();
  if (!reader.encrypted) {
    for (const [objectId, declaration] of declarations) {
      const properties = declaration.chunk === null ? new Map() : readObjectPropertySet(reader.bytesOf(declaration.chunk), declaration.table);
      objects.set(objectId, { id: objectId, jcid: declaration.jcid, properties, ...(declaration.fileData !== undefined ? { fileData: declaration.fileData } : {}) });
    }
  }
  return { id, roots, objects };
}

/**
 * Reads a revision store file. Fails with a `StoreError`: "not-onenote" when the header is not a
 * section's or a table of contents', "online" for the packaging OneNote keeps online sections in,
 * "damaged" for any structural fault. A password-protected section answers `encrypted` and no objects.
 */
export function readRevisionStore(bytes: Uint8Array): RevisionStore {
  if (bytes.length < HEADER_SIZE) throw new StoreError('not-onenote', 'shorter than a revision store header');
  const type = guidAt(bytes, 0);
  if (type !== SECTION_FILE_TYPE && type !== TOC_FILE_TYPE) throw new StoreError('not-onenote', 'not a section or table of contents');
  const format = guidAt(bytes, 48);
  if (format === ONLINE_FILE_FORMAT) throw new StoreError('online', 'online packaging');
  if (format !== STORE_FILE_FORMAT) throw new StoreError('not-onenote', `file format ${format}`);
  const reader = new StoreReader(bytes);
  try {
    reader.readTransactions(reader.chunk64x32(160), u32(bytes, 96));
    const root = reader.chunk64x32(172);
    if (root === null) throw damaged('no root file node list');
    let rootSpace: string | null = null;
    const spaceLists: { id: string; chunk: Chunk }[] = [];
    for (const node of reader.list(root)) {
      if (node.id === OBJECT_SPACE_MANIFEST_ROOT) rootSpace = extendedAt(node.fields, 0);
      else if (node.id === OBJECT_SPACE_MANIFEST_LIST_REFERENCE && node.chunk !== null) spaceLists.push({ id: extendedAt(node.fields, 0), chunk: node.chunk });
      else if (node.id === FILE_DATA_STORE_LIST_REFERENCE && node.chunk !== null) reader.readFileDataStore(node.chunk);
    }
    if (rootSpace === null) throw damaged('no root object space');
    const spaces = new Map<string, ObjectSpace>();
    for (const { id, chunk } of spaceLists) {
      // The manifest list names the revision manifest lists; the last one is current.
      const references = reader.list(chunk).filter((node) => node.id === REVISION_MANIFEST_LIST_REFERENCE && node.chunk !== null);
      const last = references[references.length - 1];
      const revisions = last ? readRevisions(reader, last.chunk!) : [];
      spaces.set(id, revisions.length > 0 ? currentContent(reader, id, revisions) : { id, roots: new Map(), objects: new Map() });
    }
    if (!spaces.has(rootSpace)) throw damaged('root object space is not listed');
    return { kind: type === SECTION_FILE_TYPE ? 'section' : 'toc', rootSpace, spaces, encrypted: reader.encrypted };
  } catch (error) {
    if (error instanceof StoreError) throw error;
    // An index past a field's end reads as undefined and surfaces as a type error: a damaged file.
    throw damaged(error instanceof Error ? error.message : String(error));
  }
}
