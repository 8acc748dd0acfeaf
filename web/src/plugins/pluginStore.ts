// Where plugin files are kept: the native folders of the desktop host, or the browser's Cache
// Storage elsewhere. Both answer the same small store interface; the download and its checks
// live in pluginManager.
import { registerLocalDataProbe, registerSignOutCleaner } from '../account/authStorage';
import { deployment } from '../boot/config';
import { invoke } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';

export const PLUGIN_STORES = ['zq-plugins', 'zq-on-device-ai'] as const;
export type PluginStoreWord = (typeof PLUGIN_STORES)[number];

export interface PluginStore {
  /** The stored file names; an unreadable store lists nothing in the browser and throws on the desktop. */
  names(): Promise<string[]>;
  /** The file's bytes, or null when it is not stored. */
  read(name: string): Promise<Uint8Array | null>;
  /** Stores the file whole; a full store throws a DOMException named "QuotaExceededError". */
  write(name: string, bytes: Uint8Array): Promise<void>;
  remove(name: string): Promise<void>;
  clear(): Promise<void>;
}

export type StoreInvoke = (command: string, args?: Record<string, unknown> | Uint8Array, options?: { headers: Record<string, string> }) => Promise<unknown>;

/** The last "/"-separated segment of the URL's path, or "" when there is none. */
export function fileNameOf(url: string): string {
  let path: string;
  try {
    path = new URL(url, globalThis.location?.href ?? 'http://localhost/').pathname;
  } catch {
    return '';
  }
  const last = path.split('/').pop() ?? '';
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

function storeFailure(rejection: unknown): Error {
  const word = typeof rejection === 'string' ? rejection : rejection instanceof Error ? rejection.message : 'io';
  if (word === 'full') return new DOMException('Not enough space', 'QuotaExceededError');
  return new Error(`plugin store: ${word}`);
}

function isGone(rejection: unknown): boolean {
  return rejection === 'gone' || (rejection instanceof Error && rejection.message === 'gone');
}

/** The desktop's store over the host's plugin file commands. */
export function nativePluginStore(store: PluginStoreWord, call: StoreInvoke): PluginStore {
  const run = async (command: string, args?: Record<string, unknown> | Uint8Array, options?: { headers: Record<string, string> }) => {
    try {
      return await (options ? call(command, args, options) : call(command, args));
    } catch (rejection) {
      if (isGone(rejection)) return null;
      throw storeFailure(rejection);
    }
  };
  return {
    async names() {
      const listed = await run('plugin_files_list', { store });
      return Array.isArray(listed) ? listed.filter((name): name is string => typeof name === 'string') : [];
    },
    async read(name) {
      const bytes = await run('plugin_file_read', { store, name });
      if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
      if (bytes instanceof Uint8Array) return bytes;
      return null;
    },
    async write(name, bytes) {
      await run('plugin_file_write', bytes, { headers: { 'x-plugin-store': store, 'x-plugin-name': name } });
    },
    async remove(name) {
      await run('plugin_file_delete', { store, name });
    },
    async clear() {
      await run('plugin_files_clear', { store });
    },
  };
}

function cacheKeyOf(name: string): string {
  return `${deployment.pluginHostUrl}/${encodeURIComponent(name)}`;
}

/** The browser's store: one Cache Storage cache per store word, one entry per file. */
export function cachePluginStore(store: PluginStoreWord, caches: CacheStorage): PluginStore {
  const find = async (cache: Cache, name: string) => (await cache.keys()).find((request) => fileNameOf(request.url) === name);
  return {
    async names() {
      try {
        const cache = await caches.open(store);
        return (await cache.keys()).map((request) => fileNameOf(request.url)).filter((name) => name !== '');
      } catch {
        return [];
      }
    },
    async read(name) {
      const cache = await caches.open(store);
      const key = await find(cache, name);
      const response = key ? await cache.match(key) : undefined;
      return response ? new Uint8Array(await response.arrayBuffer()) : null;
    },
    async write(name, bytes) {
      const cache = await caches.open(store);
      await cache.put(cacheKeyOf(name), new Response(bytes.slice().buffer, { headers: { 'content-length': String(bytes.byteLength) } }));
    },
    async remove(name) {
      const cache = await caches.open(store);
      const key = await find(cache, name);
      if (key) await cache.delete(key);
    },
    async clear() {
      try {
        await caches.delete(store);
      } catch {
        // a cache that cannot be deleted holds nothing the next listing trusts without its hash
      }
    },
  };
}

// Files a browser build kept before this device ran the desktop program move into the native
// folder once, so nothing is downloaded twice.
async function moveCacheIntoNative(store: PluginStoreWord, native: PluginStore, caches: CacheStorage | undefined): Promise<void> {
  if (!caches) return;
  try {
    if (!(await caches.has(store))) return;
    const cached = cachePluginStore(store, caches);
    for (const name of await cached.names()) {
      const bytes = await cached.read(name);
      if (bytes) await native.write(name, bytes);
    }
    await caches.delete(store);
  } catch {
    // the move is a convenience; whatever stayed behind is downloaded again when needed
  }
}

function browserCaches(): CacheStorage | undefined {
  try {
    return globalThis.caches;
  } catch {
    return undefined;
  }
}

const nativeInvoke: StoreInvoke = (command, args, options) => invoke(command, args, options);

const opened = new Map<PluginStoreWord, Promise<PluginStore>>();

/** The store of this build for the word, made once for the life of the page. */
export function openPluginStore(store: PluginStoreWord): Promise<PluginStore> {
  let pending = opened.get(store);
  if (!pending) {
    pending = inNativeShell
      ? (async () => {
          const native = nativePluginStore(store, nativeInvoke);
          await moveCacheIntoNative(store, native, browserCaches());
          return native;
        })()
      : Promise.resolve(cachePluginStore(store, browserCaches() ?? unavailableCaches()));
    opened.set(store, pending);
  }
  return pending;
}

// A page without Cache Storage (an insecure origin) keeps nothing: every write fails as a full store.
function unavailableCaches(): CacheStorage {
  const refuse = () => Promise.reject(new DOMException('Not enough space', 'QuotaExceededError'));
  return { open: refuse, has: () => Promise.resolve(false), delete: () => Promise.resolve(false), keys: () => Promise.resolve([]), match: () => Promise.resolve(undefined) } as CacheStorage;
}

/** Desktop only: empties both plugin folders, one after the other; errors propagate. */
export async function clearPluginFolders(call: StoreInvoke = nativeInvoke, native = inNativeShell): Promise<void> {
  if (!native) return;
  for (const store of PLUGIN_STORES) await call('plugin_files_clear', { store });
}

/** Shows the plugins folder in the file manager; a failure shows nothing. */
export async function revealPluginFolder(): Promise<void> {
  try {
    await invoke('plugin_files_reveal');
  } catch {
    // the folder stays where it is; there is nothing the page could add
  }
}

/** Removes every plugin file of this device, ignoring each failure on its own. */
export async function wipePluginFiles(): Promise<void> {
  const caches = browserCaches();
  for (const store of [...PLUGIN_STORES].reverse()) {
    try {
      await caches?.delete(store);
    } catch {
      // the next step still runs
    }
  }
  try {
    await clearPluginFolders();
  } catch {
    // a folder that cannot be cleared is cleared by hand or at the next wipe
  }
}

/** True when either store holds a file. */
export async function pluginFilesStored(): Promise<boolean> {
  for (const store of PLUGIN_STORES) {
    const names = await (await openPluginStore(store)).names();
    if (names.length > 0) return true;
  }
  return false;
}

/** Plugin files count as this device's data, and go when it is removed. */
export function registerPluginFileCleanup(): void {
  registerSignOutCleaner('pluginFiles', wipePluginFiles);
  registerLocalDataProbe('pluginFiles', pluginFilesStored);
}
