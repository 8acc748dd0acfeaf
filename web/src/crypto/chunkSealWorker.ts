// A helper thread of the chunk sealer (chunkSeal.ts): seals each chunk it is sent, the blob handed
// back rather than copied, and wipes its copy of the key.
import type { SealReply } from './chunkSeal';
import { sealRequest, type SealRequest } from './sealRequest';

const scope = self as unknown as {
  postMessage(message: SealReply, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<SealRequest>) => void): void;
};
scope.addEventListener('message', ({ data }) => {
  try {
    const sealed = sealRequest(data);
    scope.postMessage({ id: data.id, sealed }, [sealed.buffer]);
  } catch {
    scope.postMessage({ id: data.id, sealed: null }, []);
  } finally {
    data.key.fill(0);
    data.chunk.fill(0);
  }
});
