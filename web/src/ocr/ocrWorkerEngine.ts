// The "ocr" family's engine module in the plugin worker: ppu-paddle-ocr's web service on the
// WebAssembly runtime the worker configured (its "onnxruntime-web" import is that same module), with
// the library's canvas pipeline, so no other image library is fetched.
import { PaddleOcrService } from 'ppu-paddle-ocr/web';
import type { Engine } from '../plugins/pluginWorkerCore';
import { createOcrEngine, type RecognitionService, type ServiceFactory } from './ocrEngine';

export { arabicLine } from './ocrEngine';

export const paddleService: ServiceFactory = (_script, models) =>
  new PaddleOcrService({
    model: models,
    // WebAssembly only: the runtime's binary is the pinned one, and no GPU path is tried.
    session: { executionProviders: ['wasm'] },
    processing: { engine: 'canvas-native' },
  }) as unknown as RecognitionService;

export async function load(files: Record<string, ArrayBuffer>): Promise<Engine> {
  return createOcrEngine(files, paddleService);
}
