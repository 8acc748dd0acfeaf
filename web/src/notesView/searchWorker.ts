// The worker that holds the list's search index (see searchEngine.ts).
import { SearchEngine, type EngineReply, type EngineRequest } from './searchEngine';

const scope = self as unknown as { postMessage(message: EngineReply): void; addEventListener(type: 'message', listener: (event: MessageEvent<EngineRequest>) => void): void };
const engine = new SearchEngine((reply) => scope.postMessage(reply));
scope.addEventListener('message', (event) => engine.receive(event.data));
scope.postMessage({ kind: 'ready' });
