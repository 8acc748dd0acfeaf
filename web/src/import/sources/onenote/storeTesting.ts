// Test-only: writes small revision store files (sections and tables of contents) from a plain
// description of object spaces, objects and properties, laid out as the store format publishes it,
// so the readers' tests make every section they need at run time.
import { concatBytes } from '../../../crypto/encoding';

// The published numbers, written out here rather than taken from the reader, so a wrong number in
// the reader shows up as a failing read instead of being copied into the files it is tested on.
const SECTION_FILE_TYPE = '{7B5C52E4-D88C-4DA7-AEB1-5378D02996D3}';
const TOC_FILE_TYPE = '{43FF2FA1-EFD9-4C76-9EE2-10EA5722765F}';
const STORE_FILE_FORMAT = '{109ADD3F-911B-49F5-A5D0-1791EDC8AED8}';
const ONLINE_FILE_FORMAT = '{638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}';
const FILE_DATA_HEADER = '{BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC}';
const FILE_DATA_FOOTER = '{71FBA722-0F79-4A0B-BB13-899256426B24}';
const NODE = {
  objectSpaceManifestRoot: 0x004,
  objectSpaceManifestListReference: 0x008,
  objectSpaceManifestListStart: 0x00c,
  revisionManifestListReference: 0x010,
  revisionManifestListStart: 0x014,
  revisionManifestStart4: 0x01b,
  revisionManifestEnd: 0x01c,
  revisionManifestStart6: 0x01e,
  revisionManifestStart7: 0x01f,
  globalIdTableStart: 0x021,
  globalIdTableStart2: 0x022,
  globalIdTableEntry: 0x024,
  globalIdTableEnd: 0x028,
  objectDeclarationWithRefCount: 0x02d,
  rootObjectReference2: 0x059,
  rootObjectReference3: 0x05a,
  objectDeclarationFileData3: 0x072,
  objectDataEncryptionKey: 0x07c,
  fileDataStoreListReference: 0x090,
  fileDataStoreObjectReference: 0x094,
  objectDeclaration2: 0x0a4,
  objectGroupListReference: 0x0b0,
  objectGroupStart: 0x0b4,
  objectGroupEnd: 0x0b8,
} as const;
const TYPE_FOUR_BYTES_OF_LENGTH = 0x7;
const TYPE_OBJECT_IDS = 0x9;
const TYPE_SPACE_IDS = 0xb;
const TYPE_PROPERTY_VALUES = 0x10;
const TYPE_PROPERTY_SET = 0x11;

export interface FixtureProperty {
  id: number;
  bool?: boolean;
  bytes?: Uint8Array;
  /** Object numbers in the same object space (null for a nil reference). */
  objects?: (number | null)[];
  /** GUIDs of other object spaces. */
  spaces?: string[];
  sets?: FixtureProperty[][];
}

export interface FixtureObject {
  n: number;
  jcid: number;
  properties?: FixtureProperty[];
  /** A file data object: the GUID of its bytes in the file data store, or a file kept outside. */
  fileReference?: string;
}

export interface FixtureSpace {
  guid: string;
  /** Root role → object number. */
  roots: Record<number, number>;
  objects: FixtureObject[];
  encrypted?: boolean;
}

/**
 * How a revision begins: the older start with a creation time (OneNote writes it in tables of
 * contents), the one sections use, or that one with a context.
 */
export type RevisionStart = 'start4' | 'start6' | 'start7';

export interface FixtureStore {
  kind?: 'section' | 'toc';
  /** By default "start6" for sections and "start4" for tables of contents. */
  revisionStart?: RevisionStart;
  /** The global id table's start node: the older form (tables of contents) or the newer (sections). */
  idTableStart?: 'older' | 'newer';
  /**
   * Where objects are declared: in object groups, roots named by extended GUID (sections), or in
   * the revision itself in the older form, roots named by compact id (tables of contents).
   */
  declarations?: 'groups' | 'revision';
  /** Each object space ends with a later, empty revision of another role, which a reader must pass over. */
  laterRevision?: boolean;
  online?: boolean;
  rootSpace: string;
  spaces: FixtureSpace[];
  /** GUID → bytes kept in the file data store. */
  files?: Record<string, Uint8Array>;
}

export const wideText = (text: string): Uint8Array => {
  const out = new Uint8Array(text.length * 2);
  for (let index = 0; index < text.length; index += 1) {
    out[index * 2] = text.charCodeAt(index) & 0xff;
    out[index * 2 + 1] = text.charCodeAt(index) >> 8;
  }
  return out;
};

export const littleEndian = (value: number, size: number): Uint8Array => {
  const out = new Uint8Array(size);
  let rest = value;
  for (let index = 0; index < size; index += 1) {
    out[index] = rest % 256;
    rest = Math.floor(rest / 256);
  }
  return out;
};

export function guidBytes(guid: string): Uint8Array {
  const hex = guid.replace(/[{}-]/g, '');
  const out = new Uint8Array(16);
  const part = (start: number, length: number): number => parseInt(hex.slice(start, start + length), 16);
  out.set(littleEndian(part(0, 8), 4), 0);
  out.set(littleEndian(part(8, 4), 2), 4);
  out.set(littleEndian(part(12, 4), 2), 6);
  for (let index = 0; index < 8; index += 1) out[8 + index] = part(16 + index * 2, 2);
  return out;
}

const concat = (parts: Uint8Array[]): Uint8Array => concatBytes(...parts);

const extended = (guid: string, n: number): Uint8Array => concat([guidBytes(guid), littleEndian(n, 4)]);
const compact = (n: number, index: number): Uint8Array => littleEndian(((index << 8) | n) >>> 0, 4);
const NIL = '{00000000-0000-0000-0000-000000000000}';

interface Chunk {
  start: number;
  size: number;
}

class Writer {
  private readonly parts: Uint8Array[] = [new Uint8Array(1024)];
  private length = 1024;
  private nextList = 0x10;
  readonly transactions: [number, number][] = [];

  append(bytes: Uint8Array): Chunk {
    const padded = concat([bytes, new Uint8Array((8 - (bytes.length % 8)) % 8)]);
    const chunk = { start: this.length, size: bytes.length };
    this.parts.push(padded);
    this.length += padded.length;
    return chunk;
  }

  /** A file node list in one fragment; its node count goes into the transaction log. */
  list(nodes: Uint8Array[]): Chunk {
    const id = this.nextList++;
    this.transactions.push([id, nodes.length]);
    const body = concat([littleEndian(0xf5f7f4c4, 4), littleEndian(0xa4567ab1, 4), littleEndian(id, 4), littleEndian(0, 4), ...nodes, new Uint8Array(4)]);
    const next = concat([new Uint8Array(8).fill(0xff), new Uint8Array(4)]);
    return this.append(concat([body, next, littleEndian(0x8233ba4b, 4), littleEndian(0x8bc215c3, 4)]));
  }

  bytes(): Uint8Array {
    return concat(this.parts);
  }
}

/** A file node: its id, an optional chunk reference (8-byte offset, 4-byte size) and its fields. */
function node(id: number, fields: Uint8Array, chunk?: Chunk, baseType = 1): Uint8Array {
  const reference = chunk ? concat([littleEndian(chunk.start, 8), littleEndian(chunk.size, 4)]) : new Uint8Array(0);
  const size = 4 + reference.length + fields.length;
  const header = (id | (size << 10) | ((chunk ? baseType : 0) << 27) | (1 << 31)) >>> 0;
  return concat([littleEndian(header, 4), reference, fields]);
}

function propertySet(properties: FixtureProperty[], objects: number[], spaces: number[], spaceIndex: (guid: string) => number): Uint8Array {
  const ids: Uint8Array[] = [];
  const data: Uint8Array[] = [];
  for (const property of properties) {
    let id = property.id;
    if (property.bool !== undefined) id = property.bool ? (id | 0x80000000) >>> 0 : id & 0x7fffffff;
    ids.push(littleEndian(id, 4));
    const type = (property.id >>> 26) & 0x1f;
    if (property.bytes !== undefined) {
      if (type === TYPE_FOUR_BYTES_OF_LENGTH) data.push(littleEndian(property.bytes.length, 4));
      data.push(property.bytes);
    } else if (property.objects !== undefined) {
      if (type === TYPE_OBJECT_IDS) data.push(littleEndian(property.objects.length, 4));
      for (const n of property.objects) objects.push(n === null ? -1 : n);
    } else if (property.spaces !== undefined) {
      if (type === TYPE_SPACE_IDS) data.push(littleEndian(property.spaces.length, 4));
      for (const guid of property.spaces) spaces.push(spaceIndex(guid));
    } else if (property.sets !== undefined) {
      if (type === TYPE_PROPERTY_VALUES) {
        data.push(littleEndian(property.sets.length, 4));
        if (property.sets.length > 0) data.push(littleEndian((TYPE_PROPERTY_SET << 26) >>> 0, 4));
      }
      for (const set of property.sets) data.push(propertySet(set, objects, spaces, spaceIndex));
    }
  }
  return concat([littleEndian(properties.length, 2), ...ids, ...data]);
}

/** The bytes of a revision store holding the described object spaces. */
export function buildStore(store: FixtureStore): Uint8Array {
  const writer = new Writer();
  const toc = store.kind === 'toc';
  const start = store.revisionStart ?? (toc ? 'start4' : 'start6');
  const inGroups = (store.declarations ?? (toc ? 'revision' : 'groups')) === 'groups';
  const tableStart = (store.idTableStart ?? (toc ? 'older' : 'newer')) === 'older' ? NODE.globalIdTableStart : NODE.globalIdTableStart2;
  const spaceGuids = store.spaces.map((space) => space.guid);
  const spaceLists: Uint8Array[] = [];
  for (const space of store.spaces) {
    // Index 0 of the id table is the space's own objects' GUID; the other spaces follow.
    const spaceIndex = (guid: string): number => 1 + spaceGuids.indexOf(guid);
    const table = [
      node(tableStart, tableStart === NODE.globalIdTableStart ? new Uint8Array([0]) : new Uint8Array(0)),
      node(NODE.globalIdTableEntry, concat([littleEndian(0, 4), guidBytes(space.guid)])),
      ...spaceGuids.map((guid, index) => node(NODE.globalIdTableEntry, concat([littleEndian(index + 1, 4), guidBytes(guid)]))),
      node(NODE.globalIdTableEnd, new Uint8Array(0)),
    ];
    const declarations: Uint8Array[] = [];
    for (const object of space.objects) {
      if (object.fileReference !== undefined) {
        declarations.push(
          node(NODE.objectDeclarationFileData3, concat([compact(object.n, 0), littleEndian(object.jcid, 4), new Uint8Array([1]), littleEndian(object.fileReference.length, 4), wideText(object.fileReference), littleEndian(0, 4)])),
        );
        continue;
      }
      const objects: number[] = [];
      const spaces: number[] = [];
      const body = propertySet(object.properties ?? [], objects, spaces, spaceIndex);
      const streams = [
        littleEndian((objects.length | (spaces.length === 0 ? 0x80000000 : 0)) >>> 0, 4),
        ...objects.map((n) => (n < 0 ? compact(0, 0xffff) : compact(n, 0))),
        ...(spaces.length > 0 ? [littleEndian(spaces.length, 4), ...spaces.map((index) => compact(0, index))] : []),
      ];
      const chunk = writer.append(concat([...streams, body]));
      declarations.push(
        inGroups
          ? node(NODE.objectDeclaration2, concat([compact(object.n, 0), littleEndian(object.jcid, 4), new Uint8Array([0]), new Uint8Array([1])]), chunk)
          : // The older form names only the class's index, in 10 bits before the flags, then the reference count.
            node(NODE.objectDeclarationWithRefCount, concat([compact(object.n, 0), littleEndian(object.jcid & 0x3ff, 6), new Uint8Array([1])]), chunk),
      );
    }
    const group = inGroups && writer.list([node(NODE.objectGroupStart, extended(space.guid, 99)), ...table, ...declarations, node(NODE.objectGroupEnd, new Uint8Array(0))]);
    // Revision id, the revision it depends on (none), then the role; the older start has its creation time before the role.
    const revisionStart = (n: number, revisionRole: number): Uint8Array => {
      const ids = concat([extended(space.guid, n), extended(NIL, 0)]);
      const role = concat([littleEndian(revisionRole, 4), littleEndian(0, 2)]);
      return {
        start4: node(NODE.revisionManifestStart4, concat([ids, littleEndian(0, 8), role])),
        start6: node(NODE.revisionManifestStart6, concat([ids, role])),
        start7: node(NODE.revisionManifestStart7, concat([ids, role, extended(NIL, 0)])),
      }[start];
    };
    const revision = writer.list([
      node(NODE.revisionManifestListStart, concat([extended(space.guid, 0), littleEndian(0, 4)])),
      revisionStart(1, 1),
      ...(space.encrypted ? [node(NODE.objectDataEncryptionKey, new Uint8Array(0), writer.append(new Uint8Array(16)))] : []),
      ...(group ? [node(NODE.objectGroupListReference, extended(space.guid, 99), group, 2)] : []),
      ...table,
      ...(group ? [] : declarations),
      ...Object.entries(space.roots).map(([rootRole, n]) =>
        group ? node(NODE.rootObjectReference3, concat([extended(space.guid, n), littleEndian(Number(rootRole), 4)])) : node(NODE.rootObjectReference2, concat([compact(n, 0), littleEndian(Number(rootRole), 4)])),
      ),
      node(NODE.revisionManifestEnd, new Uint8Array(0)),
      ...(store.laterRevision ? [revisionStart(2, 2), node(NODE.revisionManifestEnd, new Uint8Array(0))] : []),
    ]);
    const manifest = writer.list([node(NODE.objectSpaceManifestListStart, extended(space.guid, 0)), node(NODE.revisionManifestListReference, new Uint8Array(0), revision, 2)]);
    spaceLists.push(node(NODE.objectSpaceManifestListReference, extended(space.guid, 0), manifest, 2));
  }
  const fileNodes: Uint8Array[] = [];
  for (const [guid, data] of Object.entries(store.files ?? {})) {
    const object = concat([guidBytes(FILE_DATA_HEADER), littleEndian(data.length, 8), new Uint8Array(12), data, new Uint8Array((8 - (data.length % 8)) % 8), guidBytes(FILE_DATA_FOOTER)]);
    fileNodes.push(node(NODE.fileDataStoreObjectReference, guidBytes(guid), writer.append(object)));
  }
  const rootNodes = [node(NODE.objectSpaceManifestRoot, extended(store.rootSpace, 0)), ...spaceLists];
  if (fileNodes.length > 0) rootNodes.push(node(NODE.fileDataStoreListReference, new Uint8Array(0), writer.list(fileNodes), 2));
  const root = writer.list(rootNodes);
  const log = writer.append(concat([...writer.transactions.map(([id, count]) => concat([littleEndian(id, 4), littleEndian(count, 4)])), littleEndian(1, 4), littleEndian(0, 4), new Uint8Array(8).fill(0xff), new Uint8Array(4)]));
  const bytes = writer.bytes();
  bytes.set(guidBytes(toc ? TOC_FILE_TYPE : SECTION_FILE_TYPE), 0);
  bytes.set(guidBytes(store.online ? ONLINE_FILE_FORMAT : STORE_FILE_FORMAT), 48);
  bytes.set(littleEndian(1, 4), 96);
  bytes.set(concat([littleEndian(log.start, 8), littleEndian(log.size, 4)]), 160);
  bytes.set(concat([littleEndian(root.start, 8), littleEndian(root.size, 4)]), 172);
  return bytes;
}
