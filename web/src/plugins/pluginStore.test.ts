import { describe, expect, it } from 'vitest';
import { clearPluginFolders, fileNameOf, nativePluginStore } from './pluginStore';

describe('the native plugin store', () => {
  const failing = (word: string) => async () => Promise.reject(word);

  it('reads a missing file as null and deletes it without complaint', async () => {
    const store = nativePluginStore('zq-plugins', failing('gone'));
    expect(await store.read('a.onnx')).toBeNull();
    await expect(store.remove('a.onnx')).resolves.toBeUndefined();
  });

  it('turns "full" into a QuotaExceededError and any other word into a plugin store error', async () => {
    await expect(nativePluginStore('zq-plugins', failing('full')).write('a.onnx', new Uint8Array(1))).rejects.toMatchObject({ name: 'QuotaExceededError', message: 'Not enough space' });
    await expect(nativePluginStore('zq-plugins', failing('bad-name')).names()).rejects.toThrow('plugin store: bad-name');
  });

  it('sends the bytes raw with the store and name headers, and reads bytes back', async () => {
    const calls: unknown[][] = [];
    const store = nativePluginStore('zq-on-device-ai', async (...args) => {
      calls.push(args);
      return args[0] === 'plugin_file_read' ? new Uint8Array([7, 8]).buffer : null;
    });
    await store.write('v.bin', new Uint8Array([1, 2]));
    expect(calls[0]).toEqual(['plugin_file_write', new Uint8Array([1, 2]), { headers: { 'x-plugin-store': 'zq-on-device-ai', 'x-plugin-name': 'v.bin' } }]);
    expect(await store.read('v.bin')).toEqual(new Uint8Array([7, 8]));
    expect(calls[1]).toEqual(['plugin_file_read', { store: 'zq-on-device-ai', name: 'v.bin' }]);
  });

  it('clears both folders on the desktop only', async () => {
    const cleared: unknown[] = [];
    const call = async (_command: string, args?: unknown) => void cleared.push(args);
    await clearPluginFolders(call, false);
    expect(cleared).toEqual([]);
    await clearPluginFolders(call, true);
    expect(cleared).toEqual([{ store: 'zq-plugins' }, { store: 'zq-on-device-ai' }]);
  });

  it.each([
    ['https://plugins.test/ocr/det-0123456789ab.onnx', 'det-0123456789ab.onnx'],
    ['https://plugins.test/', ''],
    ['/models/v.bin?x=1', 'v.bin'],
  ])('names %s as "%s"', (url, name) => expect(fileNameOf(url)).toBe(name));
});
