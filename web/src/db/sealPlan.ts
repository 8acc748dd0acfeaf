// Which tables are sealed at rest, and how each one's rows are split into a readable and a sealed part.

export type JsonPlan = {
  table: string;
  pk: string;
  aad: string;
  mode: 'json';
  fields: readonly string[];
  lateFields: readonly string[];
  sideField: string | null;
  fenceDirty: boolean;
};

export type BytesPlan = {
  table: string;
  pk: string;
  aad: string;
  mode: 'bytes';
  bytesField: string;
  jsonField: string | null;
};

export type SealPlan = JsonPlan | BytesPlan;

const NOTE_FIELDS = ['title', 'body', 'tags', 'trackers'] as const;

export const LocalSealPlan: Readonly<Record<string, SealPlan>> = {
  notes: { table: 'notes', pk: 'id', aad: 'notes', mode: 'json', fields: NOTE_FIELDS, lateFields: ['type'], sideField: 'syncBase', fenceDirty: true },
  editorDocCache: { table: 'editorDocCache', pk: 'noteId', aad: 'editorDocCache', mode: 'json', fields: ['body', 'json'], lateFields: [], sideField: null, fenceDirty: false },
  imageCache: { table: 'imageCache', pk: 'id', aad: 'img', mode: 'bytes', bytesField: 'data', jsonField: null },
  attachmentCache: { table: 'attachmentCache', pk: 'id', aad: 'att', mode: 'bytes', bytesField: 'data', jsonField: 'meta' },
  replacedCopies: { table: 'replacedCopies', pk: 'id', aad: 'replaced', mode: 'json', fields: NOTE_FIELDS, lateFields: ['type'], sideField: null, fenceDirty: false },
  dayLedger: { table: 'dayLedger', pk: 'date', aad: 'ledger', mode: 'json', fields: ['words', 'edits', 'creates', 'hours', 'estimated'], lateFields: [], sideField: null, fenceDirty: false },
};

export const sealedTableNames: readonly string[] = Object.keys(LocalSealPlan);

export function planFor(table: string): SealPlan | undefined {
  return Object.prototype.hasOwnProperty.call(LocalSealPlan, table) ? LocalSealPlan[table] : undefined;
}
