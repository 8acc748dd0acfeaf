import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  WRITER_ACTIVE_MESSAGE,
  WRITER_CHANNEL,
  WRITER_RELOAD_KEY,
  isSealedWriter,
  onSealedWriter,
  resetWriterStateForTests,
  startWriterGeneration,
} from './writerGeneration';

class FakeChannel {
  static all: FakeChannel[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  posted: unknown[] = [];
  constructor(public name: string) {
    FakeChannel.all.push(this);
  }
  postMessage(data: unknown) {
    this.posted.push(data);
  }
  close() {}
  deliver(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

describe('writer generation', () => {
  afterEach(() => {
    resetWriterStateForTests();
    FakeChannel.all = [];
    sessionStorage.clear();
  });

  const environment = (reload = vi.fn()) => ({
    createChannel: (name: string) => new FakeChannel(name) as unknown as BroadcastChannel,
    session: () => sessionStorage,
    reload,
  });

  it('becomes the writer, opens the gate for listeners and announces itself', () => {
    const opened = vi.fn();
    onSealedWriter(opened);
    startWriterGeneration(environment());
    expect(isSealedWriter()).toBe(true);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(FakeChannel.all[0]?.name).toBe(WRITER_CHANNEL);
    expect(FakeChannel.all[0]?.posted).toEqual([WRITER_ACTIVE_MESSAGE]);
  });

  it('a page that is not a writer reloads once per tab session when a writer appears', () => {
    const reload = vi.fn();
    const stop = startWriterGeneration(environment(reload));
    // The page stops being the writer (as when the database withdrew it); the channel stays.
    resetWriterStateForTests();
    FakeChannel.all[0]?.deliver('something else');
    FakeChannel.all[0]?.deliver(WRITER_ACTIVE_MESSAGE);
    FakeChannel.all[0]?.deliver(WRITER_ACTIVE_MESSAGE);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem(WRITER_RELOAD_KEY)).toBe('1');
    stop?.();
  });

  it('a writer ignores other writers, and nothing runs without broadcast channels', () => {
    const reload = vi.fn();
    startWriterGeneration(environment(reload));
    FakeChannel.all[0]?.deliver(WRITER_ACTIVE_MESSAGE);
    expect(reload).not.toHaveBeenCalled();
    resetWriterStateForTests();
    expect(startWriterGeneration({ ...environment(), createChannel: null })).toBeNull();
    expect(isSealedWriter()).toBe(false);
  });
});
