// The smart-connections model on the page: downloading and checking its two files into their own
// store, loading them, switching the feature on, off and away, and the meaning index with its
// neighbours and duplicate scan. Loaded only once the feature is used (see onDeviceAi.ts).
import { deployment } from '../boot/config';
import { demoMode } from '../core/demoMode';
import { installSmartConnections, RELATED, type MeaningSource } from '../graph/relatedNotes';
import type { NoteRecord } from '../notes/noteRecord';
import { downloadAndVerify, isQuotaExceeded } from '../plugins/pluginManager';
import { pluginState, type PluginStateStore } from '../plugins/pluginState';
import { openPluginStore, type PluginStore } from '../plugins/pluginStore';
import type { PluginFilePin } from '../plugins/catalogue';
import { createMeaningIndex, type DuplicatePair, type MeaningIndex, type ScoredNote } from './meaningIndex';
import { MEANING_PLUGIN, MEANING_STORE, meaningPins, publishMeaning, setMeaningEnabled } from './onDeviceAi';
import { readStaticModel, type StaticModel } from './staticModel';

export interface MeaningModelDeps {
  pins: () => PluginFilePin[];
  openStore: () => Promise<PluginStore>;
  fetcher: typeof fetch;
  hostUrl: string;
  demo: boolean;
  state: PluginStateStore;
  setEnabled: (on: boolean) => void;
  /** Told whenever the model or the index changed. */
  publish: () => void;
  /** Hands the neighbour list to the related notes, or takes it back with null. */
  installSource: (source: MeaningSource | null) => void;
}

const nameOf = (pin: PluginFilePin) => pin.path.slice(pin.path.lastIndexOf('/') + 1);

export function createMeaningModel(deps: MeaningModelDeps) {
  let model: StaticModel | null = null;
  let download: AbortController | null = null;
  const index: MeaningIndex = createMeaningIndex({ model: () => model });
  index.subscribe(deps.publish);
  const urlOf = (pin: PluginFilePin) => new URL(`${deps.hostUrl}/${pin.path}`, globalThis.location?.href ?? 'http://localhost/').href;
  const setStatus = deps.state.set.bind(null, MEANING_PLUGIN);

  const nearestScored = (note: NoteRecord, excluded: (id: string) => boolean, count: number): ScoredNote[] => index.nearestScored(note, excluded, count);
  const nearestInMeaning = (note: NoteRecord, excluded: (id: string) => boolean, count: number): string[] => nearestScored(note, excluded, count).map(({ id }) => id);
  const source: MeaningSource = (note) => nearestInMeaning(note, () => false, RELATED.listSize);

  function forget(): void {
    if (model === null) return;
    model = null;
    deps.installSource(null);
    deps.publish();
  }

  /**
   * Downloads (or reads back) and checks both files, loads the model and switches the feature on.
   * Failures end in the status "error" ("space" when the store is full); the demo answers "unavailable".
   */
  async function turnMeaningOn(): Promise<void> {
    if (deps.demo) {
      setStatus({ status: 'unavailable' });
      return;
    }
    download?.abort();
    const controller = new AbortController();
    download = controller;
    const pins = deps.pins();
    const total = pins.reduce((sum, pin) => sum + pin.bytes, 0);
    setStatus({ status: 'downloading', loaded: 0, total, waiting: false });
    try {
      if (pins.length !== 2) throw new Error('static model: not in this build');
      const store = await deps.openStore();
      const wanted = new Set(pins.map(nameOf));
      for (const name of await store.names()) if (!wanted.has(name)) await store.remove(name);
      let loaded = 0;
      const counted = (count: number) => {
        loaded += count;
        if (!controller.signal.aborted) setStatus({ status: 'downloading', loaded: Math.min(loaded, total), total, waiting: false });
      };
      const [vocabulary, vectors] = await Promise.all(pins.map((pin) => downloadAndVerify(store, urlOf(pin), pin, counted, controller.signal, deps.fetcher)));
      if (controller.signal.aborted) return;
      setStatus({ status: 'loading' });
      model = readStaticModel(new TextDecoder().decode(vocabulary), vectors!);
      deps.setEnabled(true);
      deps.installSource(source);
      setStatus({ status: 'on' });
      deps.publish();
    } catch (error) {
      forget();
      if (!controller.signal.aborted) setStatus(isQuotaExceeded(error) ? { status: 'error', reason: 'space' } : { status: 'error' });
    } finally {
      if (download === controller) download = null;
    }
  }

  /** "kept" when both files are stored, else "off"; nothing in the demo. */
  async function checkKeptModel(): Promise<void> {
    if (deps.demo) return;
    let names: string[] = [];
    try {
      names = await (await deps.openStore()).names();
    } catch {
      // an unreadable store holds nothing usable
    }
    const pins = deps.pins();
    const stored = pins.length > 0 && pins.every((pin) => names.includes(nameOf(pin)));
    setStatus({ status: stored ? 'kept' : 'off' });
  }

  async function cancelMeaningDownload(): Promise<void> {
    download?.abort();
    download = null;
    await checkKeptModel();
  }

  function resetMeaningIndex(): void {
    index.reset();
  }

  /** Forgets the model and keeps its files: turning it on again needs no download. */
  function turnMeaningOff(): void {
    forget();
    deps.setEnabled(false);
    resetMeaningIndex();
    setStatus({ status: 'kept' });
  }

  /** Forgets the model and deletes its files; store errors are ignored. */
  async function removeMeaning(): Promise<void> {
    download?.abort();
    download = null;
    forget();
    deps.setEnabled(false);
    try {
      await (await deps.openStore()).clear();
    } catch {
      // whatever stays is deleted by the next download, which keeps only the model's own files
    }
    resetMeaningIndex();
    setStatus({ status: 'off' });
  }

  return {
    turnMeaningOn,
    cancelMeaningDownload,
    turnMeaningOff,
    checkKeptModel,
    removeMeaning,
    resetMeaningIndex,
    index,
    loaded: () => model !== null,
    nearestScored,
    nearestInMeaning,
    findDuplicates: (options: Parameters<MeaningIndex['findDuplicates']>[0]): Promise<DuplicatePair[]> => index.findDuplicates(options),
  };
}

export type MeaningModel = ReturnType<typeof createMeaningModel>;

const shared: MeaningModel = createMeaningModel({
  pins: meaningPins,
  openStore: () => openPluginStore(MEANING_STORE),
  fetcher: (input, init) => fetch(input, init),
  hostUrl: deployment.pluginHostUrl,
  demo: demoMode,
  state: pluginState,
  setEnabled: setMeaningEnabled,
  publish: publishMeaning,
  installSource: installSmartConnections,
});

export const { turnMeaningOn, cancelMeaningDownload, turnMeaningOff, checkKeptModel, removeMeaning, resetMeaningIndex, nearestScored, nearestInMeaning, findDuplicates } = shared;

/** The index operations the notes view drives, as it drives its other note indexes. */
export const MEANING_INDEX_OPS = {
  ready: () => shared.index.ready(),
  wantsFullBuild: shared.index.wantsFullBuild,
  update: shared.index.update,
  buildSliced: shared.index.buildSliced,
};
