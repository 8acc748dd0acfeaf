// Text with the words of a search marked. Each term marks its first occurrence; overlapping marks
// merge so that a phrase and its words never nest.
import type { ReactNode } from 'react';
import { substringMatcher } from '../textMatching';

export function highlightRanges(text: string, terms: readonly string[]): { start: number; end: number }[] {
  const ranges: { start: number; end: number }[] = [];
  for (const term of terms) {
    const found = substringMatcher(term)(text);
    if (found && found.end > found.start) ranges.push({ start: found.start, end: found.end });
  }
  ranges.sort((a, b) => a.start - b.start);
  const merged: { start: number; end: number }[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

export function Highlighted({ text, terms }: { text: string; terms: readonly string[] }) {
  if (terms.length === 0 || text === '') return <>{text}</>;
  const parts: ReactNode[] = [];
  let at = 0;
  for (const range of highlightRanges(text, terms)) {
    if (range.start > at) parts.push(text.slice(at, range.start));
    parts.push(<mark key={range.start}>{text.slice(range.start, range.end)}</mark>);
    at = range.end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
