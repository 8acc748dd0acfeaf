// What a canvas row says about its canvas: the kind and a count of what it holds. Long lists read
// the same bodies again and again, so answers are kept for the most recent bodies.
import { SECURITY_CLEAR_EVENT } from '../authStorage/pin';
import { readCanvasDoc, type CanvasKind, type MindNode } from './canvasDoc';

export type SummaryUnit = 'node' | 'step' | 'phase' | 'card';
export interface CanvasSummary { kind: CanvasKind; count: number; unit: SummaryUnit }

const CACHE_SIZE = 256;
const CACHED_BODY_LIMIT = 200_000;
const cache = new Map<string, CanvasSummary>();

const STEPS = new Set<CanvasKind>(['flowchart', 'decision', 'timeline', 'storyboard']);
const NODES = new Set<CanvasKind>(['orgchart', 'familytree']);

function countTree(node: MindNode): number {
  return 1 + node.children.reduce((sum, child) => sum + countTree(child), 0);
}

function summarize(body: string): CanvasSummary {
  const doc = readCanvasDoc(body);
  if (!doc) return { kind: 'board', count: 0, unit: 'card' };
  if (doc.kind === 'mindmap') return { kind: doc.kind, count: countTree(doc.mindTree), unit: 'node' };
  const cards = doc.nodes.length;
  if (STEPS.has(doc.kind)) return { kind: doc.kind, count: cards, unit: 'step' };
  if (NODES.has(doc.kind)) return { kind: doc.kind, count: cards, unit: 'node' };
  if (doc.kind === 'roadmap') {
    const phases = doc.nodes.filter((card) => card.type === 'groupBox').length;
    return { kind: doc.kind, count: phases > 0 ? phases : cards, unit: 'phase' };
  }
  return { kind: doc.kind, count: cards, unit: 'card' };
}

/** The summary of a body; an unreadable one counts as a board with no cards. */
export function canvasSummary(body: string | null | undefined): CanvasSummary {
  const text = body ?? '';
  if (text.length > CACHED_BODY_LIMIT) return summarize(text);
  const known = cache.get(text);
  if (known) {
    // Most recently used last, so the oldest is the first to go.
    cache.delete(text);
    cache.set(text, known);
    return known;
  }
  const made = summarize(text);
  cache.set(text, made);
  if (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
  return made;
}


if (typeof window !== 'undefined') window.addEventListener(SECURITY_CLEAR_EVENT, () => cache.clear());
