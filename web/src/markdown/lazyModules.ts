// The heavy parts of rendering, imported on first need and kept for the page's life.
import type { CalloutKind } from '../syntax/blocks';
import { iconSvg } from './icons';

export type Highlighter = { highlightCode(code: string, language: string): string | null; codeLanguageLabel(language: string): string | null };
export type MathRenderer = (tex: string, display: boolean) => string | null;
export type MusicRenderer = (code: string, tablature: boolean) => string | null;
/** The renderer of a `doodle` block: the drawing's HTML at the given height, null when the text is not one. */
export type DoodleRenderer = (text: string, height: number | null) => string | null;

/** Callout type icons (and the kanban glyph under `kanban`) as ready SVG markup; kinds without one are absent. */
export type CalloutIcons = ReadonlyMap<CalloutKind, string>;

export const loaded: {
  highlighter: Highlighter | null; math: MathRenderer | null; music: MusicRenderer | null; doodle: DoodleRenderer | null; calloutIcons: CalloutIcons | null;
} = {
  highlighter: null, math: null, music: null, doodle: null, calloutIcons: null,
};

const FENCE_WITH_INFO = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?(?:```|~~~)[ \t]*[^\s`~]/m;

async function loadMath(): Promise<void> {
  const katex = (await import('katex')).default;
  loaded.math = (tex, display) => {
    try {
      // Untrusted: note text must not reach KaTeX's commands that emit links or raw HTML.
      return katex.renderToString(tex, { displayMode: display, output: 'mathml', throwOnError: true, trust: false, strict: 'ignore' });
    } catch {
      return null;
    }
  };
}

const ABC_FENCE = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?(?:```|~~~)[ \t]*abc(?![^\s])/im;

async function loadMusic(): Promise<void> {
  loaded.music = (await import('./music')).renderAbcToHtml;
}

const DOODLE_FENCE = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?(?:```|~~~)[ \t]*doodle(?![^\s])/im;

async function loadDoodle(): Promise<void> {
  loaded.doodle = (await import('../doodles/doodlePaint')).doodleHtml;
}

async function loadHighlighter(): Promise<void> {
  loaded.highlighter = await import('./highlight');
}

async function loadCalloutIcons(): Promise<void> {
  const { CALLOUT_ICON_PATHS } = await import('./calloutIcons');
  // Drawn once here, so a render only looks its icons up.
  loaded.calloutIcons = new Map(Object.entries(CALLOUT_ICON_PATHS).map(([kind, paths]) => [kind as CalloutKind, iconSvg(paths, 'zq-callout-icon')]));
}

/** Loads, once per page, only the modules the given text needs. */
export async function prepareRender(text: string): Promise<void> {
  const loads: Promise<void>[] = [];
  if (text.includes('$') && !loaded.math) loads.push(loadMath());
  if (!loaded.highlighter && FENCE_WITH_INFO.test(text)) loads.push(loadHighlighter());
  if (!loaded.music && ABC_FENCE.test(text)) loads.push(loadMusic());
  if (!loaded.doodle && DOODLE_FENCE.test(text)) loads.push(loadDoodle());
  if (!loaded.calloutIcons && text.includes('[!')) loads.push(loadCalloutIcons());
  await Promise.all(loads);
}
