import { demoMode } from '../core/demoMode';

// A tiny IndexedDB store for values localStorage cannot hold, such as folder handles: one database
// per use, one object store, opened for each run and closed after it.

export type HandleStoreRun = <T>(mode: IDBTransactionMode, operation: (store: IDBObjectStore) => IDBRequest<T>) => Promise<T | undefined>;

function openDatabase(name: string, storeName: string): Promise<IDBDatabase | undefined> {
  return new Promise((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(name, 1);
    } catch {
      resolve(undefined);
      return;
    }
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(storeName)) database.createObjectStore(storeName);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => resolve(undefined);
    request.onblocked = () => resolve(undefined);
  });
}

export function openHandleStore(name: string, demoName: string, storeName: string): HandleStoreRun {
  return async <T>(mode: IDBTransactionMode, operation: (store: IDBObjectStore) => IDBRequest<T>): Promise<T | undefined> => {
    const database = await openDatabase(demoMode ? demoName : name, storeName);
    if (!database) return undefined;
    try {
      return await new Promise<T | undefined>((resolve) => {
        try {
          const request = operation(database.transaction(storeName, mode).objectStore(storeName));
          request.onsuccess = () => resolve(request.result === undefined ? undefined : request.result);
          request.onerror = (event) => {
            // the failure is answered as nothing; keep it from aborting anything else
            event.preventDefault();
            resolve(undefined);
          };
        } catch {
          resolve(undefined);
        }
      });
    } finally {
      database.close();
    }
  };
}
