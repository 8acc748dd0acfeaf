// The upload sweeps of the signed-in account's picture and file stores: each store registers its
// sweep while it lives, and a clean sync pass ends by running them, so waiting uploads go up.

const sweeps = new Map<string, () => Promise<void>>();

/** Adds the sweep under `name` (replacing one of that name); answers the function that removes it. */
export function registerUploadSweep(name: string, sweep: () => Promise<void>): () => void {
  sweeps.set(name, sweep);
  return () => {
    if (sweeps.get(name) === sweep) sweeps.delete(name);
  };
}

/** Runs every registered sweep in turn; one that fails is logged and the others still run. */
export async function runUploadSweeps(): Promise<void> {
  for (const [name, sweep] of [...sweeps]) {
    try {
      await sweep();
    } catch (error) {
      console.warn('[blobStore] upload sweep failed:', name, error instanceof Error ? error.message : error);
    }
  }
}
