// The plugin worker: runs on-device engines away from the page, under a policy with no network and
// no nested workers. Each family's engine module is loaded with import() when first asked for, so
// the file stays one self-contained script (WebKitGTK refuses a module worker holding a static import).
import { createWorkerCore, type EngineModule } from './pluginWorkerCore';
import type { PluginWorkerReply } from './pluginWorkers';

// The engines are built per family; test builds run one small deterministic engine for all of them.
const ENGINES: Readonly<Record<string, () => Promise<EngineModule>>> =
  import.meta.env.MODE === 'test'
    ? Object.fromEntries(['ocr', 'translate', 'langid', 'voice', 'cleanup'].map((family) => [family, () => import('./testEngine')]))
    : {};

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent) => void) | null };

const core = createWorkerCore({
  engineModule: async (family) => (Object.hasOwn(ENGINES, family) ? (ENGINES[family]?.() ?? null) : null),
  post: (reply: PluginWorkerReply) => scope.postMessage(reply),
});

scope.onmessage = (event) => void core.handle(event.data);
