// The rules that keep greedy decoding to well-formed timestamped text: timestamps come in pairs
// around text, never go back in time, and the first token is an early timestamp.

export interface SpecialTokens {
  /** End of text; ids at or above it are not text. */
  eos: number;
  noTimestamps: number;
  /** The first timestamp token (0.00 s); each further one is 0.02 s later. */
  timestampBegin: number;
  noSpeech: number;
  suppress: readonly number[];
  beginSuppress: readonly number[];
  maxInitialTimestampIndex: number;
}

function logSumExp(values: Float32Array, from: number, to: number): number {
  let largest = -Infinity;
  for (let i = from; i < to; i += 1) if ((values[i] as number) > largest) largest = values[i] as number;
  if (largest === -Infinity) return -Infinity;
  let sum = 0;
  for (let i = from; i < to; i += 1) sum += Math.exp((values[i] as number) - largest);
  return largest + Math.log(sum);
}

/** Sets the forbidden entries of one position's `logits` to minus infinity, given the tokens generated after the prompt. */
export function applyTimestampRules(logits: Float32Array, generated: readonly number[], tokens: SpecialTokens): void {
  const { eos, timestampBegin } = tokens;
  const block = (from: number, to: number) => logits.fill(-Infinity, Math.max(from, 0), Math.min(to, logits.length));
  for (const id of tokens.suppress) if (id >= 0 && id < logits.length) logits[id] = -Infinity;
  if (tokens.noTimestamps < logits.length) logits[tokens.noTimestamps] = -Infinity;

  if (generated.length === 0) {
    for (const id of tokens.beginSuppress) if (id >= 0 && id < logits.length) logits[id] = -Infinity;
    block(0, timestampBegin);
    block(timestampBegin + tokens.maxInitialTimestampIndex + 1, logits.length);
    return;
  }

  const isTimestamp = (id: number | undefined) => id !== undefined && id >= timestampBegin;
  const lastWasTimestamp = isTimestamp(generated[generated.length - 1]);
  const penultimateWasTimestamp = generated.length < 2 || isTimestamp(generated[generated.length - 2]);
  if (lastWasTimestamp) {
    if (penultimateWasTimestamp) block(timestampBegin, logits.length);
    else block(0, eos);
  }

  const lastTimestamp = [...generated].reverse().find((id) => id >= timestampBegin);
  if (lastTimestamp !== undefined) {
    const closingSingle = lastWasTimestamp && !penultimateWasTimestamp;
    block(timestampBegin, closingSingle ? lastTimestamp : lastTimestamp + 1);
  }

  const all = logSumExp(logits, 0, logits.length);
  const timestampLogProbability = logSumExp(logits, timestampBegin, logits.length) - all;
  let bestText = -Infinity;
  for (let i = 0; i < timestampBegin; i += 1) if ((logits[i] as number) > bestText) bestText = logits[i] as number;
  if (timestampLogProbability > bestText - all) block(0, timestampBegin);
}
