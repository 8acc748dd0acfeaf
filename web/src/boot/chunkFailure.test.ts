import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CHUNK_OFFLINE_EVENT,
  CHUNK_RELOAD_KEY,
  handleChunkFailure,
  isChunkLoadError,
  trackedImport,
  type ChunkFailureEnvironment,
} from './chunkFailure';

function environment(online = true, storage: Storage | null = sessionStorage) {
  const env: ChunkFailureEnvironment = {
    session: () => storage,
    online: () => online,
    reload: vi.fn(),
    dispatch: vi.fn(),
  };
  return env;
}

describe('isChunkLoadError', () => {
  it.each([
    ['Failed to fetch dynamically imported module: /assets/x.js', true],
    ['Importing a module script failed.', true],
    ['Unable to preload CSS for /assets/x.css', true],
    ['Cannot read properties of undefined', false],
  ])('%s: %s', (message, expected) => {
    expect(isChunkLoadError(new Error(message))).toBe(expected);
  });

  it('only counts Error objects', () => {
    expect(isChunkLoadError('Importing a module script failed.')).toBe(false);
  });
});

describe('global chunk failure handler', () => {
  beforeEach(() => sessionStorage.clear());

  it('reloads once per tab session while online', () => {
    const env = environment();
    const first = new Event('vite:preloadError', { cancelable: true });
    expect(handleChunkFailure(first, env)).toBe(true);
    expect(first.defaultPrevented).toBe(true);
    expect(sessionStorage.getItem(CHUNK_RELOAD_KEY)).toBe('1');

    const second = new Event('vite:preloadError', { cancelable: true });
    expect(handleChunkFailure(second, env)).toBe(false);
    expect(second.defaultPrevented).toBe(false);
    expect(env.reload).toHaveBeenCalledTimes(1);
  });

  it('never reloads while offline and raises the offline event', () => {
    const env = environment(false);
    const event = new Event('vite:preloadError', { cancelable: true });
    expect(handleChunkFailure(event, env)).toBe(false);
    expect(env.dispatch).toHaveBeenCalledWith(CHUNK_OFFLINE_EVENT);
    expect(env.reload).not.toHaveBeenCalled();
  });

  it('lets the error continue when session storage is unusable', () => {
    const env = environment(true, null);
    expect(handleChunkFailure(new Event('vite:preloadError', { cancelable: true }), env)).toBe(false);
    expect(env.reload).not.toHaveBeenCalled();
  });

  it('leaves failures of tracked imports to their caller', async () => {
    const env = environment();
    let fail!: (error: Error) => void;
    const pending = trackedImport(() => new Promise((_resolve, reject) => (fail = reject)));
    expect(handleChunkFailure(new Event('vite:preloadError', { cancelable: true }), env)).toBe(false);
    fail(new Error('Importing a module script failed.'));
    await expect(pending).rejects.toThrow();
    await Promise.resolve();
    expect(handleChunkFailure(new Event('vite:preloadError', { cancelable: true }), env)).toBe(true);
  });
});
