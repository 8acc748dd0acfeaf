import { describe, expect, it, vi } from 'vitest';
import { checkHandle, createFolderMemory, FOLDER_DB, FOLDER_STORE, requestHandle, type PermissionHandle } from './folderMemory';
import { acceptReopen, reopenRemembered, type ReopenEnv } from './reopen';
import type { MarkdownFolderRef } from './sources';

function storedKeys(name: string): Promise<IDBValidKey[]> {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open(name, 1);
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const request = opening.result.transaction(FOLDER_STORE, 'readonly').objectStore(FOLDER_STORE).getAllKeys();
      request.onsuccess = () => {
        opening.result.close();
        resolve(request.result);
      };
    };
  });
}

const handle = (answer: () => Promise<PermissionState>, name = 'Vault'): PermissionHandle => ({ name, queryPermission: answer, requestPermission: answer });

describe('folder memory', () => {
  it('keeps one folder under "last"; forgetting a path drops its scope, a handle asks nothing', async () => {
    const forgetScope = vi.fn(async () => null);
    const memory = createFolderMemory({ forgetScope, demo: () => false });
    await memory.rememberFolder({ kind: 'path', path: '/home/a/first' });
    await memory.rememberFolder({ kind: 'path', path: '/home/a/second' });
    expect(await memory.recallFolder()).toEqual({ kind: 'path', path: '/home/a/second' });
    expect(await storedKeys(FOLDER_DB)).toEqual(['last']);
    await memory.forgetFolder();
    expect(forgetScope).toHaveBeenCalledWith('/home/a/second');
    expect(await memory.recallFolder()).toBeNull();

    forgetScope.mockClear();
    await memory.rememberFolder({ kind: 'handle', handle: { name: 'Vault' } });
    await memory.forgetFolder();
    expect(forgetScope).not.toHaveBeenCalled();
  });

  it('keeps a demo visit away from the real memory', async () => {
    const real = createFolderMemory({ demo: () => false });
    const demo = createFolderMemory({ demo: () => true });
    await real.rememberFolder({ kind: 'path', path: '/real' });
    expect(await demo.recallFolder()).toBeNull();
    await demo.rememberFolder({ kind: 'path', path: '/demo' });
    await demo.forgetFolder();
    expect(await real.recallFolder()).toEqual({ kind: 'path', path: '/real' });
    await real.forgetFolder();
  });

  it('ignores a failing host when forgetting', async () => {
    const memory = createFolderMemory({ forgetScope: async () => Promise.reject(new Error('not-native')), demo: () => false });
    await memory.rememberFolder({ kind: 'path', path: '/x' });
    await expect(memory.forgetFolder()).resolves.toBeUndefined();
    expect(await memory.recallFolder()).toBeNull();
  });

  it.each([
    ['granted', async () => 'granted' as const, 'granted', true],
    ['prompt', async () => 'prompt' as const, 'needs-click', false],
    ['denied', async () => 'denied' as const, 'needs-click', false],
    ['throwing', async () => Promise.reject(new Error('gone')), 'lost', false],
  ])('a handle answering %s', async (_case, answer, checked, requested) => {
    expect(await checkHandle(handle(answer as () => Promise<PermissionState>))).toBe(checked);
    expect(await requestHandle(handle(answer as () => Promise<PermissionState>))).toBe(requested);
  });

  it('a handle that cannot be asked needs a click and is never granted', async () => {
    expect(await checkHandle({ name: 'old' })).toBe('needs-click');
    expect(await requestHandle({ name: 'old' })).toBe(false);
  });
});

describe('re-opening the remembered folder', () => {
  function env(remembered: Awaited<ReturnType<ReopenEnv['memory']['recallFolder']>>, scan: () => Promise<never[]>, chosen: string | null = null) {
    const folder = (location: string): MarkdownFolderRef => ({ name: location, location, scan } as unknown as MarkdownFolderRef);
    const memory = { recallFolder: vi.fn(async () => remembered), rememberFolder: vi.fn(async () => {}), forgetFolder: vi.fn(async () => {}) };
    return { memory, diskFolder: folder, handleFolder: (given: PermissionHandle) => folder(given.name), choosePath: vi.fn(async () => chosen) };
  }
  const fails = (message: string) => async () => Promise.reject(new Error(message));

  it.each([
    ['nothing remembered', null, async () => [], 'none', false],
    ['a granted path', { kind: 'path', path: '/home/a/Notes' }, async () => [], 'opened', false],
    ['a path whose scope was dropped', { kind: 'path', path: '/home/a/Notes' }, fails('forbidden path: /home/a/Notes'), 'prompt', false],
    ['a path deleted meanwhile', { kind: 'path', path: '/home/a/Notes' }, fails('No such file or directory (os error 2)'), 'none', true],
    ['a granted handle', { kind: 'handle', handle: handle(async () => 'granted') }, async () => [], 'opened', false],
    ['a handle needing a click', { kind: 'handle', handle: handle(async () => 'prompt') }, async () => [], 'prompt', false],
    ['a lost handle', { kind: 'handle', handle: handle(async () => Promise.reject(new Error('x'))) }, async () => [], 'none', true],
    ['a granted handle whose scan fails', { kind: 'handle', handle: handle(async () => 'granted') }, fails('x'), 'none', false],
  ] as const)('%s', async (_case, remembered, scan, kind, forgotten) => {
    const given = env(remembered as never, scan as () => Promise<never[]>);
    const reopened = await reopenRemembered(given);
    expect(reopened.kind).toBe(kind);
    expect(given.memory.forgetFolder).toHaveBeenCalledTimes(forgotten ? 1 : 0);
  });

  it('names the folder in the prompt and re-opens from the dialog at the old path', async () => {
    const given = env({ kind: 'path', path: 'C:\\Users\\a\\Notes' }, fails('forbidden path: C:\\Users\\a\\Notes'), 'C:\\Users\\a\\Notes');
    const prompt = await reopenRemembered(given);
    expect(prompt).toMatchObject({ kind: 'prompt', reason: 'scope', name: 'Notes' });
    given.diskFolder = (location: string) => ({ name: location, location, scan: async () => [] }) as unknown as MarkdownFolderRef;
    if (prompt.kind !== 'prompt') throw new Error('no prompt');
    const accepted = await acceptReopen(given, prompt.remembered);
    expect(given.choosePath).toHaveBeenCalledWith('C:\\Users\\a\\Notes');
    expect(given.memory.rememberFolder).toHaveBeenCalledWith({ kind: 'path', path: 'C:\\Users\\a\\Notes' });
    expect(accepted.kind).toBe('opened');
  });
});
