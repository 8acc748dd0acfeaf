import { describe, expect, it } from 'vitest';
import { arabicLine, createOcrEngine, withSpaceEntry, type RecognitionService, type ServiceModels, type WrappableSession } from './ocrEngine';

const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const FILES = { det: bytes('det'), 'rec-base': bytes('rec'), 'dict-base': bytes('a\nb'), 'rec-arabic': bytes('rec-ar'), 'dict-arabic': bytes('ا') };

/** A service that answers `text`; with `failing`, its recognition session throws and the library swallows it, as ppu-paddle-ocr does. */
function scripted(text: string, made: ServiceModels[], options: { failing?: unknown } = {}) {
  return (_script: string, models: ServiceModels): RecognitionService => {
    made.push(models);
    const session: WrappableSession = {
      run: async () => {
        if (options.failing !== undefined) throw options.failing;
        return {};
      },
    };
    return {
      detectionSession: { run: async () => ({}) },
      recognitionSession: session,
      initialize: async () => undefined,
      async recognize() {
        try {
          await this.recognitionSession?.run();
        } catch {
          return { text: '' };
        }
        return { text };
      },
      destroy: async () => undefined,
    };
  };
}

const noProgress = () => undefined;

describe('arabicLine', () => {
  it.each([
    ['a price with a decimal point keeps its digits in order', '42.50 رعسلا', 'السعر 42.50'],
    ['Latin words with spaces, a hyphen and a number', 'Wi-Fi 5 GHz ةكبش', 'شبكة Wi-Fi 5 GHz'],
    ['a date with slashes', '2026/12/14 خيرات', 'تاريخ 2026/12/14'],
    ['Arabic alone is reversed', 'ابحرم', 'مرحبا'],
  ])('%s', (_case, visual, reading) => {
    expect(arabicLine(visual)).toBe(reading);
  });
});

describe('withSpaceEntry', () => {
  it.each([
    ['no final line feed', 'a\nb', ['a', 'b', ' ']],
    ['a final line feed', 'a\nb\n', ['a', 'b', ' ']],
    ['Windows line ends', 'a\r\nb\r\n', ['a', 'b', ' ']],
    ['already ending in the space entry', 'a\nb\n ', ['a', 'b', ' ']],
  ])('%s', (_case, dictionary, lines) => {
    expect(new TextDecoder().decode(withSpaceEntry(bytes(dictionary))).split('\n')).toEqual(lines);
  });
});

describe('the recognition engine', () => {
  it('makes one recognizer per script on its first run, with copies of the files and the space entry', async () => {
    const made: ServiceModels[] = [];
    const engine = createOcrEngine(FILES, scripted('hello\n', made));
    const progress: number[][] = [];
    expect(await engine.run({ image: bytes('png'), script: 'base' }, (done, total) => progress.push([done, total]))).toBe('hello');
    expect(await engine.run({ image: bytes('png'), script: 'base' }, noProgress)).toBe('hello');
    expect(made).toHaveLength(1);
    expect(progress).toEqual([[0, 1], [1, 1]]);
    expect(made[0]?.detection).not.toBe(FILES.det);
    expect(new TextDecoder().decode(made[0]?.charactersDictionary)).toBe('a\nb\n ');
  });

  it('reorders every line of an Arabic result', async () => {
    const engine = createOcrEngine(FILES, scripted('42.50 رعسلا\nابحرم', []));
    expect(await engine.run({ image: bytes('png'), script: 'arabic' }, noProgress)).toBe('السعر 42.50\nمرحبا');
  });

  it.each([
    ['a session failure the library swallowed', new Error('session exploded'), 'session exploded'],
    ['a thrown value that is not an Error', 'odd', 'failed'],
  ])('fails with %s instead of answering no text', async (_case, failing, message) => {
    const engine = createOcrEngine(FILES, scripted('never', [], { failing }));
    await expect(engine.run({ image: bytes('png'), script: 'base' }, noProgress)).rejects.toThrow(message);
  });

  it.each([
    ['a script without its files', { image: bytes('png'), script: 'korean' }, 'not-loaded'],
    ['an unknown script', { image: bytes('png'), script: 'klingon' }, 'bad-input'],
    ['no picture', { script: 'base' }, 'bad-input'],
  ])('refuses %s', async (_case, input, message) => {
    const engine = createOcrEngine(FILES, scripted('x', []));
    await expect(engine.run(input, noProgress)).rejects.toThrow(message);
  });

  it('destroys every recognizer on unload and makes a new one on the next run', async () => {
    const made: ServiceModels[] = [];
    let destroyed = 0;
    const factory = scripted('x', made);
    const engine = createOcrEngine(FILES, (script, models) => ({ ...factory(script, models), destroy: async () => void (destroyed += 1) }));
    await engine.run({ image: bytes('png'), script: 'base' }, noProgress);
    await engine.run({ image: bytes('png'), script: 'arabic' }, noProgress);
    await engine.unload?.();
    expect(destroyed).toBe(2);
    await engine.run({ image: bytes('png'), script: 'base' }, noProgress);
    expect(made).toHaveLength(3);
  });
});
