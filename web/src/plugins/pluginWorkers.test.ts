import { describe, expect, it, vi } from 'vitest';
import { createWorkerCore, type EngineModule } from './pluginWorkerCore';
import { createPluginWorkers, workerFamilyOf, type WorkerLike } from './pluginWorkers';

/**
 * A worker in the same thread running the real message handling: messages cross as structured
 * clones with their transfer lists, as they do between threads. `crash` raises its error event.
 */
class InlineWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  terminated = false;
  received: unknown[] = [];
  private core;
  constructor(engines: Record<string, EngineModule>) {
    this.core = createWorkerCore({
      engineModule: async (family) => engines[family] ?? null,
      post: (reply) => {
        if (!this.terminated) this.onmessage?.(new MessageEvent('message', { data: structuredClone(reply) }));
      },
    });
  }
  postMessage(message: unknown, transfer: Transferable[]) {
    const copy = structuredClone(message, { transfer });
    this.received.push(copy);
    queueMicrotask(() => void this.core.handle(copy));
  }
  terminate() {
    this.terminated = true;
  }
  crash() {
    this.onerror?.(new Event('error'));
  }
}

function echoEngine() {
  const loads = vi.fn();
  const unloads = vi.fn();
  const module: EngineModule = {
    async load(files) {
      loads(Object.fromEntries(Object.entries(files).map(([key, buffer]) => [key, buffer.byteLength])));
      return {
        async run(input, progress) {
          if (input === 'hold') return new Promise(() => {});
          if (input === 'fail') throw new Error('engine-failed');
          if (input === 'throw-text') throw 'nope';
          progress(1, 2);
          return { echo: input };
        },
        unload: unloads,
      };
    },
  };
  return { module, loads, unloads };
}

function setUp() {
  const engine = echoEngine();
  const spawned: InlineWorker[] = [];
  const workers = createPluginWorkers(() => {
    const worker = new InlineWorker({ ocr: engine.module, translate: engine.module, langid: engine.module });
    spawned.push(worker);
    return worker;
  });
  return { workers, spawned, engine };
}

describe('plugin workers', () => {
  it.each([
    ['ocr:latin', 'ocr'],
    ['translate:en>de', 'translate'],
    ['langid', 'translate'],
    ['voice', 'voice'],
  ])('%s runs in the %s worker', (id, family) => {
    expect(workerFamilyOf(id)).toBe(family);
  });

  it('loads once per plugin id, moves the buffers to the worker, runs with progress and unloads', async () => {
    const { workers, spawned, engine } = setUp();
    const model = new ArrayBuffer(8);
    await workers.load('ocr:latin', { det: model }, new ArrayBuffer(4));
    expect(model.byteLength).toBe(0);
    await workers.load('ocr:latin', { det: new ArrayBuffer(8) });
    expect(engine.loads).toHaveBeenCalledTimes(1);
    expect(engine.loads).toHaveBeenCalledWith({ det: 8 });
    expect(workers.isLoaded('ocr:latin')).toBe(true);
    const progress = vi.fn();
    await expect(workers.run('ocr:latin', 'picture', progress)).resolves.toEqual({ echo: 'picture' });
    expect(progress).toHaveBeenCalledWith(1, 2);
    await workers.unload('ocr:latin');
    expect(engine.unloads).toHaveBeenCalledTimes(1);
    expect(workers.isLoaded('ocr:latin')).toBe(false);
    expect(spawned).toHaveLength(1);
  });

  it.each([
    ['a run before any load', async (w: ReturnType<typeof setUp>['workers']) => w.run('ocr:latin', 'x'), 'not-loaded'],
    ['a family without an engine module', async (w: ReturnType<typeof setUp>['workers']) => w.load('voice', {}), 'unknown-plugin'],
    ['an engine error', async (w: ReturnType<typeof setUp>['workers']) => (await w.load('ocr:latin', {}), w.run('ocr:latin', 'fail')), 'engine-failed'],
    ['a thrown non-error', async (w: ReturnType<typeof setUp>['workers']) => (await w.load('ocr:latin', {}), w.run('ocr:latin', 'throw-text')), 'failed'],
  ])('%s answers its error word', async (_label, act, word) => {
    const { workers } = setUp();
    await expect(act(workers)).rejects.toThrow(word);
    expect(workers.isLoaded('voice')).toBe(false);
  });

  it('language detection shares the translation worker and ends with it', async () => {
    const { workers, spawned } = setUp();
    await workers.load('translate:en>de', {});
    await workers.load('langid', {});
    expect(spawned).toHaveLength(1);
    const pending = workers.run('langid', 'hold');
    workers.stop('translate');
    await expect(pending).rejects.toThrow('canceled');
    expect(spawned[0]!.terminated).toBe(true);
    expect([workers.isLoaded('langid'), workers.isLoaded('translate:en>de')]).toEqual([false, false]);
    await expect(workers.run('langid', 'x')).rejects.toThrow('not-loaded');
    expect(spawned).toHaveLength(2);
  });

  it('a dying worker rejects its pending requests with "worker-died"; a stale worker dying changes nothing', async () => {
    const { workers, spawned } = setUp();
    await workers.load('ocr:latin', {});
    const pending = workers.run('ocr:latin', 'hold');
    spawned[0]!.crash();
    await expect(pending).rejects.toThrow('worker-died');
    expect(workers.isLoaded('ocr:latin')).toBe(false);
    await workers.load('ocr:latin', {});
    spawned[0]!.crash();
    expect(workers.isLoaded('ocr:latin')).toBe(true);
    expect(spawned[1]!.terminated).toBe(false);
  });

  it('stop without a family ends every worker, with the code given', async () => {
    const { workers, spawned } = setUp();
    await workers.load('ocr:latin', {});
    await workers.load('langid', {});
    const runs = [workers.run('ocr:latin', 'hold'), workers.run('langid', 'hold')];
    workers.stop(undefined, 'removed');
    for (const run of runs) await expect(run).rejects.toThrow('removed');
    expect(spawned.map((worker) => worker.terminated)).toEqual([true, true]);
  });
});

describe('plugin worker runtime', () => {
  it('imports the runtime once, hands it the pinned binary and retries a failed import', async () => {
    const posted: unknown[] = [];
    const configure = vi.fn();
    const runtime = { wasm: true };
    const module = vi.fn().mockRejectedValueOnce(new Error('import failed')).mockResolvedValue(runtime);
    const load = vi.fn(async () => ({ run: async () => null }));
    const core = createWorkerCore({ engineModule: async () => ({ load }), runtime: { module, configure }, post: (reply) => posted.push(reply) });
    const binary = new ArrayBuffer(3);
    await core.handle({ id: 1, op: 'load', pluginId: 'ocr:latin', files: {}, runtime: binary });
    await core.handle({ id: 2, op: 'load', pluginId: 'ocr:latin', files: {}, runtime: binary });
    await core.handle({ id: 3, op: 'load', pluginId: 'ocr:cyrillic', files: {} });
    expect(posted).toEqual([{ id: 1, op: 'error', code: 'import failed' }, { id: 2, op: 'loaded' }, { id: 3, op: 'loaded' }]);
    expect(module).toHaveBeenCalledTimes(2);
    expect(configure).toHaveBeenCalledTimes(1);
    expect(configure).toHaveBeenCalledWith(runtime, binary);
    expect(load.mock.calls.map((call) => (call as unknown[])[1])).toEqual([runtime, runtime]);
  });
});
