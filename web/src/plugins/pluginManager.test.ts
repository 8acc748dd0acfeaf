import { describe, expect, it } from 'vitest';
import { createCatalogue, type PluginKey } from './catalogue';
import { createPluginManager, downloadAndVerify, PLUGIN_FLAG_PREFIX } from './pluginManager';
import { createPluginState, type PluginStatus } from './pluginState';
import { bytesOf, fakeHost, MemoryStore, pinOf, smallCatalogueFiles, type Served } from './testFixture';

const HOST = 'https://plugins.test';

describe('downloadAndVerify', () => {
  const bytes = bytesOf('file', 1000);
  const pin = pinOf('ocr/file.onnx', bytes);
  const url = `${HOST}/${pin.path}`;
  const name = pin.path.split('/').pop() ?? '';
  const flipped = bytes.slice();
  flipped[500] = (flipped[500] ?? 0) ^ 1;

  it.each<[string, Served, string, (trace: { chunksRead: number; cancelled: boolean }) => void]>([
    ['a Content-Length one byte over the pin, before any body byte', { bytes, contentLength: pin.bytes + 1 }, 'plugin file is larger than its pin', (trace) => expect(trace).toMatchObject({ chunksRead: 0, cancelled: true })],
    ['no Content-Length and more bytes than the pin, at the chunk that passes it', { bytes: bytesOf('file', 5000), contentLength: null }, 'plugin file is larger than its pin', (trace) => expect(trace).toMatchObject({ chunksRead: 11, cancelled: true })],
    ['one flipped bit', { bytes: flipped }, 'plugin file does not match its hash', (trace) => expect(trace.chunksRead).toBe(10)],
    ['a server error', { bytes, status: 500 }, 'plugin download failed: 500', () => {}],
  ])('refuses %s and stores nothing', async (_label, served, message, check) => {
    const host = fakeHost(new Map([[pin.path, served]]));
    const store = new MemoryStore();
    await expect(downloadAndVerify(store, url, pin, () => {}, undefined, host.fetcher)).rejects.toThrow(message);
    expect(store.files.size).toBe(0);
    check(host.traces[0] ?? { chunksRead: -1, cancelled: false });
  });

  it('answers a missing file with the status', async () => {
    const host = fakeHost(new Map());
    await expect(downloadAndVerify(new MemoryStore(), url, pin, () => {}, undefined, host.fetcher)).rejects.toThrow('plugin download failed: 404');
  });

  it('stores a matching file, counts every byte, and serves the stored copy next time without a request', async () => {
    const host = fakeHost(new Map([[pin.path, { bytes, contentLength: null }]]));
    const store = new MemoryStore();
    let counted = 0;
    expect(await downloadAndVerify(store, url, pin, (count) => (counted += count), undefined, host.fetcher)).toEqual(bytes);
    expect(counted).toBe(1000);
    expect(store.files.get(name)).toEqual(bytes);
    counted = 0;
    await downloadAndVerify(store, url, pin, (count) => (counted += count), undefined, host.fetcher);
    expect(host.traces).toHaveLength(1);
    expect(counted).toBe(1000);
  });

  it('deletes a stored file with a flipped bit and fetches it again', async () => {
    const host = fakeHost(new Map([[pin.path, { bytes }]]));
    const store = new MemoryStore();
    store.files.set(name, flipped);
    expect(await downloadAndVerify(store, url, pin, () => {}, undefined, host.fetcher)).toEqual(bytes);
    expect(host.traces).toHaveLength(1);
    expect(store.files.get(name)).toEqual(bytes);
  });

  it('keeps nothing when the store is full, and says so by name', async () => {
    const host = fakeHost(new Map([[pin.path, { bytes }]]));
    const store = new MemoryStore();
    store.full = true;
    await expect(downloadAndVerify(store, url, pin, () => {}, undefined, host.fetcher)).rejects.toMatchObject({ name: 'QuotaExceededError' });
    expect(store.files.size).toBe(0);
  });
});

function setup({ demo = false, served: override }: { demo?: boolean; served?: (served: Map<string, Served>, table: Readonly<Record<string, { path: string }>>) => void } = {}) {
  const { table, served } = smallCatalogueFiles();
  override?.(served, table);
  const catalogue = createCatalogue(table);
  const host = fakeHost(served);
  const store = new MemoryStore();
  const flags = new Map<string, string>();
  const state = createPluginState();
  const seen: Array<[string, PluginStatus]> = [];
  state.subscribe(() => {
    for (const key of ['ocr', 'voice', 'translate.de', 'translate.fr'] as const) {
      const now = state.get(key);
      const last = [...seen].reverse().find(([k]) => k === key)?.[1];
      if (JSON.stringify(now) !== JSON.stringify(last)) seen.push([key, now]);
    }
  });
  const manager = createPluginManager({
    catalogue,
    openStore: async () => store,
    fetcher: host.fetcher,
    hostUrl: HOST,
    demo,
    flags: { getItem: (key) => flags.get(key) ?? null, setItem: (key, value) => void flags.set(key, value), removeItem: (key) => void flags.delete(key) },
    state,
  });
  const nameOf = (logical: string) => (table[logical]?.path ?? '').split('/').pop() ?? '';
  return { catalogue, host, store, flags, state, manager, seen, table, nameOf };
}

describe('the plugin manager', () => {
  it('builds a language from both directions, a shared vocabulary once, and leaves out keys with a missing pin', () => {
    const { catalogue, table } = setup();
    expect(catalogue.keys).toEqual(['ocr', 'voice', 'translate.de', 'translate.fr']);
    const german = catalogue.fileSet('translate.de')?.map((pin) => pin.path) ?? [];
    expect(german.filter((path) => path === table['translate/vocab-en-de.spm.zst']?.path)).toHaveLength(1);
    expect(german).toHaveLength(6);
    expect(catalogue.fileSet('translate.fr')).toHaveLength(7);
    expect(catalogue.fileSet('ocr')?.at(-1)).toBe(table['runtime/ort-wasm-simd-threaded.wasm']);
    expect(createCatalogue({}).keys).toEqual([]);
  });

  it('installs once for two quick clicks, turns the key on and counts its bytes', async () => {
    const { manager, host, state, flags, catalogue } = setup();
    const first = manager.install('voice');
    const second = manager.install('voice');
    await Promise.all([first, second]);
    expect(host.traces).toHaveLength(5);
    expect(state.get('voice')).toEqual({ status: 'on' });
    expect(flags.get(`${PLUGIN_FLAG_PREFIX}voice`)).toBe('1');
    expect(await manager.installed()).toEqual([{ key: 'voice', bytes: catalogue.ownSize('voice') }]);
    expect(await manager.sharedSize()).toBe(250);
  });

  it('keeps a second install waiting until the first has failed, then runs it', async () => {
    const { manager, state, seen } = setup({ served: (served, table) => served.delete(table['ocr/ppocrv5-th-rec.onnx']?.path ?? '') });
    const ocr = manager.install('ocr');
    const voice = manager.install('voice');
    expect(state.get('voice')).toMatchObject({ status: 'downloading', waiting: true, loaded: 0 });
    await Promise.all([ocr, voice]);
    expect(state.get('ocr')).toEqual({ status: 'error' });
    expect(state.get('voice')).toEqual({ status: 'on' });
    const ocrFailed = seen.findIndex(([key, status]) => key === 'ocr' && status.status === 'error');
    const voiceStarted = seen.findIndex(([key, status]) => key === 'voice' && status.status === 'downloading' && !status.waiting);
    expect(ocrFailed).toBeGreaterThanOrEqual(0);
    expect(voiceStarted).toBeGreaterThan(ocrFailed);
  });

  it('stops a cancelled install mid-file, stores nothing of that file and goes back to off', async () => {
    const { manager, state, store, nameOf, host } = setup({
      served: (served, table) => {
        const path = table['voice/whisper-small-encoder-q8.onnx']?.path ?? '';
        served.set(path, { ...(served.get(path) as Served), hold: true });
      },
    });
    const running = manager.install('voice');
    await until(() => host.traces.length === 1);
    host.release();
    await until(() => (host.traces[0]?.chunksRead ?? 0) === 1 && (state.get('voice') as { loaded?: number }).loaded === 100);
    await manager.cancel('voice');
    await running;
    expect(state.get('voice')).toEqual({ status: 'off' });
    expect(store.files.has(nameOf('voice/whisper-small-encoder-q8.onnx'))).toBe(false);
    expect(manager.isInstalling('voice')).toBe(false);
  });

  it('ends in "error" with the reason "space" on a full store', async () => {
    const { manager, state, store } = setup();
    store.full = true;
    await manager.install('translate.de');
    expect(state.get('translate.de')).toEqual({ status: 'error', reason: 'space' });
    expect(store.files.size).toBe(0);
  });

  it('removes only what no other stored key uses', async () => {
    const { manager, store, nameOf, state } = setup();
    for (const key of ['translate.de', 'translate.fr', 'ocr', 'voice'] as PluginKey[]) await manager.install(key);
    const everything = new Set(store.files.keys());

    await manager.remove('translate.de');
    const gone = [...everything].filter((name) => !store.files.has(name)).sort();
    expect(gone).toEqual(['model-en-de', 'model-de-en', 'lex-en-de', 'lex-de-en', 'vocab-en-de'].map((stem) => nameOf(`translate/${stem}.${stem.startsWith('vocab') ? 'spm' : 'bin'}.zst`)).sort());
    expect(store.files.has(nameOf('translate/bergamot-engine.wasm.zst'))).toBe(true);
    expect(state.get('translate.de')).toEqual({ status: 'off' });

    await manager.remove('ocr');
    expect(store.files.has(nameOf('runtime/ort-wasm-simd-threaded.wasm'))).toBe(true);
    expect(store.files.has(nameOf('ocr/ppocrv6-small-det.onnx'))).toBe(false);

    await manager.remove('voice');
    expect(store.files.has(nameOf('runtime/ort-wasm-simd-threaded.wasm'))).toBe(false);
    expect((await manager.installed()).map((item) => item.key)).toEqual(['translate.fr']);
  });

  it('refreshes from the store and the switch: on, kept, and off once a file is missing', async () => {
    const { manager, state, store, nameOf } = setup();
    await manager.install('ocr');
    manager.setEnabled('ocr', false);
    await manager.refresh(['ocr']);
    expect(state.get('ocr')).toEqual({ status: 'kept' });
    store.files.delete(nameOf('ocr/ppocrv6-small-det.onnx'));
    await manager.refresh(['ocr']);
    expect(state.get('ocr')).toEqual({ status: 'off' });
  });

  it('removes everything at once', async () => {
    const { manager, state, store, flags } = setup();
    await manager.install('ocr');
    await manager.install('translate.fr');
    await manager.removeAll();
    expect(store.files.size).toBe(0);
    expect(flags.size).toBe(0);
    expect([state.get('ocr'), state.get('translate.fr')]).toEqual([{ status: 'off' }, { status: 'off' }]);
  });

  it('answers "unavailable" in the demo and lists nothing', async () => {
    const { manager, state, host } = setup({ demo: true });
    await manager.install('ocr');
    await manager.refresh(['voice']);
    expect([state.get('ocr'), state.get('voice')]).toEqual([{ status: 'unavailable' }, { status: 'unavailable' }]);
    expect(await manager.installed()).toEqual([]);
    expect(host.traces).toHaveLength(0);
  });
});

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i += 1) await new Promise((done) => setTimeout(done, 5));
  expect(check()).toBe(true);
}
