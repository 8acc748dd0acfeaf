import { describe, expect, it } from 'vitest';
import { drawingSearchText, emptyScene, exportSceneJson, isEmptyDrawing, parseScene, saveSignature, serializeScene, type Scene, type SceneElement } from './drawingScene';

const SOURCE = 'https://tessellarium.app';
const el = (over: Partial<SceneElement> & { id: string }): SceneElement => ({ type: 'rectangle', version: 1, ...over });
const pictureEl = (id: string, fileId: string, over: Partial<SceneElement> = {}) => el({ id, type: 'image', fileId, ...over });
const file = (id: string, over: Record<string, unknown> = {}) => ({ id, mimeType: 'image/png', created: 5, ...over });

describe('reading a body', () => {
  it.each([
    ['blank text', '  \n', 'empty'],
    ['not JSON', '{nope', 'unreadable'],
    ['a JSON array', '[]', 'unreadable'],
    ['another type', '{"type":"tldraw","elements":[]}', 'unreadable'],
    ['a scene', '{"type":"excalidraw","elements":[]}', 'scene'],
  ])('%s gives %s', (_name, body, expected) => {
    const scene = parseScene(body, SOURCE);
    if (expected === 'unreadable') expect(scene).toBe('unreadable');
    else if (expected === 'empty') expect(scene).toEqual(emptyScene(SOURCE));
    else expect(scene).not.toBe('unreadable');
  });

  it('carries a stored version and source, and keeps only what the rules allow', () => {
    const body = JSON.stringify({
      type: 'excalidraw',
      version: 7,
      source: 'https://elsewhere.example',
      elements: [el({ id: 'a' }), { id: 'f', type: 'iframe' }, 'junk', null],
      appState: { gridSize: 20, gridModeEnabled: true, viewBackgroundColor: '#000', zoom: { value: 3 } },
      files: { kept: file('kept', { src: 'zq:img/u1' }), bytesOnly: file('bytesOnly', { dataURL: 'data:image/png;base64,AA' }), odd: 3 },
    });
    const scene = parseScene(body, SOURCE) as Scene;
    expect(scene.version).toBe(7);
    expect(scene.source).toBe('https://elsewhere.example');
    expect(scene.elements.map((element) => element.id)).toEqual(['a']);
    expect(scene.appState).toEqual({ gridSize: 20, gridModeEnabled: true });
    expect(Object.keys(scene.files)).toEqual(['kept']);
  });

  it('falls back to version 2 and the product address when the stored ones are not usable', () => {
    const scene = parseScene('{"type":"excalidraw","version":"3","source":5,"elements":{},"appState":[]}', SOURCE) as Scene;
    expect([scene.version, scene.source, scene.elements, scene.appState]).toEqual([2, SOURCE, [], {}]);
  });
});

describe('writing a body', () => {
  const base = { version: 2, source: SOURCE };

  it('keeps live elements only, never embedded web content, and the grid settings that are set', () => {
    const text = serializeScene(base, [el({ id: 'a' }), el({ id: 'gone', isDeleted: true }), el({ id: 'web', type: 'iframe' })], { gridSize: null, gridStep: 5, zoom: { value: 2 }, theme: 'dark' }, {});
    expect(text).not.toMatch(/\s"|": /);
    const stored = JSON.parse(text) as Scene;
    expect(stored.elements.map((element) => element.id)).toEqual(['a']);
    expect(stored.appState).toEqual({ gridSize: null, gridStep: 5 });
  });

  it('stores a picture by its reference without its bytes, and only while an image still uses it', () => {
    const files = {
      used: file('used', { src: 'zq:img/u1', dataURL: 'data:image/png;base64,AAAA', status: 'saved' }),
      unused: file('unused', { src: 'zq:img/u2' }),
      onDeleted: file('onDeleted', { src: 'zq:img/u3' }),
      notStored: file('notStored', { dataURL: 'data:image/png;base64,BB' }),
    };
    const elements = [pictureEl('p1', 'used'), pictureEl('p2', 'onDeleted', { isDeleted: true }), pictureEl('p3', 'notStored')];
    const stored = JSON.parse(serializeScene(base, elements, {}, files)) as Scene;
    expect(stored.files).toEqual({ used: { id: 'used', mimeType: 'image/png', created: 5, src: 'zq:img/u1', status: 'saved' } });
  });

  it('reads back what it wrote unchanged', () => {
    const body = serializeScene(base, [el({ id: 'a', text: 'x' }), pictureEl('p', 'f')], { gridModeEnabled: false }, { f: file('f', { src: 'zq:img/u' }) });
    const scene = parseScene(body, 'https://other.example') as Scene;
    expect(serializeScene(scene, scene.elements, scene.appState, scene.files)).toBe(body);
  });
});

describe('the .excalidraw export', () => {
  const scene: Scene = {
    ...emptyScene(SOURCE),
    elements: [pictureEl('p', 'f1'), pictureEl('q', 'f2'), el({ id: 'old', isDeleted: true })],
    files: { f1: file('f1', { src: 'zq:img/u1' }), f2: file('f2', { src: 'zq:img/u2' }) },
  };

  it('carries each readable picture as a data URL instead of its reference, indented by two spaces', () => {
    const { json, missing } = exportSceneJson(scene, new Map([['zq:img/u1', 'data:image/png;base64,AAAA']]));
    expect(json).toContain('\n  "type": "excalidraw"');
    const exported = JSON.parse(json) as Scene;
    expect(exported.files).toEqual({ f1: { id: 'f1', mimeType: 'image/png', created: 5, dataURL: 'data:image/png;base64,AAAA' } });
    expect(exported.elements.map((element) => element.id)).toEqual(['p', 'q']);
    expect(missing).toEqual(['zq:img/u2']);
  });
});

describe('search text, emptiness and the save signature', () => {
  it('joins the trimmed text of live elements, original text first', () => {
    const scene: Scene = {
      ...emptyScene(SOURCE),
      elements: [el({ id: 'a', type: 'text', text: 'wrapped\nline', originalText: ' wrapped line ' }), el({ id: 'b', type: 'text', text: ' plain ' }), el({ id: 'c', type: 'text', text: '   ' }), el({ id: 'd', type: 'text', text: 'deleted', isDeleted: true })],
    };
    expect(drawingSearchText(scene)).toBe('wrapped line\nplain');
  });

  it('counts a drawing of deleted elements only as empty', () => {
    expect(isEmptyDrawing({ ...emptyScene(SOURCE), elements: [el({ id: 'a', isDeleted: true })] })).toBe(true);
    expect(isEmptyDrawing({ ...emptyScene(SOURCE), elements: [el({ id: 'a' })] })).toBe(false);
  });

  it('changes with element versions and grid settings, not with other state', () => {
    const first = saveSignature([el({ id: 'a', version: 3 })], { gridSize: 20, scrollX: 1 });
    expect(saveSignature([el({ id: 'a', version: 3 })], { gridSize: 20, scrollX: 400 })).toBe(first);
    expect(saveSignature([el({ id: 'a', version: 4 })], { gridSize: 20 })).not.toBe(first);
    expect(saveSignature([el({ id: 'a', version: 3 })], { gridSize: 20, gridModeEnabled: true })).not.toBe(first);
  });
});
