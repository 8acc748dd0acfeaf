// Only the newest page of this origin writes sealed rows. Each page announces itself on a
// broadcast channel when it becomes the writer; an older page that hears a newer writer
// reloads (once per tab session) so two builds never write rows side by side.

export const WRITER_CHANNEL = 'zq-writer-gen';
export const WRITER_ACTIVE_MESSAGE = 'sealed-writer-active';
export const WRITER_RELOAD_KEY = 'zq:writer-gen-reloaded';

let sealedWriter = false;
const writerListeners = new Set<() => void>();

export function isSealedWriter(): boolean {
  return sealedWriter;
}

/** The local database opens its type gate through this once the page is the writer. */
export function onSealedWriter(listener: () => void): () => void {
  writerListeners.add(listener);
  if (sealedWriter) listener();
  return () => writerListeners.delete(listener);
}

export interface WriterEnvironment {
  createChannel: ((name: string) => BroadcastChannel) | null;
  session: () => Storage | null;
  reload: () => void;
}

export function startWriterGeneration(environment: WriterEnvironment): (() => void) | null {
  if (!environment.createChannel) return null;
  const channel = environment.createChannel(WRITER_CHANNEL);
  channel.onmessage = (event: MessageEvent) => {
    if (event.data !== WRITER_ACTIVE_MESSAGE || sealedWriter) return;
    try {
      const storage = environment.session();
      if (!storage || storage.getItem(WRITER_RELOAD_KEY) === '1') return;
      storage.setItem(WRITER_RELOAD_KEY, '1');
    } catch {
      return;
    }
    environment.reload();
  };
  sealedWriter = true;
  writerListeners.forEach((listener) => listener());
  channel.postMessage(WRITER_ACTIVE_MESSAGE);
  return () => channel.close();
}

/** Test seam for the module state: a fresh page is not a writer. */
export function resetWriterStateForTests(): void {
  sealedWriter = false;
  writerListeners.clear();
}
