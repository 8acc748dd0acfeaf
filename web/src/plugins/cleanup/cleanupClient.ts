// The page side of noise removal: the editor's request becomes a job of the "cleanup" family that
// reads the recording, cleans it in the plugin worker and stores the result as the attachment's
// replacement. The attachment is only replaced after a successful store, so a failed or cancelled
// job leaves the recording as it was.
import type { CleanupJobRequest } from '../../notesView/pluginJobRequest';
import type { PluginFilePin } from '../catalogue';
import type { JobContext, JobQueue } from '../pluginJobs';
import type { PluginStatus } from '../pluginState';
import type { EncodedFile } from './encode';
import { SAMPLE_RATE } from './containers';

export const CLEANUP_PLUGIN = 'cleanup';

export interface CleanupClientDeps {
  status(): PluginStatus;
  refresh(): Promise<void>;
  jobs: JobQueue;
  /** The model's pin, or null where this build pins none. */
  model: PluginFilePin | null;
  ensureLoaded(pluginId: string, files: Record<string, PluginFilePin>, needsRuntime: boolean, signal: AbortSignal): Promise<void>;
  run(pluginId: string, input: unknown, progress: JobContext['progress'], transfer: Transferable[]): Promise<unknown>;
  decode(bytes: Uint8Array, sampleRate: number): Promise<Float32Array>;
}

/** The cleaned file's name: the extension of `filename` swapped for the result's ("m4a" or "ogg"), or added where it has none. */
export function cleanedFileName(filename: string, mime: EncodedFile['mime']): string {
  const dot = filename.lastIndexOf('.');
  const stem = dot > 0 ? filename.slice(0, dot) : filename;
  return `${stem}.${mime === 'audio/mp4' ? 'm4a' : 'ogg'}`;
}

function encodedFile(result: unknown): EncodedFile {
  const { data, mime } = (result ?? {}) as Partial<EncodedFile>;
  if (!(data instanceof Uint8Array) || (mime !== 'audio/mp4' && mime !== 'audio/ogg')) throw new Error('engine-failed');
  return { data, mime };
}

export function createCleanupClient(deps: CleanupClientDeps) {
  const subjects = new Map<string, string>();
  deps.jobs.onRemoved((id) => subjects.delete(id));

  async function clean(request: CleanupJobRequest, { signal, progress }: JobContext) {
    const bytes = await request.load();
    if (!bytes) throw new Error('failed');
    signal.throwIfAborted();
    const pcm = await deps.decode(bytes, SAMPLE_RATE);
    if (!deps.model) throw new Error('no-runtime');
    await deps.ensureLoaded(CLEANUP_PLUGIN, { model: deps.model }, true, signal);
    const file = encodedFile(await deps.run(CLEANUP_PLUGIN, { pcm }, progress, [pcm.buffer]));
    signal.throwIfAborted();
    const name = cleanedFileName(request.filename, file.mime);
    const stored = await request.store(new File([file.data as Uint8Array<ArrayBuffer>], name, { type: file.mime }));
    if (!stored) throw new Error('store');
    return stored;
  }

  return {
    /**
     * Starts removing noise from the request's recording for the note. Answers the job's id, or
     * "card" when the plugin is not on even after a refresh (the editor then opens its card).
     */
    async startCleanup(request: CleanupJobRequest, noteId: string = request.noteId): Promise<{ started: string } | 'card'> {
      if (deps.status().status !== 'on') await deps.refresh();
      if (deps.status().status !== 'on') return 'card';
      const id = deps.jobs.start('cleanup', noteId, (context) => clean(request, context));
      subjects.set(id, request.subject);
      return { started: id };
    },
    /** The attachment a job is cleaning, while the job is listed. */
    subjectOf: (jobId: string): string | undefined => subjects.get(jobId),
  };
}

export type CleanupClient = ReturnType<typeof createCleanupClient>;
