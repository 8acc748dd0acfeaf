// The program's one noise-removal client, over the shared plugin state, job queue, verified files
// and worker.
import { catalogue } from '../catalogue';
import { engineLoader } from '../engineClient';
import { pluginJobs } from '../pluginJobs';
import { pluginManager } from '../pluginManager';
import { pluginState } from '../pluginState';
import { createCleanupClient } from './cleanupClient';
import { decodeMono } from './decodeAudio';

export const cleanupClient = createCleanupClient({
  status: () => pluginState.get('cleanup'),
  refresh: () => pluginManager.refresh(['cleanup']),
  jobs: pluginJobs,
  model: catalogue.definition('cleanup')?.files[0] ?? null,
  ensureLoaded: (pluginId, files, needsRuntime, signal) => engineLoader.ensureLoaded(pluginId, files, needsRuntime, signal),
  run: (pluginId, input, progress, transfer) => engineLoader.run(pluginId, input, progress, transfer),
  decode: decodeMono,
});
