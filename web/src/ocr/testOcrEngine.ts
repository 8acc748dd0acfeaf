// Test builds only: the "ocr" family's engine module. A load that carries the detection model gets
// the real engine: the "base" script on ppu-paddle-ocr and the shipped PP-OCR models, every other
// script on a scripted recognizer that answers the text its picture carries in a PNG "tEXt" chunk
// named "ocr-text" (no model of those scripts can be had here). Any other load is the worker's test
// engine, for the checks of the worker and the job queue.
import type { Engine } from '../plugins/pluginWorkerCore';
import * as testEngine from '../plugins/testEngine';
import { createOcrEngine, type RecognitionService } from './ocrEngine';
import { paddleService } from './ocrWorkerEngine';

export { arabicLine } from './ocrEngine';

/** The "ocr-text" chunk of a PNG, or "" when it has none. */
function carriedText(png: ArrayBuffer): string {
  const view = new DataView(png);
  const latin = new TextDecoder('latin1');
  for (let offset = 8; offset + 12 <= png.byteLength; ) {
    const length = view.getUint32(offset);
    const type = latin.decode(new Uint8Array(png, offset + 4, 4));
    if (type === 'tEXt') {
      const data = new Uint8Array(png, offset + 8, length);
      const split = data.indexOf(0);
      if (latin.decode(data.subarray(0, split)) === 'ocr-text') return new TextDecoder().decode(data.subarray(split + 1));
    }
    offset += 12 + length;
  }
  return '';
}

function scriptedService(): RecognitionService {
  return {
    detectionSession: null,
    recognitionSession: null,
    initialize: async () => undefined,
    recognize: async (image) => ({ text: carriedText(image) }),
    destroy: async () => undefined,
  };
}

export async function load(files: Record<string, ArrayBuffer>, runtime: unknown): Promise<Engine> {
  if (!files.det) return testEngine.load(files, runtime);
  return createOcrEngine(files, (script, models) => (script === 'base' ? paddleService(script, models) : scriptedService()));
}
