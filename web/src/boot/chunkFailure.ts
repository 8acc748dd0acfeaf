// What happens when a lazily loaded chunk cannot be fetched. A page that runs an outdated build
// after a deploy asks for chunks that no longer exist; one reload fetches the current build.
// The marker in session storage keeps that to one reload per tab session, so a chunk that is
// truly broken surfaces as an error instead of a reload loop.

export const CHUNK_RELOAD_KEY = 'zq:reloaded-for-preload-error';
export const CHUNK_FAILED_EVENT = 'zq:chunk-failed';
export const CHUNK_OFFLINE_EVENT = 'zq:chunk-offline';

export function isChunkLoadError(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  return /dynamically imported module|module script failed|unable to preload/i.test(error.message);
}

let inFlight = 0;

export function trackedImportsInFlight(): number {
  return inFlight;
}

/** Runs a dynamic import whose failure the caller handles, so the global handler leaves it alone. */
export function trackedImport<T>(loader: () => Promise<T>): Promise<T> {
  inFlight += 1;
  const settled = loader();
  settled.then(
    () => (inFlight -= 1),
    () => (inFlight -= 1),
  );
  return settled;
}

export function isOffline(): boolean {
  try {
    return navigator.onLine === false;
  } catch {
    return false;
  }
}

export interface ChunkFailureEnvironment {
  session: () => Storage | null;
  online: () => boolean;
  reload: () => void;
  dispatch: (name: string) => void;
}

/** Decides for one preload-error event; returns true when the error was taken over (reload). */
export function handleChunkFailure(event: Event, environment: ChunkFailureEnvironment): boolean {
  if (inFlight > 0) return false;
  if (!environment.online()) {
    environment.dispatch(CHUNK_OFFLINE_EVENT);
    return false;
  }
  let storage: Storage | null;
  try {
    storage = environment.session();
    if (!storage) return false;
    if (storage.getItem(CHUNK_RELOAD_KEY) === '1') return false;
    storage.setItem(CHUNK_RELOAD_KEY, '1');
  } catch {
    return false;
  }
  event.preventDefault();
  environment.reload();
  return true;
}

/** The module loader raises "vite:preloadError" on window for a failed dynamic import. */
export function installChunkFailureHandler(target: Window = window): () => void {
  const environment: ChunkFailureEnvironment = {
    session: () => target.sessionStorage,
    online: () => !isOffline(),
    reload: () => target.location.reload(),
    dispatch: (name) => target.dispatchEvent(new Event(name)),
  };
  const listener = (event: Event) => {
    handleChunkFailure(event, environment);
  };
  target.addEventListener('vite:preloadError', listener);
  return () => target.removeEventListener('vite:preloadError', listener);
}
