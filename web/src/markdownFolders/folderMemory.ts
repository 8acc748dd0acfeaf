// The last Markdown folder the user opened, kept in a small database of its own so the folder view
// can open it again at the next start. Every storage failure is silent: a memory that cannot be
// read behaves as if nothing was remembered, and one that cannot be written changes nothing.
import { demoMode } from '../core/demoMode';

export const FOLDER_DB = 'tessellarium-markdown';
export const FOLDER_DB_DEMO = 'tessellarium-markdown-demo';
export const FOLDER_STORE = 'folder';
const LAST = 'last';

/** Directory handle of the File System Access API, as far as this module asks it. */
export interface PermissionHandle {
  readonly name: string;
  queryPermission?(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
  requestPermission?(descriptor: { mode: 'readwrite' }): Promise<PermissionState>;
}

export type RememberedFolder = { kind: 'path'; path: string } | { kind: 'handle'; handle: PermissionHandle };

/**
 * One request on one store: opens the database (creating the store), runs `request` in a
 * transaction of `mode`, closes it and answers the request's result, or null on any failure.
 * Nothing is cached between calls, so a database deleted meanwhile is simply made again.
 */
export function singleStore(name: string, demoName: string, store: string, demo: () => boolean = () => demoMode) {
  return function run<T>(mode: IDBTransactionMode, request: (objects: IDBObjectStore) => IDBRequest<T>): Promise<T | null> {
    return new Promise((resolve) => {
      let opening: IDBOpenDBRequest;
      try {
        opening = indexedDB.open(demo() ? demoName : name, 1);
      } catch {
        resolve(null);
        return;
      }
      opening.onupgradeneeded = () => {
        if (!opening.result.objectStoreNames.contains(store)) opening.result.createObjectStore(store);
      };
      opening.onerror = () => resolve(null);
      opening.onblocked = () => resolve(null);
      opening.onsuccess = () => {
        const db = opening.result;
        const done = (value: T | null) => {
          db.close();
          resolve(value);
        };
        try {
          const asked = request(db.transaction(store, mode).objectStore(store));
          asked.onsuccess = () => done(asked.result);
          asked.onerror = () => done(null);
        } catch {
          done(null);
        }
      };
    });
  };
}

export interface FolderMemoryDeps {
  /** `forget_folder_scope` of the host; absent in a browser. */
  forgetScope?: (path: string) => Promise<unknown>;
  demo?: () => boolean;
}

function isRemembered(value: unknown): value is RememberedFolder {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  if (record.kind === 'path') return typeof record.path === 'string' && record.path !== '';
  return record.kind === 'handle' && typeof record.handle === 'object' && record.handle !== null;
}

export function createFolderMemory(deps: FolderMemoryDeps = {}) {
  const run = singleStore(FOLDER_DB, FOLDER_DB_DEMO, FOLDER_STORE, deps.demo);
  return {
    /** Puts the folder under "last", replacing the one remembered before. */
    async rememberFolder(folder: RememberedFolder): Promise<void> {
      await run('readwrite', (objects) => objects.put(folder, LAST));
    },
    /** The remembered folder; null when there is none or it cannot be read. */
    async recallFolder(): Promise<RememberedFolder | null> {
      const found = await run<unknown>('readonly', (objects) => objects.get(LAST));
      return isRemembered(found) ? found : null;
    },
    /** Drops the memory; a folder on disk also leaves the host's persisted scope. Errors are ignored. */
    async forgetFolder(): Promise<void> {
      const found = await run<unknown>('readonly', (objects) => objects.get(LAST));
      await run('readwrite', (objects) => objects.delete(LAST));
      if (isRemembered(found) && found.kind === 'path' && deps.forgetScope) {
        await deps.forgetScope(found.path).catch(() => undefined);
      }
    },
  };
}

export type FolderMemory = ReturnType<typeof createFolderMemory>;

/** The handle's read-write permission, asked without a prompt. */
export async function checkHandle(handle: PermissionHandle): Promise<'granted' | 'needs-click' | 'lost'> {
  if (typeof handle.queryPermission !== 'function') return 'needs-click';
  try {
    return (await handle.queryPermission({ mode: 'readwrite' })) === 'granted' ? 'granted' : 'needs-click';
  } catch {
    return 'lost';
  }
}

/** Prompts for read-write permission (needs a user gesture); true only when granted. */
export async function requestHandle(handle: PermissionHandle): Promise<boolean> {
  if (typeof handle.requestPermission !== 'function') return false;
  try {
    return (await handle.requestPermission({ mode: 'readwrite' })) === 'granted';
  } catch {
    return false;
  }
}

/** The last segment of a folder path after "/" or "\", for the re-open texts. */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? path;
}
