// A small item factory for the list's tests.
import type { NoteRecord } from '../notes/noteRecord';

let counter = 0;

export function item(fields: Partial<NoteRecord> = {}): NoteRecord {
  counter += 1;
  const at = fields.createdAt ?? '2026-03-01T10:00:00.000Z';
  return {
    id: fields.id ?? `item-${String(counter).padStart(5, '0')}`,
    title: '',
    body: '',
    tags: [],
    createdAt: at,
    updatedAt: at,
    editedAt: at,
    dirty: 0,
    deleted: 0,
    trashed: 0,
    starred: 0,
    locked: 0,
    pinProtected: 0,
    type: 'note',
    folderId: null,
    ...fields,
  };
}
