// The live list of journal entries (trashed ones included; the callers decide), re-read whenever
// the notes table changes in this window.
import { liveQuery } from 'dexie';
import { useEffect, useState } from 'react';
import { db } from '../db/database';
import { typeOf, type NoteRecord } from '../notes/noteRecord';

export function useJournalEntries(): NoteRecord[] | null {
  const [entries, setEntries] = useState<NoteRecord[] | null>(null);
  useEffect(() => {
    const subscription = liveQuery(() => db.notes.filter((record) => typeOf(record) === 'journal' && record.deleted !== 1).toArray()).subscribe({
      next: setEntries,
      // A failed read leaves the last list in place; the next change reads again.
      error: () => undefined,
    });
    return () => subscription.unsubscribe();
  }, []);
  return entries;
}
