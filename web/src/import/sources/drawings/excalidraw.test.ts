import { describe, expect, it } from 'vitest';
import { parseScene } from '../../../drawings/drawingScene';
import { exportDrawingsZip } from '../../../export/dataExports';
import type { NoteRecord } from '../../../notes/noteRecord';
import type { ParsedImport } from '../../importTypes';
import { buildZip } from '../../zipTesting';
import { readExcalidraw } from './excalidraw';

const PNG = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const SVG = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"></svg>');
const dataUrl = (bytes: Uint8Array, mime: string) => `data:${mime};base64,${btoa(String.fromCharCode(...bytes))}`;

const image = (id: string, fileId: string) => ({ id, type: 'image', x: 0, y: 0, width: 10, height: 10, fileId });
const box = { id: 'r1', type: 'rectangle', x: 1, y: 2, width: 30, height: 40 };

const sceneText = (elements: unknown[], files: Record<string, unknown> = {}) =>
  JSON.stringify({ type: 'excalidraw', version: 2, source: 'https://excalidraw.com', elements, appState: { gridSize: 20, viewBackgroundColor: '#fff' }, files });

const obsidianNote = (language: string, scene: string) =>
  `---\nexcalidraw-plugin: parsed\n---\n# Excalidraw Data\n## Text Elements\nHello ^abc\n%%\n## Drawing\n\`\`\`${language}\n${scene}\n\`\`\`\n%%`;

const file = (name: string, data: string | Uint8Array, lastModified = Date.UTC(2024, 4, 1)) => new File([data as BlobPart], name, { lastModified });
const read = (input: File) => readExcalidraw(input, () => undefined);

describe('reading one Excalidraw file', () => {
  it('moves stored pictures out as blobs and counts the ones it cannot keep', async () => {
    const scene = sceneText(
      [box, image('i1', 'png-1'), image('i2', 'svg-1'), image('i3', 'kept-in-obsidian'), image('i4', 'garbage')],
      {
        'png-1': { id: 'png-1', mimeType: 'image/png', created: 5, dataURL: dataUrl(PNG, 'image/png') },
        'svg-1': { id: 'svg-1', mimeType: 'image/svg+xml', created: 5, dataURL: dataUrl(SVG, 'image/svg+xml') },
        garbage: { id: 'garbage', mimeType: 'image/png', created: 5, dataURL: 'data:image/png;base64,AAAA' },
        unused: { id: 'unused', mimeType: 'image/png', created: 5, dataURL: dataUrl(PNG, 'image/png') },
      },
    );
    const result = await read(file('Floor plan.excalidraw', scene));
    expect(result.source).toBe('excalidraw');
    const [item] = result.notes;
    expect(item).toMatchObject({ title: 'Floor plan', type: 'drawing', createdAt: '2024-05-01T00:00:00.000Z' });
    const stored = parseScene(item!.body, 'x');
    if (stored === 'unreadable') throw new Error('body does not read back');
    expect(stored.elements.map((element) => element.id)).toEqual(['r1', 'i1', 'i2', 'i3', 'i4']);
    expect(stored.appState).toEqual({ gridSize: 20 });
    expect(Object.keys(stored.files)).toEqual(['png-1']);
    expect(item!.body).not.toContain('base64');
    const key = stored.files['png-1']!.src!;
    expect(key).toMatch(/^excalidrawimg:[0-9a-f-]{36}$/);
    expect([...result.blobs!.keys()]).toEqual([key]);
    expect(result.blobs!.get(key)).toMatchObject({ name: 'png-1.png', mime: 'image/png', data: PNG });
    expect(result.warnings).toEqual([
      '1 picture is not inside its drawing file (Obsidian keeps them as separate files), so the drawing shows an empty box in its place.',
      '2 pictures are in a format this app does not store, such as SVG, and show as an empty box.',
    ]);
  });

  it.each([
    ['an Obsidian note with a json block', 'Sketch.excalidraw.md', obsidianNote('json', sceneText([box])), 'Sketch'],
    ['a drawing dated in the future', 'Later.excalidraw', sceneText([box]), 'Later'],
  ])('reads %s', async (_case, name, text, title) => {
    const future = Date.now() + 86_400_000;
    const before = Date.now();
    const result = await read(file(name, text, name.startsWith('Later') ? future : Date.UTC(2024, 0, 1)));
    expect(result.notes.map((note) => note.title)).toEqual([title]);
    expect(result.notes[0]!.body).toContain('"id":"r1"');
    if (name.startsWith('Later')) expect(Date.parse(result.notes[0]!.createdAt)).toBeGreaterThanOrEqual(before);
  });

  it.each([
    ['a compressed Obsidian drawing, named', 'Old.excalidraw.md', obsidianNote('compressed-json', 'N4KAkARALgngDgUwgLgAQQQDwMYEMA2AlgCYBOuA7hADTgQBuCpAzoQPYB2KqATLZMzYBXUtiRoIACyhQ4zZAHoFAc0JRJQgEYA6bGwC2CgF7N6hbEcK4OCtpu5'), 'Old.excalidraw'],
    ['JSON of another kind', 'Other.excalidraw', JSON.stringify({ type: 'tldraw', elements: [] }), 'This file holds no Excalidraw drawing'],
    ['a note without a Drawing heading', 'Plain.excalidraw.md', '# Notes\n```json\n{}\n```', 'This file holds no Excalidraw drawing'],
    ['text that is not JSON', 'Broken.excalidraw', '{"type": "excalidraw", ', 'This file holds no Excalidraw drawing'],
  ])('refuses %s', async (_case, name, text, message) => {
    await expect(read(file(name, text))).rejects.toThrow(message);
  });
});

describe('reading a zip of drawings', () => {
  it('reads drawings in name order from their folders and names the files it skipped', async () => {
    const zip = buildZip([
      { name: 'Vault/plans/b.excalidraw', data: sceneText([box]), modified: new Date(2022, 2, 3, 4, 5, 6) },
      { name: 'Vault/a.excalidraw.md', data: obsidianNote('json', sceneText([box])) },
      { name: 'Vault/.hidden/c.excalidraw', data: sceneText([box]) },
      { name: 'Vault/plans/notes.md', data: '# not a drawing' },
      ...['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7'].map((name) => ({ name: `Vault/Zip/${name}.excalidraw.md`, data: obsidianNote('compressed-json', 'xyz') })),
      { name: 'Vault/Zip/bad.excalidraw', data: '[]' },
    ]);
    const result = await read(file('drawings.zip', zip));
    expect(result.notes.map((note) => [note.title, note.folderPath])).toEqual([['a', []], ['b', ['plans']]]);
    // Each drawing carries its own entry's date; an undated entry takes the zip's.
    expect(result.notes.map((note) => note.createdAt)).toEqual(['2024-05-01T00:00:00.000Z', new Date(2022, 2, 3, 4, 5, 6).toISOString()]);
    expect(result.folders!.map((folder) => folder.name)).toEqual(['plans']);
    expect(result.notes[1]!.folderId).toBe(result.folders![0]!.id);
    expect(result.warnings[0]).toBe('1 file is not an Excalidraw drawing and was skipped: bad.excalidraw.');
    expect(result.warnings[1]).toMatch(
      /^7 Obsidian drawings are saved compressed, which this import cannot read: p1\.excalidraw\.md, p2\.excalidraw\.md, p3\.excalidraw\.md, p4\.excalidraw\.md, p5\.excalidraw\.md and 2 more\. In Obsidian, turn off "Compress Excalidraw JSON in Markdown"/,
    );
  });

  it('gives back the scenes and pictures of the app\'s own drawings export', async () => {
    const scene = (elements: unknown[], files: Record<string, string>) => JSON.stringify({
      type: 'excalidraw', version: 2, source: 'https://tessellarium.app', elements, appState: {},
      files: Object.fromEntries(Object.entries(files).map(([id, src]) => [id, { id, mimeType: 'image/png', created: 7, src }])),
    });
    const record = (id: string, title: string, body: string, folderId: string | null = null): NoteRecord => ({
      id, title, body, type: 'drawing', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
      dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId,
    });
    const items = [
      record('d1', 'Garden', scene([box, image('i1', 'f1')], { f1: 'zq:img/one' })),
      record('d2', 'Kitchen', scene([{ ...box, id: 'r2', text: 'x' }, image('i2', 'f2')], { f2: 'zq:img/two' })),
    ];
    let zip: Uint8Array | null = null;
    await exportDrawingsZip(items, async () => dataUrl(PNG, 'image/png'), () => undefined, undefined, {
      source: 'https://tessellarium.app',
      now: () => new Date(2026, 0, 3),
      saveBlob: async (blob) => {
        zip = new Uint8Array(await blob.arrayBuffer());
        return { ok: true };
      },
    });
    const result: ParsedImport = await read(file('tessellarium-drawings-2026-01-03.zip', zip!));
    expect(result.warnings).toEqual([]);
    expect(result.notes.map((note) => note.title)).toEqual(['garden', 'kitchen']);
    for (const [index, note] of result.notes.entries()) {
      const original = parseScene(items[index]!.body, 'x');
      const back = parseScene(note.body, 'x');
      if (original === 'unreadable' || back === 'unreadable') throw new Error('a scene does not read');
      expect(back.elements).toEqual(original.elements);
      const [fileId, entry] = Object.entries(back.files)[0]!;
      expect(entry).toMatchObject({ id: fileId, mimeType: 'image/png', created: 7 });
      expect(result.blobs!.get(entry.src!)!.data).toEqual(PNG);
    }
  });
});
