import { describe, expect, it, vi } from 'vitest';
import { createJobQueue, isLowMemory, type JobContext } from './pluginJobs';

/** A run the test settles by hand; it records the context it was started with. */
function manualRun() {
  let resolve!: (value: unknown) => void;
  let reject!: (error: unknown) => void;
  const started: JobContext[] = [];
  const run = vi.fn((context: JobContext) => {
    started.push(context);
    return new Promise((done, fail) => {
      resolve = done;
      reject = fail;
    });
  });
  return { run, started, resolve: (value: unknown) => resolve(value), reject: (error: unknown) => reject(error) };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

describe('plugin job queue', () => {
  it('runs one job per family at a time in start order, and families side by side', async () => {
    const queue = createJobQueue();
    const [first, second, other] = [manualRun(), manualRun(), manualRun()];
    const a = queue.start('ocr', 'n1', first.run);
    const b = queue.start('ocr', 'n2', second.run);
    const c = queue.start('voice', 'n1', other.run);
    expect([a, b, c]).toEqual(['job-1', 'job-2', 'job-3']);
    expect(queue.jobs().map((job) => job.status)).toEqual(['running', 'waiting', 'running']);
    expect(second.run).not.toHaveBeenCalled();
    first.started[0]!.progress(3, 10);
    expect(queue.job(a)?.progress).toEqual({ done: 3, total: 10 });
    first.resolve({ text: 'hi' });
    await flush();
    expect(queue.job(a)).toMatchObject({ status: 'done', result: { text: 'hi' } });
    expect(queue.job(b)?.status).toBe('running');
    second.reject(new Error('engine-failed'));
    other.reject('not an error');
    await flush();
    expect(queue.job(b)).toMatchObject({ status: 'error', error: 'engine-failed' });
    expect(queue.job(c)).toMatchObject({ status: 'error', error: 'failed' });
    expect(queue.busy('ocr')).toBe(false);
  });

  it('a cancelled running job calls its stop hook, and the next job waits until the cancelled run settles', async () => {
    const queue = createJobQueue();
    const hook = vi.fn();
    queue.registerStopHook('ocr', hook);
    const removed: string[] = [];
    queue.onRemoved((id) => removed.push(id));
    const [first, second] = [manualRun(), manualRun()];
    const a = queue.start('ocr', 'n1', first.run);
    queue.start('ocr', 'n1', second.run);
    queue.cancel(a);
    expect(hook).toHaveBeenCalledTimes(1);
    expect(removed).toEqual([a]);
    expect(first.started[0]!.signal.aborted).toBe(true);
    await flush();
    expect(second.run).not.toHaveBeenCalled();
    expect(queue.busy('ocr')).toBe(true);
    // Progress and a result of the aborted run change nothing.
    first.started[0]!.progress(1, 1);
    first.resolve('late');
    await flush();
    expect(queue.jobs().map((job) => [job.id, job.status])).toEqual([['job-2', 'running']]);
    expect(second.run).toHaveBeenCalledTimes(1);
  });

  it('cancels by note, by family and everything; a waiting job stops no worker', async () => {
    const queue = createJobQueue();
    const hooks = { ocr: vi.fn(), voice: vi.fn(), cleanup: vi.fn() };
    for (const [family, hook] of Object.entries(hooks)) queue.registerStopHook(family as 'ocr', hook);
    const runs = [manualRun(), manualRun(), manualRun(), manualRun()];
    queue.start('ocr', 'n1', runs[0]!.run);
    queue.start('ocr', 'n2', runs[1]!.run);
    queue.start('voice', 'n2', runs[2]!.run);
    queue.start('cleanup', 'n3', runs[3]!.run);
    queue.cancelNote('n2');
    expect(queue.jobs().map((job) => job.noteId)).toEqual(['n1', 'n3']);
    expect(hooks.ocr).not.toHaveBeenCalled();
    expect(hooks.voice).toHaveBeenCalledTimes(1);
    queue.cancelFamily('cleanup');
    expect(hooks.cleanup).toHaveBeenCalledTimes(1);
    queue.cancelAll();
    expect(queue.jobs()).toEqual([]);
    expect(Object.values(hooks).map((hook) => hook.mock.calls.length)).toEqual([1, 2, 2]);
    // Cancel-all forgets the settling runs: a new job starts at once.
    const next = manualRun();
    queue.start('ocr', 'n1', next.run);
    expect(next.run).toHaveBeenCalledTimes(1);
  });

  it('tells the finished-while-unwatched listeners only of jobs nobody watched, and dismiss keeps the run', async () => {
    const queue = createJobQueue();
    const unwatched = vi.fn();
    queue.onFinishedUnwatched(unwatched);
    const [seen, hidden] = [manualRun(), manualRun()];
    const a = queue.start('ocr', 'n1', seen.run);
    const b = queue.start('voice', 'n1', hidden.run);
    queue.setWatched(b, false);
    seen.resolve(1);
    hidden.resolve(2);
    await flush();
    expect(unwatched).toHaveBeenCalledTimes(1);
    expect(unwatched.mock.calls[0]![0]).toMatchObject({ id: b, status: 'done', result: 2, watched: false });
    queue.dismiss(a);
    expect(queue.jobs().map((job) => job.id)).toEqual([b]);
    expect(seen.started[0]!.signal.aborted).toBe(false);
  });

  it('publishes every change to subscribers', () => {
    const queue = createJobQueue();
    const listener = vi.fn();
    queue.subscribe(listener);
    const id = queue.start('ocr', 'n1', manualRun().run);
    expect(listener).toHaveBeenCalled();
    const calls = listener.mock.calls.length;
    queue.setWatched(id, false);
    expect(listener.mock.calls.length).toBe(calls + 1);
    expect(queue.jobs()[0]!.watched).toBe(false);
  });

  it.each([
    [{ deviceMemory: 2 }, true],
    [{ deviceMemory: 4 }, false],
    [{ deviceMemory: 8 }, false],
    [{}, false],
    [undefined, false],
  ])('low memory for %j is %s', (nav, low) => {
    expect(isLowMemory(nav)).toBe(low);
  });
});
