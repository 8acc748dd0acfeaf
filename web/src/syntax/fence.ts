// The one fence rule every line walker shares, so editor, renderer and rewrites agree on what is code.

export type OpenFence = { char: '`' | '~'; len: number };
export type FenceScan = { fence: OpenFence | null; isFence: boolean };

const CANDIDATE = /^([ \t]*)(`{3,}|~{3,})(.*)$/;

const NOT_A_FENCE: FenceScan = Object.freeze({ fence: null, isFence: false });

export function scanFenceLine(fence: OpenFence | null, line: string, maxIndent = 3): FenceScan {
  // Every walker asks this of every line, and almost no line holds a fence run at all.
  if (!line.includes('```') && !line.includes('~~~')) return fence === null ? NOT_A_FENCE : { fence, isFence: false };
  const match = CANDIDATE.exec(line);
  if (!match || match[1]!.length > maxIndent) return { fence, isFence: false };
  const run = match[2]!;
  const rest = match[3]!;
  const char = run[0] as '`' | '~';
  if (fence === null) {
    // An info string holding a backtick would make inline code ambiguous, so such a line opens nothing.
    if (char === '`' && rest.includes('`')) return { fence: null, isFence: false };
    return { fence: { char, len: run.length }, isFence: true };
  }
  if (char === fence.char && run.length >= fence.len && rest.trim() === '') return { fence: null, isFence: true };
  return { fence, isFence: false };
}
