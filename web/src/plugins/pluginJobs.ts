// The plugin job queue: long engine tasks (read a picture, translate a note, transcribe, remove
// noise) run one at a time per family, outlive the sheet that started them and can be cancelled.
// A cancelled run cannot be interrupted inside WebAssembly, so its family waits for it to settle
// (its stop hook usually kills the worker, which makes it settle at once) before the next job runs.
import { useSyncExternalStore } from 'react';
import type { EngineFamily } from './pluginManager';

export type JobStatus = 'waiting' | 'running' | 'done' | 'error';

export interface JobProgress {
  done: number;
  total: number;
}

export interface PluginJob {
  id: string;
  pluginId: EngineFamily;
  noteId: string;
  status: JobStatus;
  watched: boolean;
  progress?: JobProgress;
  result?: unknown;
  error?: string;
}

export interface JobContext {
  signal: AbortSignal;
  progress: (done: number, total: number) => void;
}

export type JobRun = (context: JobContext) => Promise<unknown>;

interface Entry {
  job: PluginJob;
  run: JobRun;
  controller: AbortController;
  pending?: Promise<void>;
}

export function createJobQueue() {
  let counter = 0;
  const entries: Entry[] = [];
  // A cancelled run of the family that has not settled yet.
  const settling = new Map<EngineFamily, Promise<void>>();
  const stopHooks = new Map<EngineFamily, Set<() => void>>();
  const listeners = new Set<() => void>();
  const removedListeners = new Set<(id: string) => void>();
  const unwatchedListeners = new Set<(job: PluginJob) => void>();
  let snapshot: readonly PluginJob[] = [];

  const publish = () => {
    snapshot = entries.map((entry) => entry.job);
    for (const listener of [...listeners]) listener();
  };
  const update = (entry: Entry, change: Partial<PluginJob>) => {
    entry.job = { ...entry.job, ...change };
    publish();
  };

  function pump(family: EngineFamily): void {
    if (settling.has(family) || entries.some((entry) => entry.job.pluginId === family && entry.job.status === 'running')) return;
    const next = entries.find((entry) => entry.job.pluginId === family && entry.job.status === 'waiting');
    if (!next) return;
    update(next, { status: 'running' });
    const { signal } = next.controller;
    let running: Promise<unknown>;
    try {
      running = next.run({ signal, progress: (done, total) => void (signal.aborted || update(next, { progress: { done, total } })) });
    } catch (error) {
      running = Promise.reject(error);
    }
    const pending: Promise<void> = running.then(
      (result) => {
        if (signal.aborted) return;
        update(next, { status: 'done', result });
        if (!next.job.watched) for (const listener of [...unwatchedListeners]) listener(next.job);
      },
      (error: unknown) => {
        if (signal.aborted) return;
        update(next, { status: 'error', error: error instanceof Error ? error.message : 'failed' });
      },
    ).finally(() => {
      if (settling.get(family) === pending) settling.delete(family);
      pump(family);
    });
    next.pending = pending;
  }

  function cancelWhere(match: (job: PluginJob) => boolean, all = false): void {
    const stopped = new Set<EngineFamily>();
    const removed: string[] = [];
    for (const entry of entries.filter((candidate) => match(candidate.job))) {
      if (entry.job.status === 'running') {
        stopped.add(entry.job.pluginId);
        if (entry.pending) settling.set(entry.job.pluginId, entry.pending);
      }
      entry.controller.abort();
      entries.splice(entries.indexOf(entry), 1);
      removed.push(entry.job.id);
    }
    const hooked = all ? [...stopHooks.keys()] : [...stopped];
    for (const family of hooked) for (const hook of [...(stopHooks.get(family) ?? [])]) hook();
    if (all) settling.clear();
    publish();
    for (const id of removed) for (const listener of [...removedListeners]) listener(id);
    for (const family of all ? new Set(entries.map((entry) => entry.job.pluginId)) : stopped) pump(family);
  }

  return {
    /** Queues a job of the family for the note; answers its id. */
    start(family: EngineFamily, noteId: string, run: JobRun): string {
      counter += 1;
      const job: PluginJob = { id: `job-${counter}`, pluginId: family, noteId, status: 'waiting', watched: true };
      entries.push({ job, run, controller: new AbortController() });
      publish();
      pump(family);
      return job.id;
    },
    jobs: (): readonly PluginJob[] => snapshot,
    job: (id: string): PluginJob | undefined => entries.find((entry) => entry.job.id === id)?.job,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setWatched(id: string, watched: boolean): void {
      const entry = entries.find((candidate) => candidate.job.id === id);
      if (entry && entry.job.watched !== watched) update(entry, { watched });
    },
    cancel: (id: string) => cancelWhere((job) => job.id === id),
    cancelNote: (noteId: string) => cancelWhere((job) => job.noteId === noteId),
    cancelFamily: (family: EngineFamily) => cancelWhere((job) => job.pluginId === family),
    cancelAll: () => cancelWhere(() => true, true),
    /** Removes a job without cancelling it: a finished job the sheet is done with. */
    dismiss(id: string): void {
      const index = entries.findIndex((entry) => entry.job.id === id);
      if (index < 0) return;
      entries.splice(index, 1);
      publish();
      for (const listener of [...removedListeners]) listener(id);
    },
    /** A job of the family running or waiting, or a cancelled run of it still settling. */
    busy: (family: EngineFamily): boolean =>
      settling.has(family) || entries.some((entry) => entry.job.pluginId === family && (entry.job.status === 'running' || entry.job.status === 'waiting')),
    registerStopHook(family: EngineFamily, hook: () => void): () => void {
      const hooks = stopHooks.get(family) ?? new Set();
      hooks.add(hook);
      stopHooks.set(family, hooks);
      return () => hooks.delete(hook);
    },
    onRemoved(listener: (id: string) => void): () => void {
      removedListeners.add(listener);
      return () => removedListeners.delete(listener);
    },
    onFinishedUnwatched(listener: (job: PluginJob) => void): () => void {
      unwatchedListeners.add(listener);
      return () => unwatchedListeners.delete(listener);
    },
  };
}

export type JobQueue = ReturnType<typeof createJobQueue>;

export const pluginJobs: JobQueue = createJobQueue();

/** The jobs, re-rendering on every change. */
export function usePluginJobs(queue: JobQueue = pluginJobs): readonly PluginJob[] {
  return useSyncExternalStore(queue.subscribe, queue.jobs, queue.jobs);
}

/** True when the browser reports less than 4 GB of memory; an unknown amount is not low. */
export function isLowMemory(nav: { deviceMemory?: unknown } | undefined = globalThis.navigator as { deviceMemory?: unknown } | undefined): boolean {
  const memory = nav?.deviceMemory;
  return typeof memory === 'number' && memory < 4;
}
