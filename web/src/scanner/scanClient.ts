// The window's side of the scanner worker: one request at a time, each answered once; a worker that
// fails to start or crashes answers the waiting request with an error.

import type { ScanAnswer, ScanRequest } from './scanWork';

export type ScanClient = {
  ask(request: ScanRequest, transfer?: Transferable[]): Promise<ScanAnswer>;
  close(): void;
};

/** Starts a worker for one input picture. */
export function startScanWorker(): ScanClient {
  const worker = new Worker(new URL('./scanWorker.ts', import.meta.url), { type: 'module', name: 'scan' });
  let queue: Promise<unknown> = Promise.resolve();
  let closed = false;
  // The waiting request's answer, so that closing the window answers it instead of leaving it hanging.
  let waiting: ((answer: ScanAnswer) => void) | null = null;
  const once = (request: ScanRequest, transfer: Transferable[]) =>
    new Promise<ScanAnswer>((answer) => {
      const resolve = (value: ScanAnswer) => {
        waiting = null;
        answer(value);
      };
      if (closed) return resolve({ type: 'error', message: 'closed' });
      waiting = resolve;
      worker.onmessage = (event: MessageEvent<ScanAnswer>) => resolve(event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        resolve({ type: 'error', message: event.message || 'worker failed' });
      };
      worker.onmessageerror = () => resolve({ type: 'error', message: 'unreadable answer' });
      worker.postMessage(request, transfer);
    });
  return {
    ask(request, transfer = []) {
      const answer = queue.then(() => once(request, transfer));
      queue = answer;
      return answer;
    },
    close() {
      closed = true;
      worker.terminate();
      waiting?.({ type: 'error', message: 'closed' });
    },
  };
}
