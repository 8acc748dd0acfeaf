// A few helper threads that open sealed rows while the page waits for the next part of a long
// read: a listing of 10,000 notes spends most of its time in the cipher, which one thread runs at
// a fraction of what the machine can. Each batch carries its own copy of the key, which the helper
// wipes once the batch is opened; between batches no helper holds a key. Where helper threads
// cannot run (no Worker, a script that fails to load) every answer is null and the caller opens the
// rows itself, as it did before.
import { openJobs, packJobs, type OpenJob, type OpenReply, type OpenRequest } from './openJobs';

/** One helper thread as the pool sees it: the seam tests replace. */
export interface OpenHelper {
  /** Hands the request over; its byte buffer moves to the helper and is unusable here afterwards. */
  post(request: OpenRequest): void;
  onReply(listener: (reply: OpenReply) => void): void;
  onFailure(listener: () => void): void;
  /** Called once the helper can take work (at once for one that runs in this thread). */
  onReady(listener: () => void): void;
  close(): void;
}

// Fewer batches than this per helper are not worth the message round trip.
const SMALLEST_SHARE = 32;
const MOST_HELPERS = 4;

function workerHelper(): OpenHelper | null {
  if (typeof Worker !== 'function') return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./openWorker.ts', import.meta.url), { type: 'module', name: 'sealed-open' });
  } catch {
    return null;
  }
  return {
    post: (request) => worker.postMessage(request, [request.bytes]),
    onReply: (listener) =>
      worker.addEventListener('message', (event: MessageEvent<OpenReply | { ready: true }>) => {
        if ('id' in event.data) listener(event.data);
      }),
    onFailure: (listener) => worker.addEventListener('error', () => listener()),
    onReady: (listener) =>
      worker.addEventListener('message', (event: MessageEvent<OpenReply | { ready: true }>) => {
        if ('ready' in event.data) listener();
      }),
    close: () => worker.terminate(),
  };
}

/** A helper that opens in this thread, a microtask later: for tests of the pool's callers. */
export function inThreadHelper(): OpenHelper {
  let listener: (reply: OpenReply) => void = () => {};
  return {
    post: (request) => queueMicrotask(() => listener(openJobs(request))),
    onReply: (next) => (listener = next),
    onFailure: () => {},
    onReady: (ready) => ready(),
    close: () => {},
  };
}

export interface OpenPool {
  /** Starts the helpers ahead of a read, so that they can take its first parts. */
  warm(): void;
  /** The plaintext of each job, null where a helper refused it or none could take it. */
  open(key: Uint8Array, jobs: OpenJob[]): Promise<(string | null)[]>;
  close(): void;
}

export function createOpenPool(spawn: () => OpenHelper | null, size: number): OpenPool {
  const helpers: OpenHelper[] = [];
  // A helper takes work only once it has started: until then this thread opens the rows itself,
  // so a first listing never waits for helpers to load.
  const ready = new Set<OpenHelper>();
  const pending = new Map<number, (texts: (string | null)[]) => void>();
  let nextId = 1;
  let broken = false;

  const fail = () => {
    // A helper that fails (its script did not load, it crashed) ends the pool: what it was sent
    // comes back unopened, and the caller opens it.
    broken = true;
    for (const [id, resolve] of pending) {
      pending.delete(id);
      resolve([]);
    }
    for (const helper of helpers.splice(0)) helper.close();
    ready.clear();
  };

  // Starts every helper not started yet; answers the ones ready for work.
  const readyHelpers = (): OpenHelper[] => {
    while (!broken && helpers.length < size) {
      const helper = spawn();
      if (helper === null) {
        broken = true;
        break;
      }
      helper.onReply((reply) => {
        const resolve = pending.get(reply.id);
        if (!resolve) return;
        pending.delete(reply.id);
        resolve(reply.texts);
      });
      helper.onFailure(fail);
      helpers.push(helper);
      helper.onReady(() => {
        if (helpers.includes(helper)) ready.add(helper);
      });
    }
    return broken ? [] : helpers.filter((helper) => ready.has(helper));
  };

  const send = (helper: OpenHelper, key: Uint8Array, jobs: OpenJob[]) =>
    new Promise<(string | null)[]>((resolve) => {
      // Structured cloning copies the key; this thread's copy stays with the caller, who wipes it.
      const request = packJobs(nextId++, key, jobs);
      pending.set(request.id, resolve);
      helper.post(request);
    });

  return {
    warm() {
      readyHelpers();
    },
    async open(key, jobs) {
      const available = readyHelpers();
      if (available.length === 0) return jobs.map(() => null);
      const shares = Math.max(1, Math.min(available.length, Math.floor(jobs.length / SMALLEST_SHARE)));
      const per = Math.ceil(jobs.length / shares);
      const answers: Promise<(string | null)[]>[] = [];
      for (let share = 0; share < shares; share += 1) {
        answers.push(send(available[share]!, key, jobs.slice(share * per, (share + 1) * per)));
      }
      const texts = (await Promise.all(answers)).flat();
      return texts.length === jobs.length ? texts : jobs.map(() => null);
    },
    close() {
      fail();
      broken = false;
    },
  };
}

// Undefined until first use; null when turned off.
let shared: OpenPool | null | undefined;

/** The page's pool of helper threads, made on first use; null when turned off. */
export function sharedOpenPool(): OpenPool | null {
  if (shared === undefined) {
    const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2;
    // One core stays with the page, which reads the next part and builds the rows meanwhile.
    shared = createOpenPool(workerHelper, Math.max(1, Math.min(MOST_HELPERS, cores - 1)));
  }
  return shared;
}

/** Puts another pool in place of the page's; null turns helper threads off (every row opened here). */
export function setSharedOpenPool(pool: OpenPool | null): void {
  shared?.close();
  shared = pool;
}
