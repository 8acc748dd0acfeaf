// The scanner's worker: corner finding, straightening and cleaning run here, off the page's thread.

import { createScanWork } from './scanWork';

const work = createScanWork();

self.addEventListener('message', (event: MessageEvent<unknown>) => {
  const { answer, transfer } = work(event.data);
  (self as unknown as Worker).postMessage(answer, transfer);
});
