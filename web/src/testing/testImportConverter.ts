// Test builds only: a converter for JSON files shaped like a parsed import, so the browser tests
// drive the Import tab with fixtures they make at run time. Pictures and files come as base64.
import { base64ToBytes } from '../crypto/encoding';
import type { ImportBlob, ImportItem, ParsedImport } from '../import/importTypes';
import { IMPORT_SOURCES, registerImportConverter, type ImportSource } from '../import/sources';

type BlobFixture = { name: string; mime?: string; base64?: string; repeat?: number; file?: boolean; ceiling?: 'contact' };

/**
 * A value no store keeps once the page sets `__zqRefuseStore`: sealing cannot serialise it then, and
 * IndexedDB never clones it. Before that it reads as null, so the preview can measure the item.
 */
const UNSTORABLE = {
  toJSON: () => {
    if ((globalThis as { __zqRefuseStore?: boolean }).__zqRefuseStore) throw new Error('This value cannot be stored.');
    return null;
  },
  call: () => 0,
};

function readItem(raw: Record<string, unknown>): ImportItem {
  const item = { ...raw } as unknown as ImportItem;
  if (raw.unstorable === true) item.trackers = { ...(item.trackers ?? {}), unstorable: UNSTORABLE };
  delete (item as unknown as Record<string, unknown>).unstorable;
  return item;
}

export const TEST_SOURCE: ImportSource = {
  ...IMPORT_SOURCES.find((source) => source.id === 'markdown-folder')!,
  id: 'test-notes', label: 'Test notes', description: 'Items from a JSON fixture.', accept: '.json,application/json', sourceTag: 'test',
  fileTypes: '.json', counted: true, aliases: [], sortKey: '0-test', searchKeywords: ['fixture'],
};
delete (TEST_SOURCE as { descKey?: string }).descKey;

export async function parseTestImport(file: File, progress: (text: string) => void): Promise<ParsedImport> {
  progress('Reading the fixture…');
  const data = JSON.parse(await file.text()) as Record<string, unknown>;
  if (typeof data.fail === 'string') throw new Error(data.fail);
  const blobs = new Map<string, ImportBlob>();
  for (const [key, blob] of Object.entries((data.blobs ?? {}) as Record<string, BlobFixture>)) {
    const bytes = blob.base64 ? base64ToBytes(blob.base64) : new Uint8Array(0);
    const content = blob.repeat ? new Uint8Array(blob.repeat).map((_, index) => bytes[index % Math.max(1, bytes.length)] ?? index % 251) : bytes;
    blobs.set(key, { name: blob.name, data: content, ...(blob.mime ? { mime: blob.mime } : {}), ...(blob.file ? { file: true } : {}), ...(blob.ceiling ? { ceiling: blob.ceiling } : {}) });
  }
  return {
    source: 'test-notes',
    notes: ((data.notes ?? []) as Record<string, unknown>[]).map(readItem),
    warnings: (data.warnings ?? []) as string[],
    transforms: (data.transforms ?? []) as string[],
    folders: (data.folders ?? []) as ParsedImport['folders'],
    blobs,
  };
}

export const registerTestImportConverter = (): (() => void) => registerImportConverter('test-notes', parseTestImport, TEST_SOURCE);
