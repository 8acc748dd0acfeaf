import { getI18n } from 'react-i18next';
import { beforeAll, describe, expect, it } from 'vitest';
import { ensureCanvasLoaded } from '../i18n';
import german from '../i18n/deferred/canvas/de.json';
import { readCanvasDoc, serializeCanvas, type CanvasDoc } from './canvasDoc';
import { presetDoc } from './canvasPresets';
import { holdsNothingMade, isEmptyCanvas, isUntouchedCanvas } from './canvasNew';

beforeAll(async () => {
  await ensureCanvasLoaded();
  getI18n().addResourceBundle('de', 'canvas', german, true, true);
});

const preset = (kind: CanvasDoc['kind'], locale: string) => {
  const t = getI18n().getFixedT(locale, 'canvas');
  return serializeCanvas(presetDoc(kind, (key) => t(key)));
};
const board = (nodes: unknown[]) => JSON.stringify({ v: 1, kind: 'board', nodes, edges: [] });
const mind = (label: string, children: unknown[] = []) => JSON.stringify({ v: 1, kind: 'mindmap', mindTree: { id: 'root', label, children } });

describe('canvases holding nothing made', () => {
  it.each([
    ['a board with no cards', board([]), true, false],
    ['a mind map with a blank root and no branches', mind('  '), true, false],
    ['a mind map with a blank root and a branch', mind('', [{ id: 'a', label: 'x', children: [] }]), false, false],
    ['a mind map with only a named root', mind('Trip'), false, false],
    ['a board with one card', board([{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: { text: '' } }]), false, false],
  ])('%s', (_name, body, empty, untouched) => {
    const doc = readCanvasDoc(body)!;
    expect(isEmptyCanvas(doc)).toBe(empty);
    expect(isUntouchedCanvas(doc, ['en', 'de'])).toBe(untouched);
  });

  it('knows every preset as untouched in English and in the user\'s language, and a moved card as touched', () => {
    for (const kind of ['mindmap', 'flowchart', 'moodboard'] as const) {
      for (const locale of ['en', 'de']) expect(isUntouchedCanvas(readCanvasDoc(preset(kind, locale))!, ['en', 'de'])).toBe(true);
      // A German preset is not the English one: with only English known, it counts as made.
      expect(isUntouchedCanvas(readCanvasDoc(preset(kind, 'de'))!, ['en'])).toBe(false);
    }
    const moved = JSON.parse(preset('board', 'en')) as { nodes: { position: { x: number } }[] };
    moved.nodes[0]!.position.x += 20;
    expect(holdsNothingMade(JSON.stringify(moved))).toBe(false);
    expect(holdsNothingMade(preset('board', 'en'))).toBe(true);
    // A body that cannot be read is never taken for nothing.
    expect(holdsNothingMade(JSON.stringify({ v: 2, kind: 'board', nodes: [] }))).toBe(false);
  });
});
