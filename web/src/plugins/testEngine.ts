// The engine of every family in test builds only: a tiny deterministic one that proves the path a
// real engine takes. It answers the SHA-256 of each file it was loaded with, so a check can see the
// verified bytes arrived, and on request it holds (to be cancelled) or crashes its worker.
import type { Engine } from './pluginWorkerCore';

async function hexDigest(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export interface TestEngineInput {
  text?: string;
  /** Report half the work, then never finish. */
  hold?: boolean;
  /** Throw outside any request, as a crashing engine does. */
  crash?: boolean;
}

/** What the engine was handed of the runtime: its binary's size and digest and its settings. */
async function runtimeFacts(runtime: unknown) {
  const env = (runtime as { env?: { wasm?: { wasmBinary?: ArrayBuffer; numThreads?: number; proxy?: boolean } } } | null)?.env?.wasm;
  if (!env) return null;
  return { sha256: env.wasmBinary ? await hexDigest(env.wasmBinary) : null, threads: env.numThreads, proxy: env.proxy };
}

export async function load(files: Record<string, ArrayBuffer>, runtime: unknown): Promise<Engine> {
  const digests: Record<string, string> = {};
  for (const [key, bytes] of Object.entries(files)) digests[key] = await hexDigest(bytes);
  const facts = await runtimeFacts(runtime);
  return {
    async run(input, progress) {
      const { text = '', hold = false, crash = false } = (input ?? {}) as TestEngineInput;
      if (crash) {
        setTimeout(() => {
          throw new Error('test engine crashed');
        });
        return new Promise(() => {});
      }
      progress(1, 2);
      if (hold) return new Promise(() => {});
      progress(2, 2);
      return { text: [...text].reverse().join(''), files: digests, runtime: facts };
    },
  };
}
