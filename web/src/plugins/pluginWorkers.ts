// The page side of the plugin worker: one worker per engine family, created on first use, talked
// to by request id. A stopped or crashed worker takes its loaded engines and pending requests with it.

export type WorkerFamily = 'ocr' | 'translate' | 'voice' | 'cleanup';

/** What the page posts to the worker (each with the request id). */
export type PluginWorkerRequest =
  | { id: number; op: 'load'; pluginId: string; files: Record<string, ArrayBuffer>; runtime?: ArrayBuffer }
  | { id: number; op: 'run'; pluginId: string; input: unknown }
  | { id: number; op: 'unload'; pluginId: string };

/** What the worker answers. */
export type PluginWorkerReply =
  | { id: number; op: 'loaded' }
  | { id: number; op: 'progress'; done: number; total: number }
  | { id: number; op: 'result'; result: unknown }
  | { id: number; op: 'error'; code: string };

export type PluginWorkerMessage = PluginWorkerRequest | PluginWorkerReply;

/** The part of a Worker the client uses, so tests can hand in a fake. */
export interface WorkerLike {
  postMessage(message: unknown, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
}

/** The worker family of a plugin id: the part before ":", with language detection in the translation worker. */
export function workerFamilyOf(pluginId: string): WorkerFamily {
  const family = pluginId.split(':', 1)[0] ?? '';
  return (family === 'langid' ? 'translate' : family) as WorkerFamily;
}

type DistributiveOmit<T, K extends keyof T> = T extends unknown ? Omit<T, K> : never;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  progress?: (done: number, total: number) => void;
}

interface FamilyRecord {
  worker: WorkerLike;
  pending: Map<number, Pending>;
  loaded: Set<string>;
}

function isReply(data: unknown): data is PluginWorkerReply {
  return typeof data === 'object' && data !== null && typeof (data as { id?: unknown }).id === 'number' && typeof (data as { op?: unknown }).op === 'string';
}

export function createPluginWorkers(spawn: () => WorkerLike) {
  const families = new Map<WorkerFamily, FamilyRecord>();
  let nextId = 0;

  function stop(family?: WorkerFamily, code = 'canceled'): void {
    for (const name of family ? [family] : [...families.keys()]) {
      const record = families.get(name);
      if (!record) continue;
      families.delete(name);
      record.worker.terminate();
      for (const pending of record.pending.values()) pending.reject(new Error(code));
      record.pending.clear();
    }
  }

  function recordOf(family: WorkerFamily): FamilyRecord {
    const known = families.get(family);
    if (known) return known;
    const record: FamilyRecord = { worker: spawn(), pending: new Map(), loaded: new Set() };
    record.worker.onmessage = (event) => {
      const reply: unknown = event.data;
      if (!isReply(reply)) return;
      const pending = record.pending.get(reply.id);
      if (!pending) return;
      if (reply.op === 'progress') {
        pending.progress?.(Number(reply.done), Number(reply.total));
        return;
      }
      record.pending.delete(reply.id);
      if (reply.op === 'result') pending.resolve(reply.result);
      else if (reply.op === 'loaded') pending.resolve(undefined);
      else pending.reject(new Error(reply.op === 'error' && typeof reply.code === 'string' ? reply.code : 'failed'));
    };
    // A crash or running out of memory: only the family's current worker may end it.
    record.worker.onerror = (event) => {
      event.preventDefault?.();
      if (families.get(family) === record) stop(family, 'worker-died');
    };
    families.set(family, record);
    return record;
  }

  function request(pluginId: string, message: DistributiveOmit<PluginWorkerRequest, 'id'>, transfer: Transferable[], progress?: Pending['progress']): Promise<unknown> {
    const record = recordOf(workerFamilyOf(pluginId));
    nextId += 1;
    const id = nextId;
    return new Promise((resolve, reject) => {
      record.pending.set(id, { resolve, reject, progress });
      record.worker.postMessage({ ...message, id }, transfer);
    });
  }

  return {
    /** Creates the plugin's engine in its family's worker; the buffers move there, the page keeps no copy. */
    async load(pluginId: string, files: Record<string, ArrayBuffer>, runtime?: ArrayBuffer): Promise<void> {
      const family = workerFamilyOf(pluginId);
      const record = recordOf(family);
      const transfer: Transferable[] = [...Object.values(files), ...(runtime ? [runtime] : [])];
      await request(pluginId, { op: 'load', pluginId, files, ...(runtime ? { runtime } : {}) }, transfer);
      // A worker stopped meanwhile took the engine with it.
      if (families.get(family) === record) record.loaded.add(pluginId);
    },
    isLoaded: (pluginId: string): boolean => families.get(workerFamilyOf(pluginId))?.loaded.has(pluginId) ?? false,
    async unload(pluginId: string): Promise<void> {
      const record = families.get(workerFamilyOf(pluginId));
      if (!record?.loaded.delete(pluginId)) return;
      await request(pluginId, { op: 'unload', pluginId }, []);
    },
    /** Runs the engine once; rejects with the engine's error word, "worker-died" or the stop code. */
    run(pluginId: string, input: unknown, progress?: (done: number, total: number) => void, transfer: Transferable[] = []): Promise<unknown> {
      return request(pluginId, { op: 'run', pluginId, input }, transfer, progress);
    },
    stop,
  };
}

export type PluginWorkers = ReturnType<typeof createPluginWorkers>;

export const pluginWorkers: PluginWorkers = createPluginWorkers(
  () => new Worker(new URL('./pluginWorker.ts', import.meta.url), { type: 'module', name: 'pluginWorker' }) as WorkerLike,
);
