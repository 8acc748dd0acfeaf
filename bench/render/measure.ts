import MarkdownIt from 'markdown-it';
import { renderMarkdown } from '../../web/src/markdown/render';
import { mixedCorpus, type RawHtmlForm } from './corpus';

/** `quickestQuarterMs`: the time of the render at the fastest quarter of all, which load on a shared machine disturbs least. */
export type Figure = { name: string; perSecond: number; charactersPerSecond: number; outputLength: number; durations: number[]; quickestQuarterMs: number };

function measure(name: string, text: string, render: (text: string) => string, seconds: number): Figure {
  let output = render(text);
  for (let warm = 0; warm < 3; warm += 1) output = render(text);
  let runs = 0;
  const durations: number[] = [];
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < seconds * 1000) {
    const before = performance.now();
    output = render(text);
    runs += 1;
    elapsed = performance.now() - start;
    durations.push(performance.now() - before);
  }
  const perSecond = runs / (elapsed / 1000);
  return { name, perSecond, charactersPerSecond: perSecond * text.length, outputLength: output.length, durations, quickestQuarterMs: quarter(durations) };
}

function quarter(durations: readonly number[]): number {
  const sorted = [...durations].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 4)] ?? Number.NaN;
}

const ROUNDS = 6;

function pair(text: string, seconds: number, label: string): Figure[] {
  const markdownIt = new MarkdownIt();
  // Both run in the same page, alternating, so machine load falls on both alike; the best round counts.
  const ours: Figure[] = [];
  const theirs: Figure[] = [];
  // Short alternating rounds: on a shared machine a burst of load then spoils a round of each, not a whole side.
  for (let round = 0; round < ROUNDS; round += 1) {
    ours.push(measure(`markdownRender${label}`, text, (input) => renderMarkdown(input, 'en-US'), seconds / ROUNDS));
    theirs.push(measure(`markdown-it${label}`, text, (input) => markdownIt.render(input), seconds / ROUNDS));
  }
  const best = (figures: Figure[]) => {
    const top = figures.reduce((a, b) => (b.perSecond > a.perSecond ? b : a));
    const durations = figures.flatMap((figure) => figure.durations);
    return { ...top, durations: [], quickestQuarterMs: quarter(durations) };
  };
  return [best(ours), best(theirs)];
}

/**
 * The mixed corpus, the same corpus with its raw HTML blocks written in Markdown instead, and with raw HTML
 * blocks that the renderer cannot clean the plain way.
 */
export function run(seconds: number): Figure[] {
  if (!mixedCorpus().includes('<div style=')) throw new Error('the corpus lost its raw HTML blocks');
  const corpora = [mixedCorpus(), mixedCorpus(100_000, 'markdown'), mixedCorpus(100_000, 'not plain')] as const;
  // Both renderers on every corpus first, so the optimising compiler has finished with them before any timing:
  // on a loaded machine its background threads lag, and whichever pair ran first would pay for it.
  const markdownIt = new MarkdownIt();
  for (const text of corpora) {
    measure('warm-up', text, (input) => renderMarkdown(input, 'en-US'), seconds / ROUNDS);
    measure('warm-up', text, (input) => markdownIt.render(input), seconds / ROUNDS);
  }
  return [...pair(corpora[0], seconds, ''), ...pair(corpora[1], seconds, ' (no raw)'), ...pair(corpora[2], seconds, ' (raw, DOM)')];
}

/** Renders the mixed corpus for the given time and answers how many renders ran: the profiling run's load. */
export function renderForProfile(seconds: number, form: RawHtmlForm = 'plain'): number {
  const text = mixedCorpus(100_000, form);
  let runs = 0;
  const start = performance.now();
  while (performance.now() - start < seconds * 1000) {
    renderMarkdown(text, 'en-US');
    runs += 1;
  }
  return runs;
}

/** The renderer's output for the mixed corpus, to compare a change's output with the one before it. */
export function corpusOutput(): string {
  return renderMarkdown(mixedCorpus(), 'en-US');
}
