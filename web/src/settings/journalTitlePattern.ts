// Custom journal-title patterns: date tokens, with literal words in square brackets.

export const TITLE_TOKENS = ['YYYY', 'YY', 'MMMM', 'MMM', 'MM', 'M', 'DD', 'D', 'dddd', 'ddd'] as const;
export const TITLE_TEXT_MAX = 60;

export type PatternProblem = { key: 'notToken'; letter: string } | { key: 'unclosed' } | { key: 'empty' };

export type PatternPiece = { kind: 'token'; token: (typeof TITLE_TOKENS)[number] } | { kind: 'literal'; text: string };

/** Splits a pattern into tokens and literal text, or names the first problem. */
export function parseTitlePattern(pattern: string): { pieces: PatternPiece[] } | { problem: PatternProblem } {
  const pieces: PatternPiece[] = [];
  let index = 0;
  while (index < pattern.length) {
    const char = pattern[index]!;
    if (char === '[') {
      const close = pattern.indexOf(']', index + 1);
      if (close < 0) return { problem: { key: 'unclosed' } };
      pieces.push({ kind: 'literal', text: pattern.slice(index + 1, close) });
      index = close + 1;
      continue;
    }
    const token = TITLE_TOKENS.find((candidate) => pattern.startsWith(candidate, index));
    if (token) {
      pieces.push({ kind: 'token', token });
      index += token.length;
      continue;
    }
    if (/\p{L}/u.test(char)) return { problem: { key: 'notToken', letter: char } };
    pieces.push({ kind: 'literal', text: char });
    index += 1;
  }
  const producesText = pieces.some((piece) => piece.kind === 'token' || piece.text.trim() !== '');
  if (!producesText) return { problem: { key: 'empty' } };
  return { pieces };
}

export function checkTitlePattern(pattern: string): PatternProblem | null {
  const result = parseTitlePattern(pattern);
  return 'problem' in result ? result.problem : null;
}
