// The tokens of one window cut into timed segments, how far the next window starts, and the
// transcript built from all segments.
import { SAMPLE_RATE } from './logMel';

/** Samples per timestamp step (0.02 s). */
export const TIMESTAMP_SAMPLES = 320;

export interface TokenSegment {
  /** Seconds from the start of the recording. */
  start: number;
  end: number;
  /** The segment's text tokens (below end of text). */
  text: number[];
}

export interface WindowCut {
  segments: TokenSegment[];
  /** Samples from the window start to where the next window starts, before the loop's bounds. */
  advance: number;
}

/** Cuts `generated` (the window's tokens after the prompt) of the window at sample `position` holding `sliceLength` samples. */
export function cutWindow(generated: readonly number[], position: number, sliceLength: number, eos: number, timestampBegin: number): WindowCut {
  const tokens = generated.filter((id) => id !== eos);
  const isTimestamp = (id: number | undefined) => id !== undefined && id >= timestampBegin;
  const time = (id: number) => position / SAMPLE_RATE + ((id - timestampBegin) * TIMESTAMP_SAMPLES) / SAMPLE_RATE;
  const textOf = (part: readonly number[]) => part.filter((id) => id < eos);
  const pairEnds: number[] = [];
  for (let i = 1; i < tokens.length; i += 1) if (isTimestamp(tokens[i]) && isTimestamp(tokens[i - 1])) pairEnds.push(i);

  if (pairEnds.length === 0) {
    const stamps = tokens.filter(isTimestamp);
    const first = stamps[0];
    const last = stamps[stamps.length - 1];
    const start = first === undefined ? position / SAMPLE_RATE : time(first);
    const end = last === undefined ? (position + sliceLength) / SAMPLE_RATE : time(last);
    return { segments: [{ start, end, text: textOf(tokens) }], advance: sliceLength };
  }

  const segments: TokenSegment[] = [];
  let from = 0;
  for (const to of pairEnds) {
    const part = tokens.slice(from, to);
    segments.push({ start: time(part[0] as number), end: time(part[part.length - 1] as number), text: textOf(part) });
    from = to;
  }
  const singleEnding = tokens.length >= 2 && isTimestamp(tokens[tokens.length - 1]) && !isTimestamp(tokens[tokens.length - 2]);
  if (singleEnding) {
    const rest = tokens.slice(from);
    if (rest.length > 0) segments.push({ start: time(rest[0] as number), end: time(rest[rest.length - 1] as number), text: textOf(rest) });
    return { segments, advance: sliceLength };
  }
  const lastEnd = (tokens[from - 1] as number) - timestampBegin;
  return { segments, advance: lastEnd > 0 ? lastEnd * TIMESTAMP_SAMPLES : sliceLength };
}

/** The transcript: trimmed segment texts, empty ones dropped, joined by spaces, a line feed after a pause of 2 s or more. */
export function joinSegments(segments: readonly { start: number; end: number; text: string }[]): string {
  let out = '';
  let previousEnd: number | null = null;
  for (const segment of segments) {
    const text = segment.text.trim();
    if (!text) continue;
    // Times are sums of fractions of a second; a pause of exactly 2 s must not read as 1.999….
    if (previousEnd !== null) out += segment.start - previousEnd >= 2 - 1e-9 ? '\n' : ' ';
    out += text;
    previousEnd = segment.end;
  }
  return out;
}
