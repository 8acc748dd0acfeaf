// Puts an engine into its worker: every file is read back through its pin (fetched again when the
// store lost it or it was altered) before the worker receives it, so an altered file never runs.
import { catalogue, type PluginFilePin } from './catalogue';
import { pluginManager } from './pluginManager';
import { pluginWorkers, type PluginWorkers } from './pluginWorkers';

export interface EngineLoaderDeps {
  verifiedFile(pin: PluginFilePin, signal?: AbortSignal): Promise<Uint8Array>;
  workers: PluginWorkers;
  /** The runtime's pin, for engines that run models; null when this build pins none. */
  runtime: PluginFilePin | null;
}

/** The bytes in a buffer of their own, which can move to the worker. */
const ownBuffer = (bytes: Uint8Array): ArrayBuffer => bytes.slice().buffer;

export function createEngineLoader(deps: EngineLoaderDeps) {
  return {
    /**
     * Loads the plugin id's engine with the files (file key → pin) unless it is loaded. Rejects with
     * the download's error ("plugin file does not match its hash" ...), "no-runtime" when the runtime
     * is needed and not pinned, the worker's word ("unknown-plugin", "worker-died" ...), or an AbortError.
     */
    async ensureLoaded(pluginId: string, files: Readonly<Record<string, PluginFilePin>>, needsRuntime: boolean, signal?: AbortSignal): Promise<void> {
      if (deps.workers.isLoaded(pluginId)) return;
      if (needsRuntime && !deps.runtime) throw new Error('no-runtime');
      const buffers: Record<string, ArrayBuffer> = {};
      for (const [key, pin] of Object.entries(files)) {
        buffers[key] = ownBuffer(await deps.verifiedFile(pin, signal));
        signal?.throwIfAborted();
      }
      const runtime = needsRuntime && deps.runtime ? ownBuffer(await deps.verifiedFile(deps.runtime, signal)) : undefined;
      signal?.throwIfAborted();
      await deps.workers.load(pluginId, buffers, runtime);
    },
    run: deps.workers.run,
  };
}

export type EngineLoader = ReturnType<typeof createEngineLoader>;

export const engineLoader: EngineLoader = createEngineLoader({ verifiedFile: pluginManager.verifiedFile, workers: pluginWorkers, runtime: catalogue.runtime });
