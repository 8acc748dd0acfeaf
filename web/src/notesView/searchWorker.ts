// The worker that holds the list's search index (see searchEngine.ts).
import { SearchEngine, transferredWith, type EngineReply, type EngineRequest } from './searchEngine';

const scope = self as unknown as {
  postMessage(message: EngineReply, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (event: MessageEvent<EngineRequest>) => void): void;
};
// Answers' numbers are handed over, not copied.
const engine = new SearchEngine((reply) => scope.postMessage(reply, transferredWith(reply)));
scope.addEventListener('message', (event) => engine.receive(event.data));
scope.postMessage({ kind: 'ready' }, []);
