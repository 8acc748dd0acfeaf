// Keeps the related-notes index in step with the notes view's items: a full build in slices when
// there is none or the drift is too large, otherwise only the changed items.
import { useEffect, useRef, useState } from 'react';
import type { NoteRecord } from '../notes/noteRecord';
import { changeBetween } from '../notesView/searchIndex';
import { RELATED_INDEX } from './relatedNotes';

/** A number that changes whenever the index changed, so that readers of it recompute. */
export function useRelatedIndex(items: readonly NoteRecord[], loaded: boolean): number {
  const [version, setVersion] = useState(0);
  const built = useRef<Map<string, NoteRecord> | null>(null);
  const building = useRef(false);
  useEffect(() => {
    if (!loaded || building.current) return;
    const found = built.current ? changeBetween(built.current, items) : null;
    const change = found && { added: found.added.map((item) => item.id), updated: found.updated.map((item) => item.id), removed: found.removed };
    if (change && change.added.length + change.updated.length + change.removed.length === 0) return;
    if (change && !RELATED_INDEX.wantsFullBuild(change)) {
      RELATED_INDEX.update(items, change);
      built.current = new Map(items.map((item) => [item.id, item]));
      setVersion((current) => current + 1);
      return;
    }
    building.current = true;
    const snapshot = new Map(items.map((item) => [item.id, item]));
    void RELATED_INDEX.buildSliced(items).then(() => {
      building.current = false;
      built.current = snapshot;
      setVersion((current) => current + 1);
    });
  }, [items, loaded, version]);
  return version;
}
