import { describe, expect, it } from 'vitest';
import type { PluginFilePin } from '../plugins/catalogue';
import { createOcrClient, ocrFilePin, scriptForLocale } from './ocrClient';
import { runOcrJob, type OcrPage } from './ocrJob';

const pin = (path: string): PluginFilePin => ({ path, bytes: 1, sha256: path });
const FILES = [
  pin('ocr/ppocrv6-small-det-aaaaaaaaaaaa.onnx'),
  pin('ocr/ppocrv6-small-rec-dict-bbbbbbbbbbbb.txt'),
  pin('ocr/ppocrv6-small-rec-cccccccccccc.onnx'),
  pin('ocr/ppocrv5-eslav-rec-dddddddddddd.onnx'),
  pin('ocr/ppocrv5-eslav-rec-dict-eeeeeeeeeeee.txt'),
  pin('ocr/ppocrv5-arabic-rec-ffffffffffff.onnx'),
  pin('ocr/ppocrv5-arabic-rec-dict-000000000000.txt'),
];

function recordingLoader(loaded = new Set<string>()) {
  const calls: { ensured: [string, Record<string, string>][]; runs: [string, unknown, Transferable[] | undefined][] } = { ensured: [], runs: [] };
  return {
    calls,
    loader: {
      async ensureLoaded(pluginId: string, files: Readonly<Record<string, PluginFilePin>>) {
        calls.ensured.push([pluginId, Object.fromEntries(Object.entries(files).map(([key, file]) => [key, file.path]))]);
        loaded.add(pluginId);
      },
      async run(pluginId: string, input: unknown, _progress?: unknown, transfer?: Transferable[]) {
        calls.runs.push([pluginId, input, transfer]);
        return 'read text';
      },
    },
  };
}

describe('choosing the models', () => {
  it.each([
    ['uk', 'eslav'],
    ['ru', 'eslav'],
    ['ar', 'arabic'],
    ['th', 'th'],
    ['ko', 'korean'],
    ['pt-BR', 'base'],
    ['zh-TW', 'base'],
    ['en', 'base'],
  ])('the interface in %s reads with "%s"', (locale, script) => {
    expect(scriptForLocale(locale)).toBe(script);
  });

  it('finds a model by its stem without taking its dictionary, and names a missing stem', () => {
    expect(ocrFilePin(FILES, 'ppocrv6-small-rec').path).toBe('ocr/ppocrv6-small-rec-cccccccccccc.onnx');
    expect(ocrFilePin(FILES, 'ppocrv6-small-rec-dict').path).toBe('ocr/ppocrv6-small-rec-dict-bbbbbbbbbbbb.txt');
    expect(() => ocrFilePin(FILES, 'ppocrv5-th-rec')).toThrow('ocr file ppocrv5-th-rec');
  });

  it('with the interface in Ukrainian loads the "eslav" models and runs them on the picture', async () => {
    const { calls, loader } = recordingLoader();
    const client = createOcrClient({ loader, files: () => FILES, locale: () => 'uk' });
    expect(await client.recognize(new Uint8Array([1, 2, 3]))).toBe('read text');
    expect(calls.ensured).toEqual([
      ['ocr:eslav', { det: 'ocr/ppocrv6-small-det-aaaaaaaaaaaa.onnx', 'rec-eslav': 'ocr/ppocrv5-eslav-rec-dddddddddddd.onnx', 'dict-eslav': 'ocr/ppocrv5-eslav-rec-dict-eeeeeeeeeeee.txt' }],
    ]);
    const [pluginId, input, transfer] = calls.runs[0] ?? [];
    expect(pluginId).toBe('ocr:eslav');
    const { image, script } = input as { image: ArrayBuffer; script: string };
    expect([script, [...new Uint8Array(image)]]).toEqual(['eslav', [1, 2, 3]]);
    // The picture moves to the worker; the caller's bytes stay whole.
    expect(transfer).toEqual([image]);
  });

  it('does not run once aborted while the models were loading', async () => {
    const { calls, loader } = recordingLoader();
    const controller = new AbortController();
    const client = createOcrClient({ loader: { ...loader, ensureLoaded: async () => controller.abort() }, files: () => FILES, locale: () => 'en' });
    await expect(client.recognize(new Uint8Array([1]), controller.signal)).rejects.toThrow();
    expect(calls.runs).toEqual([]);
  });
});

function pdfOf(pages: number, pageOf: (page: number) => Pick<OcrPage, 'text' | 'png'>) {
  const total = Math.min(pages, 50);
  return async function* () {
    for (let page = 1; page <= total; page += 1) yield { page, total, pages, ...pageOf(page) };
  };
}

const context = (signal = new AbortController().signal) => {
  const progress: [number, number][] = [];
  return { progress, context: { signal, progress: (done: number, total: number) => void progress.push([done, total]) } };
};

describe('the recognition job', () => {
  const recognized: number[] = [];
  const recognize = async (bytes: Uint8Array) => {
    recognized.push(bytes[0] ?? -1);
    return `picture ${bytes[0]}`;
  };

  it('reads a picture at once', async () => {
    const { progress, context: ctx } = context();
    expect(await runOcrJob({ source: 'picture', load: async () => new Uint8Array([7]) }, { recognize, readPdf: pdfOf(0, () => ({ text: null, png: null })) }, ctx)).toEqual({ text: 'picture 7' });
    expect(progress).toEqual([[0, 1]]);
  });

  it('fails with "read-failed" when the bytes are gone', async () => {
    await expect(runOcrJob({ source: 'picture', load: async () => null }, { recognize, readPdf: pdfOf(0, () => ({ text: null, png: null })) }, context().context)).rejects.toThrow('read-failed');
  });

  it('reads a PDF of 120 pages to page 50, taking text layers and reading the other pages, and says so', async () => {
    recognized.length = 0;
    const readPdf = pdfOf(120, (page) => (page % 2 ? { text: `text of ${page}`, png: null } : page === 4 ? { text: null, png: null } : { text: null, png: new Uint8Array([page]) }));
    const { progress, context: ctx } = context();
    const result = await runOcrJob({ source: 'pdf', load: async () => new Uint8Array([1]) }, { recognize, readPdf }, ctx);
    expect([result.read, result.pages]).toEqual([50, 120]);
    expect(result.text.split('\n\n').slice(0, 4)).toEqual(['text of 1', 'picture 2', 'text of 3', 'text of 5']);
    expect(recognized).toHaveLength(24);
    expect(progress[0]).toEqual([0, 50]);
    expect(progress.at(-1)).toEqual([49, 50]);
  });

  it('leaves out the partial-read figures when every page was read', async () => {
    const result = await runOcrJob({ source: 'pdf', load: async () => new Uint8Array([1]) }, { recognize, readPdf: pdfOf(3, (page) => ({ text: `p${page}`, png: null })) }, context().context);
    expect(result).toEqual({ text: 'p1\n\np2\n\np3' });
  });

  it('stops between pages once cancelled', async () => {
    recognized.length = 0;
    const controller = new AbortController();
    const stopping = async (bytes: Uint8Array) => {
      if (bytes[0] === 4) controller.abort();
      return recognize(bytes);
    };
    const readPdf = pdfOf(10, (page) => ({ text: null, png: new Uint8Array([page * 2]) }));
    await expect(runOcrJob({ source: 'pdf', load: async () => new Uint8Array([1]) }, { recognize: stopping, readPdf }, context(controller.signal).context)).rejects.toThrow();
    expect(recognized).toEqual([2, 4]);
  });
});
