import { describe, expect, it } from 'vitest';
import { openHandleStore } from './handleStore';

function deleted(name: string): Promise<'deleted' | 'blocked'> {
  return new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = () => resolve('deleted');
    request.onblocked = () => resolve('blocked');
  });
}

describe('the handle store', () => {
  it('keeps a value under its key across runs and answers nothing for a missing one', async () => {
    const run = openHandleStore('handles-a', 'handles-a-demo', 'handles');
    const handle = { kind: 'directory', name: 'Notes' };
    await run('readwrite', (store) => store.put(handle, 'folder'));
    expect(await run('readonly', (store) => store.get('folder'))).toEqual(handle);
    expect(await run('readonly', (store) => store.get('missing'))).toBeUndefined();
  });

  it('a failing request resolves with nothing and still closes the database', async () => {
    const run = openHandleStore('handles-b', 'handles-b-demo', 'handles');
    await run('readwrite', (store) => store.add('one', 'key'));
    expect(await run('readwrite', (store) => store.add('two', 'key'))).toBeUndefined();
    expect(await run('readonly', (store) => store.get('key'))).toBe('one');
    expect(await deleted('handles-b')).toBe('deleted');
  });
});
