// A helper thread of the sealed-row open pool (openPool.ts): opens the batches it is sent.
import { openJobs, type OpenReply, type OpenRequest } from './openJobs';

const scope = self as unknown as {
  postMessage(message: OpenReply | { ready: true }): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<OpenRequest>) => void): void;
};
scope.addEventListener('message', (event) => scope.postMessage(openJobs(event.data)));
scope.postMessage({ ready: true });
