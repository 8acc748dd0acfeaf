// Keeps the meaning index in step with the notes view's items while smart connections is on: the
// model is loaded again once the workspace is open, then a full build in slices when there is none
// or the change is too large, otherwise only the changed items.
import { useEffect, useRef, useState } from 'react';
import { isRelatedEligible } from '../graph/relatedNotes';
import type { NoteRecord } from '../notes/noteRecord';
import { pluginState, usePluginStateVersion } from '../plugins/pluginState';
import { changeBetween } from '../notesView/searchIndex';
import { loadMeaningModule, MEANING_PLUGIN, resumeMeaning } from './onDeviceAi';

export function useMeaningIndex(items: readonly NoteRecord[], loaded: boolean): void {
  usePluginStateVersion();
  const on = pluginState.get(MEANING_PLUGIN).status === 'on';
  const built = useRef<Map<string, NoteRecord> | null>(null);
  const building = useRef(false);
  const [round, setRound] = useState(0);

  useEffect(() => {
    if (loaded) void resumeMeaning();
  }, [loaded]);

  useEffect(() => {
    if (!on) {
      built.current = null;
      return;
    }
    if (!loaded || building.current) return;
    const eligible = items.filter(isRelatedEligible);
    building.current = true;
    void loadMeaningModule()
      .then(async ({ MEANING_INDEX_OPS: ops }) => {
        const found = built.current ? changeBetween(built.current, eligible) : null;
        const change = found && { added: found.added.map((item) => item.id), updated: found.updated.map((item) => item.id), removed: found.removed };
        if (change && change.added.length + change.updated.length + change.removed.length === 0) return false;
        if (change && !ops.wantsFullBuild(change)) ops.update(eligible, change);
        else await ops.buildSliced(eligible);
        built.current = new Map(eligible.map((item) => [item.id, item]));
        return true;
      })
      .catch(() => false)
      .then((changed) => {
        building.current = false;
        // Items that changed while the index was being built are picked up by the next round.
        if (changed) setRound((current) => current + 1);
      });
  }, [items, loaded, on, round]);
}
