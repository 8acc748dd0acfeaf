// Installing, checking and removing the on-device engines' files: every file is downloaded from
// the plugin host, checked against its built-in pin before it is stored, and checked again each
// time it is read back. Installs run one at a time across all keys.
import { deployment } from '../boot/config';
import { demoMode } from '../core/demoMode';
import { localStore, readText, removeKey, writeText, type StorageArea } from '../core/storage';
import { catalogue as builtInCatalogue, familyOf, type Catalogue, type PluginFilePin, type PluginKey } from './catalogue';
import { fileNameOf, openPluginStore, type PluginStore, type PluginStoreWord } from './pluginStore';
import { pluginState as sharedState, type PluginStateStore } from './pluginState';
import { pluginJobs } from './pluginJobs';
import { pluginWorkers } from './pluginWorkers';

export const PLUGIN_FLAG_PREFIX = 'tessellarium.plugin.';

export type EngineFamily = 'ocr' | 'translate' | 'voice' | 'cleanup';

/** What the plugin job queue lends the manager; until the queue is there nothing runs, so nothing stops. */
export interface PluginJobControl {
  cancelJobs(family: EngineFamily): void;
  stopWorker(family: EngineFamily): void;
  hasRunningJob(family: EngineFamily): boolean;
}

const idleJobs: PluginJobControl = { cancelJobs: () => {}, stopWorker: () => {}, hasRunningJob: () => false };

export function isQuotaExceeded(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'QuotaExceededError';
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function join(chunks: readonly Uint8Array[], total: number): Uint8Array {
  const out = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return out;
}

/**
 * The pinned file's bytes: the stored copy when it still matches its pin, else a fresh download that
 * is checked before it is stored. Throws "plugin download failed: <status>", "plugin file is larger
 * than its pin", "plugin file does not match its hash", a QuotaExceededError when the store is full,
 * or the fetch's own error (an AbortError when `signal` fires).
 */
export async function downloadAndVerify(
  store: PluginStore,
  url: string,
  pin: PluginFilePin,
  onBytes: (count: number) => void,
  signal: AbortSignal | undefined,
  fetcher: typeof fetch = fetch,
): Promise<Uint8Array> {
  const name = fileNameOf(url);
  const stored = await store.read(name);
  if (stored) {
    if ((await sha256Hex(stored)) === pin.sha256) {
      onBytes(stored.byteLength);
      return stored;
    }
    await store.remove(name);
  }
  const response = await fetcher(url, { signal, cache: 'no-store', credentials: 'omit' });
  if (!response.ok || !response.body) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(`plugin download failed: ${response.status}`);
  }
  const announced = Number(response.headers.get('content-length'));
  if (response.headers.has('content-length') && Number.isFinite(announced) && announced > pin.bytes) {
    await response.body.cancel().catch(() => undefined);
    throw new Error('plugin file is larger than its pin');
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > pin.bytes) {
      await reader.cancel().catch(() => undefined);
      throw new Error('plugin file is larger than its pin');
    }
    chunks.push(value);
    onBytes(value.byteLength);
  }
  const bytes = join(chunks, total);
  if ((await sha256Hex(bytes)) !== pin.sha256) throw new Error('plugin file does not match its hash');
  await store.write(name, bytes);
  return bytes;
}

export interface PluginManagerDeps {
  catalogue: Catalogue;
  openStore: (word: PluginStoreWord) => Promise<PluginStore>;
  fetcher: typeof fetch;
  hostUrl: string;
  demo: boolean;
  flags: StorageArea | null;
  state: PluginStateStore;
  jobs?: PluginJobControl;
}

export interface InstalledPlugin {
  key: PluginKey;
  bytes: number;
}

export function createPluginManager(deps: PluginManagerDeps) {
  const { catalogue, state } = deps;
  const jobs = deps.jobs ?? idleJobs;
  const installs = new Map<PluginKey, AbortController>();
  let queue: Promise<void> = Promise.resolve();

  const urlOf = (pin: PluginFilePin) => new URL(`${deps.hostUrl}/${pin.path}`, globalThis.location?.href ?? 'http://localhost/').href;
  const nameOf = (pin: PluginFilePin) => pin.path.slice(pin.path.lastIndexOf('/') + 1);
  const flagKey = (key: PluginKey) => `${PLUGIN_FLAG_PREFIX}${key}`;
  const isEnabled = (key: PluginKey) => readText(flagKey(key), deps.flags) === '1';
  const setFlag = (key: PluginKey, on: boolean) => (on ? writeText(flagKey(key), '1', deps.flags) : removeKey(flagKey(key), deps.flags));

  async function storedNames(): Promise<Set<string>> {
    try {
      return new Set(await (await deps.openStore('zq-plugins')).names());
    } catch {
      return new Set();
    }
  }

  const fullyStored = (key: PluginKey, names: ReadonlySet<string>) => {
    const files = catalogue.fileSet(key);
    return files !== null && files.every((pin) => names.has(nameOf(pin)));
  };

  /** Downloads and checks the key's files; resolves when this install is over, however it ended. */
  async function install(key: PluginKey): Promise<void> {
    if (deps.demo) {
      state.set(key, { status: 'unavailable' });
      return;
    }
    if (installs.has(key)) return;
    const files = catalogue.fileSet(key);
    if (!files) {
      state.set(key, { status: 'error' });
      return;
    }
    const controller = new AbortController();
    installs.set(key, controller);
    const total = files.reduce((sum, pin) => sum + pin.bytes, 0);
    state.set(key, { status: 'downloading', loaded: 0, total, waiting: true });
    const before = queue;
    let release = () => {};
    queue = new Promise((done) => (release = done));
    await before;
    try {
      if (controller.signal.aborted) return;
      let loaded = 0;
      state.set(key, { status: 'downloading', loaded, total, waiting: false });
      const store = await deps.openStore('zq-plugins');
      for (const pin of files) {
        await downloadAndVerify(
          store,
          urlOf(pin),
          pin,
          (count) => {
            loaded += count;
            if (!controller.signal.aborted) state.set(key, { status: 'downloading', loaded: Math.min(loaded, total), total, waiting: false });
          },
          controller.signal,
          deps.fetcher,
        );
        if (controller.signal.aborted) return;
      }
      setFlag(key, true);
      state.set(key, { status: 'on' });
    } catch (error) {
      if (!controller.signal.aborted) state.set(key, isQuotaExceeded(error) ? { status: 'error', reason: 'space' } : { status: 'error' });
    } finally {
      if (installs.get(key) === controller) installs.delete(key);
      release();
    }
  }

  /** Re-reads the keys' statuses from the store and their switches; running installs keep theirs. */
  async function refresh(keys: readonly PluginKey[]): Promise<void> {
    const pending = keys.filter((key) => !installs.has(key) && state.get(key).status !== 'loading');
    if (pending.length === 0) return;
    if (deps.demo) {
      for (const key of pending) state.set(key, { status: 'unavailable' });
      return;
    }
    const names = await storedNames();
    for (const key of pending) {
      if (installs.has(key)) continue;
      state.set(key, fullyStored(key, names) ? { status: isEnabled(key) ? 'on' : 'kept' } : { status: 'off' });
    }
  }

  async function cancel(key: PluginKey): Promise<void> {
    installs.get(key)?.abort();
    installs.delete(key);
    await refresh([key]);
  }

  /** Turns a stored key on or off; no file is deleted. */
  function setEnabled(key: PluginKey, on: boolean): void {
    setFlag(key, on);
    if (!on) {
      const family = familyOf(key);
      if (family !== 'translate') jobs.cancelJobs(family);
      jobs.stopWorker(family);
    }
    state.set(key, { status: on ? 'on' : 'kept' });
  }

  /** Deletes the key's files that no other stored or installing key uses. Never fails visibly. */
  async function remove(key: PluginKey): Promise<void> {
    installs.get(key)?.abort();
    installs.delete(key);
    const family = familyOf(key);
    jobs.cancelJobs(family);
    jobs.stopWorker(family);
    setFlag(key, false);
    try {
      const names = await storedNames();
      // Another key's set holds the runtime exactly when that key needs it.
      const kept = new Set<string>();
      for (const other of catalogue.keys) {
        if (other === key || !(installs.has(other) || fullyStored(other, names))) continue;
        for (const pin of catalogue.fileSet(other) ?? []) kept.add(nameOf(pin));
      }
      const doomed = [...(catalogue.fileSet(key) ?? []), ...(catalogue.runtime ? [catalogue.runtime] : [])];
      const store = await deps.openStore('zq-plugins');
      for (const name of new Set(doomed.map(nameOf))) {
        if (kept.has(name) || !names.has(name)) continue;
        await store.remove(name).catch(() => undefined);
      }
    } catch {
      // a file left behind is found by the next listing and removed with its key later
    }
    state.set(key, { status: 'off' });
  }

  async function removeAll(): Promise<void> {
    for (const controller of installs.values()) controller.abort();
    installs.clear();
    for (const key of catalogue.keys) setFlag(key, false);
    const families: EngineFamily[] = ['ocr', 'voice', 'cleanup', 'translate'];
    for (const family of families) jobs.cancelJobs(family);
    try {
      await (await deps.openStore('zq-plugins')).clear();
    } catch {
      // the files stay until the next removal; every key is off all the same
    }
    for (const family of families) jobs.stopWorker(family);
    for (const key of catalogue.keys) state.set(key, { status: 'off' });
  }

  /** Every fully stored key with the size of its own files; nothing in the demo. */
  async function installed(): Promise<InstalledPlugin[]> {
    if (deps.demo) return [];
    const names = await storedNames();
    return catalogue.keys.filter((key) => fullyStored(key, names)).map((key) => ({ key, bytes: catalogue.ownSize(key) }));
  }

  /** Bytes of the stored shared files (the runtime and the translate engine). */
  async function sharedSize(): Promise<number> {
    if (deps.demo) return 0;
    const names = await storedNames();
    return catalogue.sharedFiles.filter((pin) => names.has(nameOf(pin))).reduce((sum, pin) => sum + pin.bytes, 0);
  }

  /** The pinned file's checked bytes: the stored copy, or a new download when it is missing or altered. */
  async function verifiedFile(pin: PluginFilePin, signal?: AbortSignal): Promise<Uint8Array> {
    const store = await deps.openStore('zq-plugins');
    return downloadAndVerify(store, urlOf(pin), pin, () => {}, signal, deps.fetcher);
  }

  return {
    install,
    cancel,
    verifiedFile,
    refresh,
    setEnabled,
    remove,
    removeAll,
    installed,
    sharedSize,
    isInstalling: (key: PluginKey) => installs.has(key),
    hasRunningJob: (family: EngineFamily) => jobs.hasRunningJob(family),
  };
}

export type PluginManager = ReturnType<typeof createPluginManager>;

export const pluginManager: PluginManager = createPluginManager({
  catalogue: builtInCatalogue,
  openStore: openPluginStore,
  fetcher: (input, init) => fetch(input, init),
  hostUrl: deployment.pluginHostUrl,
  demo: demoMode,
  flags: localStore(),
  state: sharedState,
  jobs: {
    cancelJobs: (family) => pluginJobs.cancelFamily(family),
    stopWorker: (family) => pluginWorkers.stop(family),
    hasRunningJob: (family) => pluginJobs.busy(family),
  },
});

// A WebAssembly run cannot be interrupted: cancelling a running job ends its family's worker, and
// the next job of the family starts a new one.
for (const family of ['ocr', 'translate', 'voice', 'cleanup'] as const) pluginJobs.registerStopHook(family, () => pluginWorkers.stop(family));
