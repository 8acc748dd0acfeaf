import { describe, expect, it } from 'vitest';
import { createJobQueue } from '../pluginJobs';
import type { PluginStatus } from '../pluginState';
import type { CleanupJobRequest } from '../../notesView/pluginJobRequest';
import { cleanedFileName, createCleanupClient, type CleanupClientDeps } from './cleanupClient';

describe('cleaned file name', () => {
  it.each([
    ['memo.webm', 'audio/mp4', 'memo.m4a'],
    ['memo.webm', 'audio/ogg', 'memo.ogg'],
    ['talk.2024.m4a', 'audio/ogg', 'talk.2024.ogg'],
    ['recording', 'audio/mp4', 'recording.m4a'],
    ['.hidden', 'audio/ogg', '.hidden.ogg'],
  ] as const)('%s with %s becomes %s', (name, mime, expected) => {
    expect(cleanedFileName(name, mime)).toBe(expected);
  });
});

describe('startCleanup', () => {
  const model = { path: 'cleanup/model-0.onnx', bytes: 10, sha256: 'ab' };

  function setUp(options: { status?: PluginStatus['status']; afterRefresh?: PluginStatus['status']; decodeFails?: boolean; result?: unknown } = {}) {
    let status: PluginStatus = { status: options.status ?? 'on' } as PluginStatus;
    const jobs = createJobQueue();
    const calls: string[] = [];
    const transferred: Transferable[][] = [];
    const deps: CleanupClientDeps = {
      status: () => status,
      refresh: async () => {
        calls.push('refresh');
        status = { status: options.afterRefresh ?? status.status } as PluginStatus;
      },
      jobs,
      model,
      ensureLoaded: async (pluginId, files) => void calls.push(`load ${pluginId} ${Object.keys(files).join()}`),
      run: async (pluginId, input, progress, transfer) => {
        transferred.push(transfer);
        progress(1, 1);
        calls.push(`run ${pluginId} ${(input as { pcm: Float32Array }).pcm.length}`);
        return options.result ?? { data: Uint8Array.of(1, 2), mime: 'audio/ogg' };
      },
      decode: async (bytes, rate) => {
        if (options.decodeFails) throw new Error('audio-format');
        calls.push(`decode ${bytes.length} at ${rate}`);
        return new Float32Array(480);
      },
    };
    return { client: createCleanupClient(deps), jobs, calls, transferred };
  }

  const request = (overrides: Partial<CleanupJobRequest> = {}): CleanupJobRequest & { stored: File[] } => {
    const stored: File[] = [];
    return {
      kind: 'cleanup',
      noteId: 'note-1',
      subject: 'zq:file/old',
      filename: 'memo.webm',
      load: async () => Uint8Array.of(9, 9, 9),
      store: async (file) => {
        stored.push(file);
        return { attributes: { src: 'zq:file/new', filename: file.name, filesize: file.size, mimetype: file.type }, uploaded: Promise.resolve() };
      },
      stored,
      ...overrides,
    };
  };

  const settled = async (jobs: ReturnType<typeof createJobQueue>, id: string) => {
    for (let tries = 0; tries < 100; tries += 1) {
      const job = jobs.job(id);
      if (job && (job.status === 'done' || job.status === 'error')) return job;
      await new Promise((done) => setTimeout(done, 1));
    }
    throw new Error('job did not settle');
  };

  it('decodes at 48 kHz, loads the model, runs with the samples moved and stores the renamed file', async () => {
    const { client, jobs, calls, transferred } = setUp();
    const asked = request();
    const answer = await client.startCleanup(asked);
    if (answer === 'card') throw new Error('expected a job');
    expect(client.subjectOf(answer.started)).toBe('zq:file/old');
    const job = await settled(jobs, answer.started);
    expect(job.status).toBe('done');
    expect(job.result).toMatchObject({ attributes: { src: 'zq:file/new', filename: 'memo.ogg', mimetype: 'audio/ogg' } });
    expect(calls).toEqual(['decode 3 at 48000', 'load cleanup model', 'run cleanup 480']);
    expect(transferred[0]?.[0]).toBeInstanceOf(ArrayBuffer);
    expect(asked.stored.map((file) => [file.name, file.type, file.size])).toEqual([['memo.ogg', 'audio/ogg', 2]]);
    expect(job.noteId).toBe('note-1');
  });

  it('answers "card" when the plugin is still not on after a refresh, and starts once a refresh turns it on', async () => {
    const off = setUp({ status: 'kept' });
    expect(await off.client.startCleanup(request())).toBe('card');
    expect(off.calls).toEqual(['refresh']);
    expect(off.jobs.jobs()).toEqual([]);
    const later = setUp({ status: 'off', afterRefresh: 'on' });
    expect(await later.client.startCleanup(request())).toEqual({ started: 'job-1' });
  });

  it.each([
    ['unreadable bytes', {}, { load: async () => null }, 'failed'],
    ['an undecodable recording', { decodeFails: true }, {}, 'audio-format'],
    ['an editor that could not keep the file', {}, { store: async () => null }, 'store'],
    ['an engine answer that is no file', { result: { data: 'x', mime: 'audio/ogg' } }, {}, 'engine-failed'],
  ] as const)('fails the job on %s, storing nothing', async (_, options, overrides, word) => {
    const { client, jobs } = setUp(options);
    const asked = request(overrides as Partial<CleanupJobRequest>);
    const answer = await client.startCleanup(asked);
    if (answer === 'card') throw new Error('expected a job');
    const job = await settled(jobs, answer.started);
    expect([job.status, job.error]).toEqual(['error', word]);
    if (!('store' in overrides)) expect(asked.stored).toEqual([]);
  });
});
