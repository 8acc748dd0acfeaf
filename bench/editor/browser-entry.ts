// Runs in Chromium: opening long notes in the editor (parsed, then from their cached document)
// beside markdown-it parsing the same text, and key-to-paint latency at the end of the long note
// beside a plain editable element holding the same text.
import markdownit from 'markdown-it';
import type { Editor, JSONContent } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from '../../web/src/editor/noteEditor';
import { fullMarkdown } from '../../web/src/editor/incrementalMarkdown';
import { elementDocument, markdownElement } from '../../web/src/editor/markdownDocument';
import { tokenDocument } from '../../web/src/editor/tokenDocument';
import { deferredBlocksKey } from '../../web/src/editor/deferredBlocks';
import { warmEditor } from '../../web/src/editor/warmUp';
import { corpus, richCorpus } from './corpus';
import '../../web/src/editor/editor.css';

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/**
 * A long note opens with its first screen drawn and draws the rest in slices after that paint;
 * this is the time from the open until the last block is drawn.
 */
async function timeWholeDrawn(editor: Editor, start: number): Promise<number> {
  while (deferredBlocksKey.getState(editor.state)?.waiting != null) await new Promise((resolve) => setTimeout(resolve, 0));
  return performance.now() - start;
}

async function timeOpen(markdown: string, cachedDoc: JSONContent | null): Promise<{ ms: number; editor: Editor; start: number }> {
  const host = document.getElementById('editor')!;
  host.replaceChildren();
  const element = document.createElement('div');
  element.className = 'zq-note-editor';
  host.append(element);
  // The marks let the bench read the page's main-thread clock from a trace of the opens.
  performance.mark('open-start');
  const start = performance.now();
  const editor = createNoteEditor({ element, markdown, cachedDoc });
  await nextPaint();
  performance.mark('open-end');
  return { ms: performance.now() - start, editor, start };
}

function timeMarkdownIt(markdown: string): number {
  const md = markdownit({ html: true, breaks: true });
  const start = performance.now();
  md.render(markdown);
  return performance.now() - start;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

type Result = Record<string, number>;

declare global {
  interface Window {
    benchOpen(size: number): Promise<Result>;
    benchOpenOnce(size: number, cached: boolean): Promise<number>;
    benchMarkdownItOnce(size: number): number;
    benchWarm(): Promise<void>;
    benchParseRich(size: number): Result;
    benchPrepareTyping(target: 'editor' | 'plain'): Promise<void>;
    benchSaveMs(): SaveTimes;
    benchSkipFarBlocks(on: boolean): void;
    benchOpenDrawn(size: number): Promise<{ openMs: number; drawnMs: number }>;
    benchTypeAtEnd(keys: number): Promise<number[]>;
    keyLatencies: number[];
  }
}

const timed = (work: () => unknown): number => {
  const start = performance.now();
  work();
  return performance.now() - start;
};

window.benchOpen = async (size: number) => {
  const markdown = corpus(size);
  // The first open of the page also compiles the editor's code; the later ones show the steady cost.
  const first = await timeOpen(markdown, null);
  const json = first.editor.getJSON();
  first.editor.destroy();
  const parsedRuns: number[] = [];
  const cachedRuns: number[] = [];
  const drawnRuns: number[] = [];
  for (let run = 0; run < 3; run += 1) {
    const parsed = await timeOpen(markdown, null);
    parsedRuns.push(parsed.ms);
    drawnRuns.push(await timeWholeDrawn(parsed.editor, parsed.start));
    parsed.editor.destroy();
    const cached = await timeOpen(markdown, json);
    cachedRuns.push(cached.ms);
    cached.editor.destroy();
  }
  // Where a parsed open goes: markdown-it, the document from its tokens, the view; beside them, taken
  // in turn, the way through the parser's element and the document read from it.
  const probe = createNoteEditor({ markdown: '', editable: false });
  const parts = { markdownIt: [] as number[], tokens: [] as number[], element: [] as number[], document: [] as number[], fromJson: [] as number[] };
  let fromTokens = true;
  for (let run = 0; run < 3; run += 1) {
    parts.markdownIt.push(timeMarkdownIt(markdown));
    parts.tokens.push(timed(() => (fromTokens = tokenDocument(probe, markdown) !== null && fromTokens)));
    let element: HTMLElement | null = null;
    parts.element.push(timed(() => (element = markdownElement(probe, markdown))));
    parts.document.push(timed(() => elementDocument(probe, element!)));
    parts.fromJson.push(timed(() => probe.schema.nodeFromJSON(json)));
  }
  probe.destroy();
  return {
    characters: markdown.length,
    firstMs: first.ms,
    parsedMs: median(parsedRuns),
    cachedMs: median(cachedRuns),
    drawnMs: median(drawnRuns),
    markdownItMs: median(parts.markdownIt),
    tokensMs: median(parts.tokens),
    fromTokens: fromTokens ? 1 : 0,
    elementMs: median(parts.element),
    documentMs: median(parts.document),
    fromJsonMs: median(parts.fromJson),
  };
};

// The note rich in links and pictures, read to its document both ways in the same run.
window.benchParseRich = (size: number) => {
  const markdown = richCorpus(size);
  const probe = createNoteEditor({ markdown: '', editable: false });
  const tokens: number[] = [];
  const element: number[] = [];
  let fromTokens = true;
  try {
    // Untimed rounds of each first, so that neither way pays for compiling its code.
    for (let run = 0; run < 2; run += 1) {
      tokenDocument(probe, markdown);
      elementDocument(probe, markdownElement(probe, markdown));
    }
    for (let run = 0; run < 7; run += 1) {
      tokens.push(timed(() => (fromTokens = tokenDocument(probe, markdown) !== null && fromTokens)));
      element.push(timed(() => elementDocument(probe, markdownElement(probe, markdown))));
    }
  } finally {
    probe.destroy();
  }
  return { characters: markdown.length, tokensMs: median(tokens), elementMs: median(element), markdownItMs: timeMarkdownIt(markdown), fromTokens: fromTokens ? 1 : 0 };
};

window.benchOpenOnce = async (size: number, cached: boolean) => {
  const markdown = corpus(size);
  let json: JSONContent | null = null;
  if (cached) {
    const parsed = await timeOpen(markdown, null);
    json = parsed.editor.getJSON();
    parsed.editor.destroy();
  }
  const opened = await timeOpen(markdown, json);
  opened.editor.destroy();
  return opened.ms;
};

// The peer of an open: markdown-it rendering the same text, with a parser of its own each time.
window.benchMarkdownItOnce = (size: number) => timeMarkdownIt(corpus(size));

// What the notes view does when the page is idle after unlock, before any note is opened.
window.benchWarm = async () => {
  warmEditor();
  await nextPaint();
  await new Promise((resolve) => setTimeout(resolve, 50));
};

window.keyLatencies = [];
let typingEditor: Editor | null = null;

type SaveTimes = { wholeFirstMs: number; firstMs: number; typedMs: number; wholeMs: number; rounds: number };

// A save writes the note out as Markdown once typing pauses: block by block, reusing the blocks an
// edit left alone (the first write does them all), beside the whole-document serialiser as the peer.
// Rounds of one typed key each time both ways, in alternating order.
window.benchSaveMs = () => {
  const editor = typingEditor!;
  // The page's first serialisation also pays for compiling the serialisers, so the whole-document
  // one goes first and the first block-by-block write (every block written anew) after it.
  const wholeFirstMs = timed(() => fullMarkdown(editor));
  const firstMs = timed(() => editorMarkdown(editor));
  const typed: number[] = [];
  const whole: number[] = [];
  const rounds = 9;
  for (let round = 0; round < rounds; round += 1) {
    editor.view.dispatch(editor.state.tr.insertText('k', editor.state.selection.from));
    if (round % 2 === 0) {
      typed.push(timed(() => editorMarkdown(editor)));
      whole.push(timed(() => fullMarkdown(editor)));
    } else {
      whole.push(timed(() => fullMarkdown(editor)));
      typed.push(timed(() => editorMarkdown(editor)));
    }
  }
  return { wholeFirstMs, firstMs, typedMs: median(typed), wholeMs: median(whole), rounds };
};

window.benchPrepareTyping = async (target) => {
  const markdown = corpus(100_000);
  let element: HTMLElement;
  if (target === 'editor') {
    const opened = await timeOpen(markdown, null);
    opened.editor.commands.focus('end');
    typingEditor = opened.editor;
    element = opened.editor.view.dom as HTMLElement;
  } else {
    document.getElementById('editor')!.replaceChildren();
    element = document.getElementById('plain')!;
    element.textContent = markdown;
    element.focus();
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
    const selection = window.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
  }
  window.keyLatencies = [];
  element.addEventListener('keydown', () => {
    const start = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.keyLatencies.push(performance.now() - start), 0));
  });
  await nextPaint();
};

// The rule the editor once had, so the bench can show what leaving it out costs: top-level blocks far
// from the window skipped layout and paint. WebKitGTK left blocks unpainted with it, so it is gone.
const SKIP_FAR_BLOCKS = '.zq-note-editor .ProseMirror > * { content-visibility: auto; contain-intrinsic-size: auto 1.6em; }';

window.benchSkipFarBlocks = (on) => {
  document.getElementById('bench-skip-far-blocks')?.remove();
  if (!on) return;
  const style = document.createElement('style');
  style.id = 'bench-skip-far-blocks';
  style.textContent = SKIP_FAR_BLOCKS;
  document.head.append(style);
};

window.benchOpenDrawn = async (size) => {
  const opened = await timeOpen(corpus(size), null);
  const drawnMs = await timeWholeDrawn(opened.editor, opened.start);
  opened.editor.destroy();
  return { openMs: opened.ms, drawnMs };
};

// Key to paint at the end of the long note, keys typed by the page itself (the same in every engine).
window.benchTypeAtEnd = async (keys) => {
  const opened = await timeOpen(corpus(100_000), null);
  await timeWholeDrawn(opened.editor, opened.start);
  opened.editor.commands.focus('end');
  await nextPaint();
  const latencies: number[] = [];
  for (let key = 0; key < keys; key += 1) {
    const start = performance.now();
    opened.editor.view.dispatch(opened.editor.state.tr.insertText('a'));
    await nextPaint();
    latencies.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  opened.editor.destroy();
  return latencies;
};
