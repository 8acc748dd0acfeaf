// The plugin worker: runs on-device engines away from the page, under a policy with no network and
// no nested workers. Each family's engine module is loaded with import() when first asked for, so
// the file stays one self-contained script (WebKitGTK refuses a module worker holding a static import).
import runtimeGlue from 'onnxruntime-web/ort-wasm-simd-threaded.mjs?url';
import { createWorkerCore, type EngineModule } from './pluginWorkerCore';
import type { PluginWorkerReply } from './pluginWorkers';

// The engines are built per family. Test builds cannot make every family's real models: they read
// text with scripted recognizers where the shipped models are missing and translate with a scripted
// stand-in on the real engine binary.
const BUILT: Readonly<Record<string, () => Promise<EngineModule>>> = {
  voice: () => import('./voice/voiceEngine'),
  langid: () => import('../translate/langidEngine'),
  // Test builds serve real models of these shapes, so the real engines run there too.
  cleanup: () => import('./cleanup/cleanupEngine'),
};
const ENGINES: Readonly<Record<string, () => Promise<EngineModule>>> =
  import.meta.env.MODE === 'test'
    ? {
        ...BUILT,
        // Text recognition: the real engine on the shipped models where the test has them.
        ocr: () => import('../ocr/testOcrEngine'),
        // Translation starts the real engine binary and translates with a scripted stand-in.
        translate: () => import('../translate/scriptedEngine'),
      }
    : { ...BUILT, ocr: () => import('../ocr/ocrWorkerEngine'), translate: () => import('../translate/bergamotEngine') };

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent) => void) | null };

const core = createWorkerCore({
  engineModule: async (family) => (Object.hasOwn(ENGINES, family) ? (ENGINES[family]?.() ?? null) : null),
  runtime: {
    module: () => import('onnxruntime-web/wasm'),
    configure(module, binary) {
      const { env } = module as typeof import('onnxruntime-web/wasm');
      env.wasm.wasmBinary = binary;
      env.wasm.numThreads = 1;
      env.wasm.proxy = false;
      // The glue ships with the program; it is imported from there, never from the network.
      env.wasm.wasmPaths = { mjs: new URL(runtimeGlue, self.location.href).href };
    },
  },
  post: (reply: PluginWorkerReply) => scope.postMessage(reply),
});

scope.onmessage = (event) => void core.handle(event.data);
