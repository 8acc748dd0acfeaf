// The text-recognition engine as the plugin worker runs it: one recognizer per script, made on the
// first run of that script from the detection model, the script's recognition model and its
// dictionary. The recognizer itself is handed in, so the worker uses the real library and checks use
// a scripted one.
import type { Engine } from '../plugins/pluginWorkerCore';

export const OCR_SCRIPTS = ['base', 'eslav', 'arabic', 'th', 'korean'] as const;
export type OcrScript = (typeof OCR_SCRIPTS)[number];

export interface OcrRunInput {
  image: ArrayBuffer;
  script: OcrScript;
}

/** A model session as the library holds it: only its run function is wrapped. */
export interface WrappableSession {
  run(...args: unknown[]): Promise<unknown>;
}

/** What the engine needs of a recognition service (ppu-paddle-ocr's web service has this shape). */
export interface RecognitionService {
  initialize(): Promise<void>;
  recognize(image: ArrayBuffer, options: { noCache: true }): Promise<{ text: string }>;
  destroy(): Promise<void>;
  detectionSession: WrappableSession | null;
  recognitionSession: WrappableSession | null;
}

export interface ServiceModels {
  detection: ArrayBuffer;
  recognition: ArrayBuffer;
  charactersDictionary: ArrayBuffer;
}

export type ServiceFactory = (script: OcrScript, models: ServiceModels) => RecognitionService;

// Latin words and numbers inside a right-to-left line: they read left to right, spaces and the
// usual number punctuation inside them kept.
const LEFT_TO_RIGHT_RUN = /[\p{Script=Latin}0-9](?:[\p{Script=Latin}0-9 .,:/+%-]*[\p{Script=Latin}0-9])?/gu;

/**
 * A recognized Arabic line in reading order: the models read right-to-left text in visual order,
 * so the line is reversed, then each Latin or numeric run is turned back.
 */
export function arabicLine(line: string): string {
  const reversed = [...line].reverse().join('');
  return reversed.replace(LEFT_TO_RIGHT_RUN, (run) => [...run].reverse().join(''));
}

/**
 * The dictionary with Paddle's space entry as its last line: the models have one class more than
 * the published dictionaries list (the space after the last character), so without it every
 * character would decode one place off.
 */
export function withSpaceEntry(dictionary: ArrayBuffer): ArrayBuffer {
  const lines = new TextDecoder().decode(dictionary).replace(/\r?\n$/, '').split(/\r?\n/);
  if (lines[lines.length - 1] !== ' ') lines.push(' ');
  return new TextEncoder().encode(lines.join('\n')).buffer as ArrayBuffer;
}

const copyOf = (buffer: ArrayBuffer): ArrayBuffer => buffer.slice(0);

/** The engine over the loaded files ("det", "rec-<script>", "dict-<script>"). */
export function createOcrEngine(files: Record<string, ArrayBuffer>, makeService: ServiceFactory): Engine {
  const services = new Map<OcrScript, Promise<RecognitionService>>();
  // The library logs and swallows some session failures, answering an empty text; the first
  // failure of a recognition is kept here so the run can fail with it instead.
  let failure: { error: unknown } | null = null;

  const wrap = (session: WrappableSession | null) => {
    if (!session) return;
    const run = session.run.bind(session);
    session.run = async (...args: unknown[]) => {
      try {
        return await run(...args);
      } catch (error) {
        failure ??= { error };
        throw error;
      }
    };
  };

  const create = async (script: OcrScript): Promise<RecognitionService> => {
    const detection = files.det;
    const recognition = files[`rec-${script}`];
    const dictionary = files[`dict-${script}`];
    if (!detection || !recognition || !dictionary) throw new Error('not-loaded');
    const service = makeService(script, { detection: copyOf(detection), recognition: copyOf(recognition), charactersDictionary: withSpaceEntry(dictionary) });
    await service.initialize();
    wrap(service.detectionSession);
    wrap(service.recognitionSession);
    return service;
  };

  const serviceFor = (script: OcrScript): Promise<RecognitionService> => {
    let made = services.get(script);
    if (!made) {
      made = create(script);
      services.set(script, made);
      // A script whose recognizer could not be made is tried afresh on its next run.
      made.catch(() => services.delete(script));
    }
    return made;
  };

  return {
    async run(input, progress) {
      const { image, script } = (input ?? {}) as Partial<OcrRunInput>;
      if (!(image instanceof ArrayBuffer) || !OCR_SCRIPTS.includes(script as OcrScript)) throw new Error('bad-input');
      progress(0, 1);
      const service = await serviceFor(script as OcrScript);
      failure = null;
      const { text } = await service.recognize(image, { noCache: true });
      const caught = failure as { error: unknown } | null;
      if (caught) throw caught.error instanceof Error ? caught.error : new Error('failed');
      progress(1, 1);
      const lines = script === 'arabic' ? text.split('\n').map(arabicLine).join('\n') : text;
      return lines.trim();
    },
    async unload() {
      const made = [...services.values()];
      services.clear();
      for (const service of await Promise.allSettled(made)) if (service.status === 'fulfilled') await service.value.destroy();
    },
  };
}
