import { describe, expect, it } from 'vitest';
import { transcribe, type GenerationSettings, type WhisperNetworks } from './transcribe';

// The window loop over scripted networks that record what they were asked: where each window
// starts, when the language is detected, and how far a window that ends inside a word moves on.
const V = 40;
const SETTINGS: GenerationSettings = {
  eos: 20, noSpeech: 21, noTimestamps: 22, timestampBegin: 23, suppress: [], beginSuppress: [], maxInitialTimestampIndex: 50,
  decoderStart: 30, transcribe: 31, languages: new Map([['en', 32], ['fr', 33]]),
};
// Timestamps here are far apart: index i is i × 0.02 s, and the vocabulary only reaches index 16.
const T = (index: number) => 23 + index;

/** Networks whose decoder answers `script` by cache length (the position), language `fr` at detection. */
function scripted(script: number[]) {
  const calls: { ids: readonly number[]; window: number }[] = [];
  let window = -1;
  const networks: WhisperNetworks<number, number> = {
    async encode() {
      window += 1;
      return window;
    },
    async decode(ids, hidden, cache) {
      calls.push({ ids, window: hidden });
      const start = cache ?? 0;
      const logits = new Float32Array(ids.length * V);
      ids.forEach((_, index) => {
        const position = start + index;
        if (position === 0) logits[index * V + 33] = 5;
        const wanted = script[position - 2];
        if (wanted !== undefined) logits[index * V + wanted] = 30;
      });
      return { logits, vocabSize: V, cache: start + ids.length };
    },
  };
  return { networks, calls };
}

const decodeText = (ids: readonly number[]) => ids.map((id) => ` w${id}`).join('');

describe('the window loop', () => {
  it('moves a window that ends inside a word only to the end of its last complete segment, detecting the language once', async () => {
    // Each window: a segment to 0.2 s, then a word with no closing timestamp.
    const { networks, calls } = scripted([T(0), 1, T(10), T(10), 2, 3, 20]);
    const pcm = new Float32Array(40_000);
    const reports: number[] = [];
    const result = await transcribe(pcm, null, networks, SETTINGS, decodeText, (done) => reports.push(done));
    // Advances are at least one second: windows at 0 and 16,000, then 32,000 holds 8,000 samples.
    expect(calls.filter((call) => call.ids.length === 1 && call.ids[0] === 30).map((call) => call.window)).toEqual([0]);
    expect(calls.filter((call) => call.ids.length === 3).map((call) => call.ids)).toEqual([[30, 33, 31], [30, 33, 31], [30, 33, 31]]);
    expect(reports.filter((_, index) => index === 0 || reports[index - 1] !== reports[index])).toEqual([0, 3_200, 16_000, 19_200, 32_000, 35_200, 40_000]);
    expect(result).toEqual({ text: 'w1 w1 w1', language: 'fr' });
  });

  it('stops a window at 448 tokens', async () => {
    const { networks, calls } = scripted([T(0), ...Array.from({ length: 500 }, () => 5)]);
    await transcribe(new Float32Array(10_000), 'en', networks, SETTINGS, decodeText, () => undefined);
    // The prompt's run plus one run for each generated token but the last.
    expect(calls.length).toBe(1 + (448 - 3) - 1);
  });
});
