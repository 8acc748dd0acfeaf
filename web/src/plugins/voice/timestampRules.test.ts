import { describe, expect, it } from 'vitest';
import { cutWindow, joinSegments } from './segments';
import { applyTimestampRules, type SpecialTokens } from './timestampRules';

// A small vocabulary: text 0-9, end of text 10, no-speech 11, no-timestamps 12, timestamps 13-19 (0.00-0.12 s).
const TOKENS: SpecialTokens = { eos: 10, noSpeech: 11, noTimestamps: 12, timestampBegin: 13, suppress: [3], beginSuppress: [10], maxInitialTimestampIndex: 2 };
const T = (index: number) => 13 + index;

/** The ids left allowed after the rules, given flat logits plus a few raised ones. */
function allowed(generated: number[], raised: Record<number, number> = {}): number[] {
  const logits = new Float32Array(20);
  for (const [id, value] of Object.entries(raised)) logits[Number(id)] = value;
  applyTimestampRules(logits, generated, TOKENS);
  return [...logits.keys()].filter((id) => logits[id] !== -Infinity);
}

describe('timestamp rules', () => {
  it.each([
    ['nothing generated: only early timestamps', [], {}, [T(0), T(1), T(2)]],
    ['after a pair of timestamps: text and end of text, no timestamp', [T(0), 5, T(2), T(2)], { 5: 9 }, [0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11]],
    ['after a single timestamp that closes text: end of text or a timestamp from it on', [T(0), 5, T(2)], { 10: 5 }, [10, 11, T(2), T(3), T(4), T(5), T(6)]],
    ['after the first timestamp alone: no timestamps at all', [T(1)], { 5: 9 }, [0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11]],
    ['after text: timestamps before the last one are gone, the last too', [T(2), 5], { 5: 9 }, [0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, T(3), T(4), T(5), T(6)]],
    ['timestamps more likely than any text: everything below the timestamps is suppressed', [T(0), 5], {}, [T(1), T(2), T(3), T(4), T(5), T(6)]],
  ])('%s', (_, generated, raised, expected) => {
    expect(allowed(generated, raised)).toEqual(expected);
  });
});

describe('cutting a window into segments', () => {
  // Window at 30 s (480,000 samples) holding 20 s.
  const cut = (tokens: number[]) => cutWindow(tokens, 480_000, 320_000, 10, 13);
  it.each([
    ['pairs, ending on a complete segment: advance to its end', [T(0), 1, T(2), T(2), 2, T(5), T(5), 10], [[30, 30.04, [1]], [30.04, 30.1, [2]]], 5 * 320],
    ['pairs, then text with a single closing timestamp: all kept, whole slice', [T(0), 1, T(2), T(2), 2, T(4), 10], [[30, 30.04, [1]], [30.04, 30.08, [2]]], 320_000],
    ['pairs, then a word cut off by the window end: the word waits for the next window', [T(0), 1, T(2), T(2), 2, 3], [[30, 30.04, [1]]], 2 * 320],
    ['no pair: one segment from the first to the last timestamp', [T(1), 1, 2, T(3), 10], [[30.02, 30.06, [1, 2]]], 320_000],
    ['no timestamps: the slice from its start to its end', [1, 2], [[30, 50, [1, 2]]], 320_000],
    ['a pair at time zero only: an empty segment, the whole slice', [T(0), T(0), 1], [[30, 30, []]], 320_000],
  ])('%s', (_, tokens, segments, advance) => {
    const result = cut(tokens);
    expect(result.segments.map((segment) => [segment.start, segment.end, segment.text])).toEqual(segments.map(([start, end, text]) => [expect.closeTo(start as number, 9), expect.closeTo(end as number, 9), text]));
    expect(result.advance).toBe(advance);
  });
});

describe('joining segments into the transcript', () => {
  it.each([
    ['a pause of 1 s stays in the paragraph', [[0, 1.5, ' One.'], [2.5, 4, ' Two.']], 'One. Two.'],
    ['a pause of exactly 2 s starts a paragraph', [[0, 1.52, ' One.'], [3.52, 4, ' Two.']], 'One.\nTwo.'],
    ['a pause of 3 s starts a paragraph', [[0, 1.5, ' One.'], [4.5, 6, 'Two. ']], 'One.\nTwo.'],
    ['empty segments are dropped and do not count as the previous one', [[0, 1, 'One.'], [1, 5, '  '], [5.5, 6, 'Two.']], 'One.\nTwo.'],
    ['nothing to say', [[0, 30, ' ']], ''],
  ])('%s', (_, segments, text) => {
    expect(joinSegments(segments.map(([start, end, words]) => ({ start: start as number, end: end as number, text: words as string })))).toBe(text);
  });
});
