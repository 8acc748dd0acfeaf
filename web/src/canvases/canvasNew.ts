// New canvases: the body a new canvas item starts with, in the user's language.
import { getI18n } from 'react-i18next';
import { activeLocale, ensureCanvasLoaded } from '../i18n';
import { readCanvasDoc, serializeCanvas, type CanvasDoc, type CanvasKind } from './canvasDoc';
import { presetDoc } from './canvasPresets';

/** The kinds the drawings view's New menu offers, in its groups; `drawing` and `doodle` are items of their own types. */
export const KIND_GROUPS: readonly { group: 'think' | 'diagrams' | 'sketch'; kinds: readonly (CanvasKind | 'drawing' | 'doodle')[] }[] = [
  { group: 'think', kinds: ['mindmap', 'board', 'brainstorm', 'proscons'] },
  { group: 'diagrams', kinds: ['flowchart', 'decision', 'orgchart', 'familytree', 'roadmap', 'timeline', 'storyboard'] },
  { group: 'sketch', kinds: ['drawing', 'doodle', 'moodboard'] },
];

export const DEFAULT_CANVAS_KIND: CanvasKind = 'mindmap';

/** The written preset of a kind, with its texts in the current language once they have loaded. */
export async function newCanvasBody(kind: CanvasKind = DEFAULT_CANVAS_KIND): Promise<string> {
  await ensureCanvasLoaded().catch(() => undefined);
  const t = getI18n().getFixedT(null, 'canvas');
  return serializeCanvas(presetDoc(kind, (key) => t(key)));
}

/** Empty: a mind map with no branches and a blank root, or a board with no cards. */
export function isEmptyCanvas(doc: CanvasDoc): boolean {
  return doc.kind === 'mindmap' ? doc.mindTree.children.length === 0 && doc.mindTree.label.trim() === '' : doc.nodes.length === 0;
}

/** Untouched: written just as its kind's preset, in English or in the user's language. */
export function isUntouchedCanvas(doc: CanvasDoc, locales: readonly string[] = ['en', activeLocale()]): boolean {
  const written = serializeCanvas(doc);
  const i18n = getI18n();
  return [...new Set(locales)].some((locale) => {
    const t = i18n.getFixedT(locale, 'canvas');
    return serializeCanvas(presetDoc(doc.kind, (key) => t(key))) === written;
  });
}

/** Whether a stored body holds nothing a person made: empty, or still its preset. Unreadable bodies are kept as they are. */
export function holdsNothingMade(body: string | null | undefined): boolean {
  const doc = readCanvasDoc(body);
  return doc !== null && (isEmptyCanvas(doc) || isUntouchedCanvas(doc));
}
