import { describe, expect, it } from 'vitest';
import { parseScene, type SceneElement } from '../../../drawings/drawingScene';
import { buildZip } from '../../zipTesting';
import { canvasToDrawing, type CanvasPictureLookup } from './canvasDrawing';
import { readObsidianCanvas } from './obsidianCanvas';

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9]);
const node = (id: string, over: Record<string, unknown> = {}) => ({ id, type: 'text', text: id, x: 0, y: 0, width: 200, height: 100, ...over });
const noPictures: CanvasPictureLookup = async () => null;

async function drawn(canvas: unknown, pictures: CanvasPictureLookup = noPictures): Promise<{ elements: SceneElement[]; missing: number; files: Record<string, unknown> }> {
  const drawing = await canvasToDrawing(JSON.stringify(canvas), pictures, 'https://tessellarium.app');
  if (!drawing) throw new Error('no canvas');
  const scene = parseScene(drawing.body, 'x');
  if (scene === 'unreadable') throw new Error('body does not read back');
  return { elements: scene.elements, missing: drawing.missingPictures, files: scene.files };
}

const boxes = (elements: SceneElement[]) => elements.filter((element) => element.type === 'rectangle');

describe('canvas cards', () => {
  it.each([
    ['1', '#e03131', '#ffc9c9'],
    ['2', '#e8590c', '#ffd8a8'],
    ['3', '#f08c00', '#ffec99'],
    ['4', '#2f9e44', '#b2f2bb'],
    ['5', '#0c8599', '#99e9f2'],
    ['6', '#6741d9', '#d0bfff'],
    ['#a1b2c3', '#a1b2c3', 'transparent'],
    ['#abc', '#abc', 'transparent'],
    ['7', '#1e1e1e', 'transparent'],
    ['#ab', '#1e1e1e', 'transparent'],
    [undefined, '#1e1e1e', 'transparent'],
  ])('colour %s gives stroke %s and fill %s', async (color, stroke, fill) => {
    const { elements } = await drawn({ nodes: [node('a', { color })] });
    expect(boxes(elements)[0]).toMatchObject({ strokeColor: stroke, backgroundColor: fill });
  });

  it('builds flat rounded cards with their text wrapped to the card at the top left', async () => {
    const { elements } = await drawn({ nodes: [node('a', { width: 100, text: 'one two three supercalifragilistic' })] });
    const [box, text] = elements;
    expect(box).toMatchObject({ type: 'rectangle', roughness: 0, strokeWidth: 1, fillStyle: 'solid', roundness: { type: 3 }, boundElements: [{ type: 'text', id: text!.id }] });
    // 100 / 9.6 gives ten characters a line.
    expect(text).toMatchObject({
      type: 'text', containerId: box!.id, fontSize: 16, fontFamily: 6, lineHeight: 1.35, textAlign: 'left', verticalAlign: 'top',
      text: 'one two\nthree\nsupercalif\nragilistic', height: Math.ceil(4 * 16 * 1.35),
    });
    expect(box!.id).toMatch(/^[A-Za-z0-9]{20}$/);
    expect(box!.seed).not.toBe(text!.seed);
  });

  it('drops nodes it cannot place and the edges that touch them', async () => {
    const { elements } = await drawn({
      nodes: [
        node('ok'),
        node('', {}), { type: 'text', x: 0, y: 0, width: 10, height: 10 }, node('kind', { type: 'video' }), node('nan', { x: Number.NaN }),
        node('thin', { width: 0.5 }), node('far', { x: 20_000_000 }), node('text-y', { y: '5' }), node('ok', { text: 'twin' }), 'not an object',
      ],
      edges: [{ id: 'e1', fromNode: 'ok', toNode: 'far' }, { id: 'e2', fromNode: 'ok' }],
    });
    expect(elements.filter((element) => element.type === 'text').map((element) => element.text)).toEqual(['ok']);
    expect(elements.some((element) => element.type === 'arrow')).toBe(false);
  });

  it.each([
    ['a missing "nodes" list', '{"nodes": 3}'],
    ['text that is not JSON', '{"nodes": ['],
    ['a list', '[]'],
  ])('refuses %s', async (_case, text) => {
    expect(await canvasToDrawing(text, noPictures, 'x')).toBeNull();
  });

  it('shows pictures from the import, names the rest, and keeps only safe web links', async () => {
    const asked: string[] = [];
    const pictures: CanvasPictureLookup = async (path) => {
      asked.push(path);
      return path === 'img/cat.png' ? { key: 'canvasimg:0b7c6c55-64b5-4a48-9f4b-3a0e5e0b2d7e', mime: 'image/png' } : null;
    };
    const { elements, missing, files } = await drawn({
      nodes: [
        node('pic', { type: 'file', file: 'img/cat.png' }),
        node('gone', { type: 'file', file: 'img/dog.jpg' }),
        node('note', { type: 'file', file: 'Projects/Plan.md', subpath: '#Goals' }),
        node('web', { type: 'link', url: 'https://example.org' }),
        node('mail', { type: 'link', url: 'mailto:a@b.c' }),
        node('bad', { type: 'link', url: 'javascript:alert(1)' }),
      ],
    }, pictures);
    expect(asked).toEqual(['img/cat.png', 'img/dog.jpg']);
    expect(missing).toBe(1);
    const picture = elements.find((element) => element.type === 'image')!;
    expect(files).toEqual({ [picture.fileId!]: expect.objectContaining({ src: 'canvasimg:0b7c6c55-64b5-4a48-9f4b-3a0e5e0b2d7e', mimeType: 'image/png' }) });
    expect(elements.filter((element) => element.type === 'text').map((element) => element.text)).toEqual(['dog.jpg', 'Plan#Goals', 'https://example.org', 'mailto:a@b.c', 'javascript:alert(1)']);
    expect(boxes(elements).map((box) => box.link)).toEqual([null, null, 'https://example.org', 'mailto:a@b.c', null]);
  });

  it('turns groups into labelled frames holding the cards inside them', async () => {
    const { elements } = await drawn({ nodes: [node('g', { type: 'group', label: 'Team', x: -10, y: -10, width: 500, height: 500 }), node('in'), node('out', { x: 600 })] });
    const frame = elements.find((element) => element.type === 'frame')!;
    expect(frame.name).toBe('Team');
    const [inside, outside] = boxes(elements);
    expect(inside!.frameId).toBe(frame.id);
    expect(outside!.frameId).toBeNull();
  });
});

describe('canvas edges', () => {
  const left = node('l', { x: 0, y: 0, width: 100, height: 100 });
  it.each([
    ['a node to the right is entered on its left', node('r', { x: 300, y: 40 }), {}, [100, 50], [300, 90]],
    ['a node below is entered on its top', node('b', { x: 20, y: 400, width: 100, height: 60 }), {}, [50, 100], [70, 400]],
    ['a node to the upper left is entered on its right', node('u', { x: -400, y: -100, width: 100, height: 100 }), {}, [0, 50], [-300, -50]],
    ['given sides win', node('r', { x: 300, y: 40 }), { fromSide: 'bottom', toSide: 'top' }, [50, 100], [400, 40]],
  ])('%s', async (_case, target, sides, start, end) => {
    const { elements } = await drawn({ nodes: [left, target], edges: [{ id: 'e', fromNode: 'l', toNode: target.id, ...sides }] });
    const arrow = elements.find((element) => element.type === 'arrow')!;
    const points = arrow.points as [number, number][];
    expect([arrow.x, arrow.y]).toEqual(start);
    expect([arrow.x as number + points[1]![0], arrow.y as number + points[1]![1]]).toEqual(end);
  });

  it('binds curved arrows to both cards with the heads and label the edge asks for', async () => {
    const { elements } = await drawn({
      nodes: [left, node('r', { x: 300 })],
      edges: [
        { id: 'e1', fromNode: 'l', toNode: 'r', label: 'next', color: '4' },
        { id: 'e2', fromNode: 'l', toNode: 'r', fromEnd: 'arrow', toEnd: 'none' },
      ],
    });
    const [first, second] = elements.filter((element) => element.type === 'arrow');
    const [from, to] = boxes(elements);
    expect(first).toMatchObject({
      roundness: { type: 2 }, strokeColor: '#2f9e44', startArrowhead: null, endArrowhead: 'arrow',
      startBinding: expect.objectContaining({ elementId: from!.id }), endBinding: expect.objectContaining({ elementId: to!.id }),
    });
    expect(second).toMatchObject({ startArrowhead: 'arrow', endArrowhead: null });
    expect(elements.find((element) => element.containerId === first!.id)?.text).toBe('next');
    expect(from!.boundElements).toEqual(expect.arrayContaining([{ type: 'arrow', id: first!.id }, { type: 'arrow', id: second!.id }]));
  });
});

describe('the canvas import', () => {
  it('reads the canvases of a vault zip with each picture once, filed in their folders', async () => {
    const canvas = JSON.stringify({ nodes: [node('a', { type: 'file', file: 'media/cat.png' }), node('b', { type: 'file', file: 'cat.png', x: 300 })] });
    const zip = buildZip([
      { name: 'Vault/Boards/plan.canvas', data: canvas, modified: new Date(2021, 6, 8, 10, 0) },
      { name: 'Vault/map.canvas', data: canvas },
      { name: 'Vault/broken.canvas', data: '{"nodes": "x"}' },
      { name: 'Vault/.obsidian/workspace.canvas', data: canvas },
      { name: 'Vault/media/cat.png', data: PNG },
    ]);
    const result = await readObsidianCanvas(new File([zip as BlobPart], 'vault.zip', { lastModified: Date.UTC(2024, 1, 1) }), () => undefined);
    expect(result.source).toBe('obsidian-canvas');
    expect(result.notes.map((note) => [note.title, note.folderPath, note.type])).toEqual([['plan', ['Boards'], 'drawing'], ['map', [], 'drawing']]);
    expect(result.notes.map((note) => note.updatedAt)).toEqual([new Date(2021, 6, 8, 10, 0).toISOString(), '2024-02-01T00:00:00.000Z']);
    expect([...result.blobs!.values()].map((blob) => [blob.name, blob.data])).toEqual([['cat.png', PNG]]);
    const [key] = [...result.blobs!.keys()];
    for (const note of result.notes) expect(note.body.split(key!).length - 1).toBe(1);
    expect(result.warnings).toEqual(['1 .canvas file could not be read and was skipped: broken.canvas.']);
    expect(result.transforms).toEqual(['Made 2 drawings from your canvases and Excalidraw drawings.']);
  });

  it('reads one .canvas file and refuses anything else', async () => {
    const one = await readObsidianCanvas(new File([JSON.stringify({ nodes: [node('a', { type: 'file', file: 'x.png' })] })], 'Board.canvas'), () => undefined);
    expect(one.notes.map((note) => note.title)).toEqual(['Board']);
    expect(one.warnings).toEqual(['1 picture on a canvas is not in the import, so the drawing shows its file name in its place.']);
    await expect(readObsidianCanvas(new File(['hello'], 'notes.txt'), () => undefined)).rejects.toThrow('This file is not an Obsidian vault. Pick the vault as a .zip, or one .canvas file.');
  });
});
