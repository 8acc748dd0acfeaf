import DOMPurify from 'dompurify';
import MarkdownIt from 'markdown-it';
import { renderMarkdown } from '../../web/src/markdown/render';
import { mixedCorpus, type RawHtmlForm } from './corpus';

export type Renderer = 'ours' | 'markdown-it' | 'markdown-it+DOMPurify';
export type CorpusName = 'mixed' | 'no raw' | 'raw, DOM';

const escaping = new MarkdownIt();
// The safe peer: markdown-it passing raw HTML through, then DOMPurify cleaning the whole output,
// the same work ours does (ours cleans raw blocks only; markdown-it with HTML off escapes them).
const passing = new MarkdownIt({ html: true });

const renderers: Record<Renderer, (text: string) => string> = {
  ours: (text) => renderMarkdown(text, 'en-US'),
  'markdown-it': (text) => escaping.render(text),
  'markdown-it+DOMPurify': (text) => DOMPurify.sanitize(passing.render(text)),
};

const corpusForms: Record<CorpusName, RawHtmlForm> = { mixed: 'plain', 'no raw': 'markdown', 'raw, DOM': 'not plain' };
const corpora = new Map<CorpusName, string>();

function corpus(name: CorpusName): string {
  let text = corpora.get(name);
  if (text === undefined) {
    text = mixedCorpus(100_000, corpusForms[name]);
    if (name === 'mixed' && !text.includes('<div style=')) throw new Error('the corpus lost its raw HTML blocks');
    corpora.set(name, text);
  }
  return text;
}

/** One sample: renders per second of one renderer on one corpus, over `seconds` after a short warm-up. */
export function sample(renderer: Renderer, corpusName: CorpusName, seconds: number): number {
  const render = renderers[renderer];
  const text = corpus(corpusName);
  let output = '';
  for (let warm = 0; warm < 3; warm += 1) output = render(text);
  let runs = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < seconds * 1000 || runs < 3) {
    output = render(text);
    runs += 1;
    elapsed = performance.now() - start;
  }
  if (output.length === 0) throw new Error(`${renderer} rendered nothing`);
  return runs / (elapsed / 1000);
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
