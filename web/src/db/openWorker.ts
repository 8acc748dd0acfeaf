// A helper thread of the sealed-row open pool (openPool.ts): opens the batches it is sent.
import { openJobs, type OpenReply, type OpenRequest } from './openJobs';

const scope = self as unknown as {
  postMessage(message: OpenReply | { ready: true }, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<OpenRequest>) => void): void;
};
scope.addEventListener('message', (event) => {
  const reply = openJobs(event.data);
  // The plaintexts move back without a copy, so none is left behind in this thread.
  scope.postMessage(reply, [reply.plain, reply.opened.buffer]);
});
scope.postMessage({ ready: true });
