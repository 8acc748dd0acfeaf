// What the plugin worker does with each message, apart from the worker global so it can be checked
// without one: engines are created per plugin id from their family's module, run one request at a
// time, and every failure goes back as an error word.
import type { PluginWorkerReply, PluginWorkerRequest } from './pluginWorkers';

export interface Engine {
  run(input: unknown, progress: (done: number, total: number) => void): Promise<unknown>;
  unload?(): void | Promise<void>;
}

export interface EngineModule {
  load(files: Record<string, ArrayBuffer>, runtime: unknown): Promise<Engine>;
}

/** The runtime module as the engines receive it; its binary is set from the pinned bytes. */
export interface RuntimeSetup {
  /** Imports the runtime module once; later calls answer the same module. */
  module(): Promise<unknown>;
  /** Hands the runtime its WebAssembly binary, one thread, no proxy worker. */
  configure(module: unknown, binary: ArrayBuffer): void;
}

export interface WorkerCoreDeps {
  /** The engine module of a family ("ocr", "translate", "langid", "voice", "cleanup"), or null. */
  engineModule(family: string): Promise<EngineModule | null>;
  /** The ONNX runtime; without one the engines are loaded with null in its place. */
  runtime?: RuntimeSetup;
  post(reply: PluginWorkerReply): void;
}

export function createWorkerCore(deps: WorkerCoreDeps) {
  const engines = new Map<string, Engine>();
  let runtime: Promise<unknown> | null = null;
  // Requests are served in arrival order, each after the one before has finished.
  let queue: Promise<void> = Promise.resolve();

  async function serve(message: PluginWorkerRequest): Promise<void> {
    const { id } = message;
    try {
      if (message.op === 'load') {
        const setup = deps.runtime;
        // A failed import is tried again at the next load.
        runtime ??= setup
          ? setup.module().catch((error: unknown) => {
              runtime = null;
              throw error;
            })
          : Promise.resolve(null);
        const module = await runtime;
        if (setup && message.runtime) setup.configure(module, message.runtime);
        if (!engines.has(message.pluginId)) {
          const engineModule = await deps.engineModule(message.pluginId.split(':', 1)[0] ?? '');
          if (!engineModule) throw new Error('unknown-plugin');
          engines.set(message.pluginId, await engineModule.load(message.files, module));
        }
        deps.post({ id, op: 'loaded' });
      } else if (message.op === 'run') {
        const engine = engines.get(message.pluginId);
        if (!engine) throw new Error('not-loaded');
        const result = await engine.run(message.input, (done, total) => deps.post({ id, op: 'progress', done, total }));
        deps.post({ id, op: 'result', result });
      } else if (message.op === 'unload') {
        const engine = engines.get(message.pluginId);
        engines.delete(message.pluginId);
        await engine?.unload?.();
        deps.post({ id, op: 'loaded' });
      } else {
        throw new Error('failed');
      }
    } catch (error) {
      deps.post({ id, op: 'error', code: error instanceof Error && error.message ? error.message : 'failed' });
    }
  }

  return {
    handle(data: unknown): Promise<void> {
      const message = data as PluginWorkerRequest;
      if (typeof message !== 'object' || message === null || typeof message.id !== 'number') return queue;
      queue = queue.then(() => serve(message));
      return queue;
    },
  };
}
