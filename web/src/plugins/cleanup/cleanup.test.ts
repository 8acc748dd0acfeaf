// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as ort from 'onnxruntime-web/wasm';
import { Fft, radices } from './fft';
import { cleanupSettings, readModelMetadata } from './modelSettings';
import { frameCount, normalisePeak, processShortTime } from './shortTime';
import { audioSpecificConfig, oggCrc, OGG_SERIAL, primingDelay, writeM4a, writeOggOpus } from './containers';
import { createModel } from './cleanupEngine';
import { encodeCleaned, type AudioCodecs, type EncoderConfig } from './encode';
import { buildModel, decodedSamples, ffmpegAacPackets, ffmpegOpusPackets, probedDuration, readOggPages, run, tone, withFile } from './testMedia';

ort.env.wasm.numThreads = 1;

function naiveDft(signal: Float64Array): { re: number[]; im: number[] } {
  const n = signal.length;
  const re: number[] = [];
  const im: number[] = [];
  for (let k = 0; k <= n >> 1; k += 1) {
    let sumRe = 0;
    let sumIm = 0;
    for (let j = 0; j < n; j += 1) {
      sumRe += signal[j]! * Math.cos((2 * Math.PI * j * k) / n);
      sumIm -= signal[j]! * Math.sin((2 * Math.PI * j * k) / n);
    }
    re.push(sumRe);
    im.push(sumIm);
  }
  return { re, im };
}

describe('mixed-radix FFT', () => {
  it.each([
    [960, [4, 4, 4, 3, 5]],
    [7, [7]],
    [1024, [4, 4, 4, 4, 4]],
    [2 * 3 * 5 * 7, [2, 3, 5, 7]],
  ])('size %i (radices %j) matches a plain DFT and inverts back', (size, expected) => {
    expect(radices(size)).toEqual(expected);
    const signal = Float64Array.from({ length: size }, (_, index) => Math.sin(index * 0.37) + ((index * 7919) % 13) / 13 - 0.5);
    const fft = new Fft(size);
    const bins = (size >> 1) + 1;
    const re = new Float64Array(bins);
    const im = new Float64Array(bins);
    fft.forward(signal, re, im);
    const naive = naiveDft(signal);
    for (let bin = 0; bin < bins; bin += 1) {
      expect(re[bin]).toBeCloseTo(naive.re[bin]!, 8);
      expect(im[bin]).toBeCloseTo(naive.im[bin]!, 8);
    }
    const back = new Float64Array(size);
    fft.inverse(re, im, back);
    for (let index = 0; index < size; index += 1) expect(back[index]).toBeCloseTo(signal[index]!, 10);
  });
});

describe('model settings', () => {
  it('reads the metadata properties of a model', () => {
    const settings = cleanupSettings(buildModel(['--n-fft', '960', '--hop', '480', '--window', '1920']));
    expect(settings).toEqual({ nFft: 960, hopLength: 480, windowLength: 1920, stateSize: 16, erbNormInit: [-60, -90, -120], erbNormStateSize: 8, specNormInit: [0.001, 0.0001] });
  });

  it.each([
    ['another model type', ['--model-type', 'rnnoise']],
    ['another window', ['--set', 'window_type=hann']],
    ['no n_fft', ['--drop', 'n_fft']],
    ['a word for the hop', ['--set', 'hop_length=half']],
    ['a gap in the initial values', ['--set', 'erb_norm_init=1,,2']],
    ['a window shorter than the frame', ['--window', '480']],
  ])('refuses a model with %s as "bad-model"', (_, options) => {
    expect(() => cleanupSettings(buildModel(options))).toThrow('bad-model');
  });

  it('refuses bytes that end inside a field or use an unknown wire type', () => {
    const model = buildModel();
    expect(readModelMetadata(model).get('model_type')).toBe('dpdfnet');
    expect(() => readModelMetadata(model.subarray(0, model.length - 3))).toThrow('bad-model');
    expect(() => readModelMetadata(Uint8Array.of(0x80))).toThrow('bad-model');
    expect(() => readModelMetadata(Uint8Array.of(0x0b, 0x00))).toThrow('bad-model');
  });
});

describe('short-time processing through the model', () => {
  const settingsOf = (model: Uint8Array) => cleanupSettings(model);

  async function cleaned(options: string[], input: Float32Array) {
    const model = buildModel(options);
    const settings = settingsOf(model);
    const { steps, release } = await createModel(ort, model, settings);
    const samples = input.slice();
    const reports: Array<[number, number]> = [];
    await processShortTime(samples, settings, steps(), (done, total) => reports.push([done, total]));
    await release();
    return { samples, settings, reports };
  }

  it('gives back the input advanced by twice the window length with the identity model, the tail silent', async () => {
    const input = tone(2.1);
    const { samples, settings, reports } = await cleaned(['--n-fft', '960', '--hop', '480', '--window', '960'], input);
    const latency = 2 * settings.windowLength;
    let worst = 0;
    for (let index = 0; index < input.length - latency; index += 1) worst = Math.max(worst, Math.abs(samples[index]! - input[index + latency]!));
    expect(worst).toBeLessThan(1e-5);
    expect(samples.subarray(input.length - latency).every((value) => value === 0)).toBe(true);
    const frames = frameCount(input.length, 480);
    expect(reports).toEqual([[200, frames], [frames, frames]]);
  });

  it('halves the signal with the ×0.5 model and keeps silence silent', async () => {
    const input = tone(0.5);
    const { samples, settings } = await cleaned(['--gain', '0.5', '--n-fft', '1024', '--hop', '256', '--window', '1024'], input);
    const latency = 2 * settings.windowLength;
    let worst = 0;
    for (let index = 0; index < input.length - latency; index += 1) worst = Math.max(worst, Math.abs(samples[index]! - 0.5 * input[index + latency]!));
    expect(worst).toBeLessThan(1e-5);
    const silence = await cleaned([], new Float32Array(48_000));
    expect(silence.samples.every((value) => value === 0)).toBe(true);
    expect(normalisePeak(silence.samples)).toBe(1);
  });

  it('carries the model state from step to step, starting afresh for each recording', async () => {
    const model = buildModel(['--state-probe']);
    const settings = settingsOf(model);
    const { steps, release } = await createModel(ort, model, settings);
    const firstValues = async (count: number) => {
      const step = steps();
      const seen: number[] = [];
      for (let index = 0; index < count; index += 1) seen.push((await step(new Float32Array(962)))[0]!);
      return seen;
    };
    // The probe model adds the first state value to the spectrum and one to the state per step.
    expect(await firstValues(3)).toEqual([-60, -59, -58]);
    expect(await firstValues(1)).toEqual([-60]);
    await release();
  });
});

describe('peak normalisation', () => {
  it.each([
    ['a loud recording to 0.89', 1.5, 0.89],
    ['a quiet one by at most 100 times', 0.001, 0.1],
    ['one just under the 100× line to 0.89', 0.0089, 0.89],
    ['silence (peak below 1e-6) not at all', 5e-7, 5e-7],
  ])('scales %s', (_, peak, expected) => {
    const samples = Float32Array.of(0, peak / 2, -peak, peak / 4);
    normalisePeak(samples);
    expect(Math.abs(samples[2]!)).toBeCloseTo(expected, 6);
    expect(samples[1]! / samples[2]!).toBeCloseTo(-0.5, 6);
  });
});

describe('Ogg Opus file', () => {
  it('puts 30 short packets on one audio page, which is the last', () => {
    const packets = Array.from({ length: 30 }, (_, index) => new Uint8Array(40 + index).fill(index));
    const file = writeOggOpus({ packets, preSkip: 312, sampleCount: 30 * 960 - 100 });
    const pages = readOggPages(file);
    expect(pages.map((page) => [page.type, page.sequence, page.granule, page.serial])).toEqual([
      [2, 0, 0, OGG_SERIAL],
      [0, 1, 0, OGG_SERIAL],
      [4, 2, 312 + 30 * 960 - 100, OGG_SERIAL],
    ]);
    expect(pages[2]!.lacing).toHaveLength(30);
    expect(pages[2]!.packets).toEqual(packets);
    expect(new TextDecoder().decode(pages[1]!.packets[0]!.subarray(12, 24))).toBe('Tessellarium');
  });

  it('fills pages up to 255 lacing values, each with its granule, and checks its CRC like Ogg does', () => {
    // 300-byte packets take two lacing values each: 127 fit on a page.
    const packets = Array.from({ length: 200 }, () => new Uint8Array(300).fill(9));
    const pages = readOggPages(writeOggOpus({ packets, preSkip: 100, sampleCount: 200 * 960 }));
    expect(pages.slice(2).map((page) => [page.type, page.packets.length, page.granule])).toEqual([
      [0, 127, 100 + 127 * 960],
      [4, 73, 100 + 200 * 960],
    ]);
    // "OggS" with everything else zero: the CRC of Ogg's own reference routine.
    expect(oggCrc(new TextEncoder().encode('OggS'))).toBe(0x5fb0a94f);
  });

  it('writes a file opusinfo accepts and ffprobe reads with the source duration', () => {
    const source = tone(1.37);
    const { packets, preSkip } = ffmpegOpusPackets(source);
    const file = writeOggOpus({ packets, preSkip, sampleCount: source.length });
    withFile('cleaned.ogg', file, (path) => {
      const info = run('opusinfo', [path]).toString();
      expect(info).not.toMatch(/WARNING|ERROR|hole|corrupt/i);
      expect(info).toContain(`Pre-skip: ${preSkip}`);
      expect(info).toContain('Playback length: 0m:01.370s');
      // ffprobe counts the pre-skip into the stream's length; decoding drops it and the end's padding.
      expect(probedDuration(path) - preSkip / 48_000).toBeCloseTo(1.37, 4);
      expect(decodedSamples(path)).toHaveLength(source.length);
    });
  });
});

describe('M4A file', () => {
  it('skips the priming in its edit list, so ffprobe gives the source duration and the decoded audio lines up', () => {
    const source = tone(1.5);
    const packets = ffmpegAacPackets(source);
    // ffmpeg's AAC encoder primes 1,024 samples; the engine measures that delay from decoded audio.
    const decoded = new Float32Array(source.length + 1024);
    decoded.set(source, 1024);
    const delay = primingDelay(source, decoded);
    expect(delay).toBe(1024);
    const file = writeM4a({ packets, audioConfig: Uint8Array.of(0x11, 0x88), delay, sampleCount: source.length });
    withFile('cleaned.m4a', file, (path) => {
      expect(probedDuration(path)).toBeCloseTo(1.5, 3);
      // ffmpeg trims the start by the edit list (its decoder keeps the last packet's padding).
      const back = decodedSamples(path);
      expect(back.length).toBeGreaterThanOrEqual(source.length);
      let match = 0;
      let power = 0;
      for (let index = 4800; index < 24_000; index += 1) {
        match += back[index]! * source[index]!;
        power += source[index]! * source[index]!;
      }
      expect(match / power).toBeGreaterThan(0.9);
    });
  });

  it('finds the priming lag over the loudest stretch, and none for audio shorter than half a second', () => {
    const source = new Float32Array(96_000);
    for (let index = 50_000; index < 80_000; index += 1) source[index] = Math.sin(index * 0.05) * Math.sin(index * 0.0007);
    const decoded = new Float32Array(source.length);
    decoded.set(source.subarray(0, source.length - 2112), 2112);
    expect(primingDelay(source, decoded)).toBe(2112);
    expect(primingDelay(source.subarray(0, 20_000), decoded.subarray(0, 20_000))).toBe(0);
  });

  it.each([
    ['no description', null, [0x11, 0x88]],
    ['a bare configuration', Uint8Array.of(0x12, 0x10), [0x12, 0x10]],
    ['an elementary-stream descriptor', Uint8Array.of(3, 0x80, 0x80, 0x19, 0, 1, 0, 4, 0x11, 0x40, 0x15, 0, 0, 0, 0, 0, 0xfa, 0, 0, 0, 0xfa, 0, 5, 2, 0x11, 0x90, 6, 1, 2), [0x11, 0x90]],
    ['a descriptor without a configuration', Uint8Array.of(3, 3, 0, 1, 0), [0x11, 0x88]],
  ])('takes the audio configuration from %s', (_, description, expected) => {
    expect([...audioSpecificConfig(description)]).toEqual(expected);
  });
});

describe('encoder choice', () => {
  const packet = Uint8Array.of(1, 2, 3);
  const codecs = (supported: Array<EncoderConfig['codec']>, options: { packets?: number; fail?: boolean } = {}): AudioCodecs & { used: string[] } => {
    const used: string[] = [];
    return {
      used,
      supports: async (config) => supported.includes(config.codec),
      async encode(samples, config) {
        used.push(`${config.codec}@${config.bitrate}`);
        if (options.fail) throw new Error('EncodingError');
        return { packets: Array.from({ length: options.packets ?? 3 }, () => packet), description: null };
      },
      decodeAac: async () => null,
    };
  };

  it.each([
    ['AAC where it can be encoded', ['mp4a.40.2', 'opus'], 'audio/mp4', 'mp4a.40.2@64000', 'ftyp'],
    ['Opus where only Opus can', ['opus'], 'audio/ogg', 'opus@32000', 'OggS'],
  ] as const)('uses %s', async (_, supported, mime, used, magic) => {
    const platform = codecs([...supported]);
    const file = await encodeCleaned(new Float32Array(4000), platform);
    expect(file.mime).toBe(mime);
    expect(platform.used).toEqual([used]);
    expect(new TextDecoder().decode(file.data.subarray(magic === 'ftyp' ? 4 : 0, magic === 'ftyp' ? 8 : 4))).toBe(magic);
  });

  it.each([
    ['no encoder at all', null],
    ['no codec it can use', codecs([])],
    ['an encoder error', codecs(['opus'], { fail: true })],
    ['no packets', codecs(['opus'], { packets: 0 })],
  ])('fails with "no-encoder" for %s', async (_, platform) => {
    await expect(encodeCleaned(new Float32Array(100), platform)).rejects.toThrow('no-encoder');
  });
});
