import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DOMParser } from '@tiptap/pm/model';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { openRawDatabase } from '../db/database';
import { getNote } from '../notes/notesRepo';
import { mountEditor, unmountEditors } from './editorHarness';
import { DOMParser as ProseDOMParser } from '@tiptap/pm/model';
import { DEFAULT_STYLE } from '../doodles/doodleDoc';
import { resetPenStyle, setPen } from '../doodles/penStore';
import { roundTrip } from './noteEditor';
import { formatFileSize, localMedia, pastedPictureName, pictureMime, setEditorMedia } from './mediaStore';
import { fillEditorSlots, resetEditorSlots } from './editorSlots';
import type { PickedPlace } from '../places/placePicker';
import { insertPictureFiles } from './pictureInsert';
import { isAvif } from './hostPictures';
import { MEDIA_SLASH_RUNS, STARTER_TUNE } from './mediaSlash';
import { slashItems } from './slashItems';
import { registerPdfEditHandler, type PdfEditRequest } from '../pdf/editor/pdfEditRequest';

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);
const FILE_ID = '0a0a0a0a-1111-2222-3333-444444444444';

async function until(check: () => boolean, what: string): Promise<void> {
  for (let tries = 0; tries < 200; tries += 1) {
    if (check()) return;
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Holds every picture store of the editor until the returned function is called. */
function holdPictureStores(): () => void {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const store = localMedia.storePicture.bind(localMedia);
  setEditorMedia({ ...localMedia, storePicture: async (blob) => (await gate, store(blob)) });
  return release;
}

afterEach(async () => {
  await unmountEditors();
  resetEditorSlots();
  vi.restoreAllMocks();
});

describe('the local picture and file store', () => {
  withSealedTestDatabase();

  it('keeps picture bytes sealed, gives them back with their type, and stores equal bytes once', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    const raw = openRawDatabase();
    const row = (await raw.imageCache.get(uuid)) as unknown as Record<string, unknown>;
    raw.close();
    expect(row).not.toHaveProperty('data');
    expect(row.sv).toBe(1);
    const loaded = await localMedia.loadPicture(uuid);
    expect(loaded?.type).toBe('image/png');
    expect(Array.from(new Uint8Array(await loaded!.arrayBuffer()))).toEqual(Array.from(PNG));
    expect(await localMedia.storePicture(new Blob([PNG]))).toBe(uuid);
    expect(await localMedia.loadPicture(crypto.randomUUID())).toBeNull();
  });

  it('stores a file with a cleaned name and type', async () => {
    const stored = await localMedia.storeAttachment(new Blob(['hello'], { type: 'text/plain;charset=utf-8' }), 'a|b\u202e.txt');
    expect(stored).toMatchObject({ name: 'a b.txt', size: 5, mime: 'text/plain' });
    expect((await localMedia.storeAttachment(new Blob(['x'], { type: 'text' }), '')).mime).toBe('application/octet-stream');
    const loaded = await localMedia.loadAttachment(stored.uuid);
    expect(await loaded!.blob.text()).toBe('hello');
    expect(loaded!.name).toBe('a b.txt');
  });
});

describe('picture types and pasted names', () => {
  it.each([
    [[0xff, 0xd8, 0xff, 0xe0], 'image/jpeg'],
    [[...'GIF89a'].map((char) => char.charCodeAt(0)), 'image/gif'],
    [[...'<svg xmlns="http://www.w3.org/2000/svg"/>'].map((char) => char.charCodeAt(0)), 'image/svg+xml'],
    [[1, 2, 3, 4], null],
  ])('%j reads as %s', (bytes, mime) => {
    expect(pictureMime(new Uint8Array(bytes))).toBe(mime);
  });

  it.each([
    ['https://example.com/photos/cat.webp', 'image/png', 'cat.webp'],
    ['https://example.com/photos/cat', 'image/jpeg', 'pasted-image.jpg'],
    [null, 'image/svg+xml', 'pasted-image.svg'],
    [null, '', 'pasted-image.png'],
  ])('a picture from %s of type %s is named %s', (source, mime, name) => {
    expect(pastedPictureName(source, mime)).toBe(name);
  });
});

describe('pictures in the editor', () => {
  withSealedTestDatabase();

  it('opens a stored picture through an object URL that is revoked when the view goes', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const view = await mountEditor(`![cat](zq:img/${uuid} "A cat")`);
    const image = () => view.host.querySelector<HTMLImageElement>('.zq-picture-image')!;
    await until(() => image().src.startsWith('blob:'), 'the picture');
    const url = image().src;
    expect(view.host.querySelector<HTMLElement>('.zq-picture-placeholder')!.hidden).toBe(true);
    expect(view.host.querySelector('figcaption')!.textContent).toBe('A cat');
    expect(revoke).not.toHaveBeenCalledWith(url);
    await view.unmount();
    expect(revoke).toHaveBeenCalledWith(url);
  });

  it.each([
    ['a picture this device does not hold', `![x](zq:img/${FILE_ID})`, 'not on this device'],
    ['a source that is not a picture address', '![x](ftp://example.com/x.png)', 'not allowed'],
  ])('%s shows a placeholder and no image', async (_name, body, message) => {
    const view = await mountEditor(body);
    const placeholder = view.host.querySelector<HTMLElement>('.zq-picture-placeholder')!;
    await until(() => placeholder.textContent!.includes(message), 'the placeholder');
    expect(view.host.querySelector('.zq-picture-image')!.hasAttribute('src')).toBe(false);
  });

  it('shows only the text of pictures while the user hides encrypted media', async () => {
    const uuid = await localMedia.storePicture(new Blob([PNG]));
    setEditorMedia({ ...localMedia, mediaHidden: () => true });
    try {
      const view = await mountEditor(`![cat](zq:img/${uuid})`);
      expect(view.host.querySelector('.zq-picture-placeholder')!.textContent).toBe('Picture: cat');
      expect(view.host.querySelector('.zq-picture-image')!.hasAttribute('src')).toBe(false);
    } finally {
      setEditorMedia(null);
    }
  });

  it('a pasted picture is left out of the text until stored, then written as its reference', async () => {
    const view = await mountEditor('Before');
    await act(async () => void view.editor.commands.focus('end'));
    const release = holdPictureStores();
    try {
      const paste = new Event('paste', { bubbles: true, cancelable: true });
      const file = new File([PNG], 'image.png', { type: 'image/png' });
      Object.defineProperty(paste, 'clipboardData', { value: { files: [file], types: ['Files'], getData: () => '' } });
      await act(async () => void view.editor.view.dom.dispatchEvent(paste));
      expect(paste.defaultPrevented).toBe(true);
      expect(view.host.querySelector('.zq-picture-placeholder')!.textContent).toContain('Storing');
      expect(view.markdown()).toBe('Before');
      release();
      await until(() => /zq:img\//.test(view.markdown()), 'the stored reference');
      const uuid = /zq:img\/([0-9a-f-]{36})/.exec(view.markdown())![1]!;
      expect(view.markdown()).toBe(`Before\n\n![pasted-image.png](zq:img/${uuid})`);
      expect(await localMedia.loadPicture(uuid)).not.toBeNull();
    } finally {
      setEditorMedia(null);
    }
  });

  describe('through the host', () => {
    // An AVIF file's start: box size, "ftyp", the major brand, a version, then compatible brands.
    const avifStart = (size: number, brands: string[]) => {
      const text = `ftyp${brands.join('')}`;
      const bytes = new Uint8Array(4 + text.length + 4);
      new DataView(bytes.buffer).setUint32(0, size);
      bytes.set([...text].map((letter) => letter.charCodeAt(0)), 4);
      return bytes;
    };
    const AVIF = avifStart(24, ['avif', '\0\0\0\0', 'mif1', 'miaf']);

    it.each([
      ['"avif" as the major brand', AVIF, true],
      ['"avif" among the compatible brands', avifStart(24, ['mif1', '\0\0\0\0', 'avif', 'mif1']), true],
      ['"avis" as the major brand', avifStart(16, ['avis', '\0\0\0\0']), true],
      ['a box that ends before the brand', avifStart(12, ['mif1', 'avif', 'avif']), false],
      ['no "ftyp" box', PNG, false],
      ['fewer than 16 bytes', avifStart(12, ['avif']).slice(0, 12), false],
    ])('%s: AVIF %s', (_case, bytes, expected) => {
      expect(isAvif(bytes)).toBe(expected);
    });

    const pasteFiles = async (view: Awaited<ReturnType<typeof mountEditor>>, files: File[]) => {
      const paste = new Event('paste', { bubbles: true, cancelable: true });
      Object.defineProperty(paste, 'clipboardData', { value: { files, types: files.length > 0 ? ['Files'] : ['text/plain'], getData: () => '' } });
      await act(async () => void view.editor.view.dom.dispatchEvent(paste));
    };
    const storedPicture = async (markdown: string) => {
      const uuid = /zq:img\/([0-9a-f-]{36})/.exec(markdown)![1]!;
      const blob = (await localMedia.loadPicture(uuid))!;
      return { type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())] };
    };

    it('hands an AVIF picture to the host once and keeps its own bytes when the host refuses', async () => {
      const calls: string[] = [];
      fillEditorSlots({ hostInvoke: async (command) => (calls.push(command), Promise.reject('AVIF is decoded by the webview on this platform')) });
      const view = await mountEditor('');
      await pasteFiles(view, [new File([AVIF], 'photo.avif', { type: 'image/avif' })]);
      await until(() => /zq:img\//.test(view.markdown()), 'the stored reference');
      expect(calls).toEqual(['decode_avif']);
      expect(await storedPicture(view.markdown())).toEqual({ type: 'image/avif', bytes: [...AVIF] });
    });

    it('stores the PNG the host decoded, and never asks about other pictures', async () => {
      const calls: string[] = [];
      fillEditorSlots({ hostInvoke: async (command) => (calls.push(command), [...PNG]) });
      const view = await mountEditor('');
      await pasteFiles(view, [new File([AVIF], 'photo.avif', { type: 'image/avif' }), new File([PNG], 'a.png', { type: 'image/png' })]);
      await until(() => (view.markdown().match(/zq:img\//g) ?? []).length === 2, 'both references');
      expect(calls).toEqual(['decode_avif']);
      expect((await storedPicture(view.markdown())).type).toBe('image/png');
    });

    it.each([
      ['inserts the pictures the host lists', async () => [{ type: 'image/png', bytes: [...PNG] }], 1],
      ['inserts nothing when the host fails', async () => Promise.reject(new Error('no clipboard')), 0],
      ['inserts nothing for a reply of another shape', async () => ({ pictures: [] }), 0],
    ])('asks the host for the clipboard\'s pictures when a paste holds no image file, and %s', async (_case, answer, inserted) => {
      const calls: string[] = [];
      fillEditorSlots({ hostInvoke: async (command) => (calls.push(command), answer()) });
      const view = await mountEditor('Text');
      await pasteFiles(view, []);
      await until(() => calls.includes('pasteboard_pictures'), 'the question to the host');
      if (inserted > 0) await until(() => /zq:img\//.test(view.markdown()), 'the stored reference');
      // The editor reads a paste without text again from its own paste target 50 ms later.
      await act(() => new Promise((resolve) => setTimeout(resolve, 150)));
      await until(() => !/zq:pending\//.test(view.markdown()), 'no picture still being stored');
      expect(calls.filter((command) => command === 'pasteboard_pictures')).toHaveLength(1);
      expect((view.markdown().match(/zq:img\//g) ?? []).length).toBe(inserted);
    });
  });

  it('a picture embedded in pasted HTML is stored, and only its reference reaches the text', async () => {
    const view = await mountEditor('');
    const base64 = btoa(String.fromCharCode(...PNG));
    const html = `<p>Look</p><img src="data:image/png;base64,${base64}" alt="chart">`;
    const paste = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(paste, 'clipboardData', { value: { files: [], types: ['text/html'], getData: (type: string) => (type === 'text/html' ? html : '') } });
    await act(async () => void view.editor.view.dom.dispatchEvent(paste));
    await until(() => /zq:img\//.test(view.markdown()), 'the stored reference');
    const uuid = /zq:img\/([0-9a-f-]{36})/.exec(view.markdown())![1]!;
    expect(view.markdown()).toBe(`Look\n\n![chart](zq:img/${uuid})`);
    const stored = await localMedia.loadPicture(uuid);
    expect(Array.from(new Uint8Array(await stored!.arrayBuffer()))).toEqual(Array.from(PNG));
  });

  it('a note closed while its picture is being stored still gets the picture', async () => {
    const view = await mountEditor('Before');
    await act(async () => void view.editor.commands.focus('end'));
    const release = holdPictureStores();
    try {
      void insertPictureFiles(view.editor, [new Blob([PNG], { type: 'image/png' })]);
      await view.unmount();
      release();
      for (let tries = 0; tries < 200 && !(await getNote(view.noteId))?.body.includes('zq:img/'); tries += 1) await new Promise((resolve) => setTimeout(resolve, 10));
      expect((await getNote(view.noteId))!.body).toMatch(/^Before\n\n!\[pasted-image\.png\]\(zq:img\/[0-9a-f-]{36}\)$/);
      expect(view.editor.isDestroyed).toBe(true);
    } finally {
      setEditorMedia(null);
    }
  });

  it('several pictures are inserted in the order given', async () => {
    const view = await mountEditor('');
    const second = new Uint8Array([...PNG, 9]);
    await act(async () => insertPictureFiles(view.editor, [new Blob([PNG], { type: 'image/png' }), new Blob([second], { type: 'image/png' })]));
    const ids = [...view.markdown().matchAll(/zq:img\/([0-9a-f-]{36})/g)].map((match) => match[1]!);
    expect(ids).toHaveLength(2);
    const bytes = await Promise.all(ids.map(async (id) => (await (await localMedia.loadPicture(id))!.arrayBuffer()).byteLength));
    expect(bytes).toEqual([PNG.length, second.length]);
  });

  it('a picture the store refuses is taken out again and the error shown', async () => {
    const view = await mountEditor('Text');
    const shown: string[] = [];
    fillEditorSlots({ showError: (message) => shown.push(message) });
    setEditorMedia({ ...localMedia, storePicture: () => Promise.reject(new Error('quota exceeded')) });
    try {
      await act(async () => insertPictureFiles(view.editor, [new Blob([PNG], { type: 'image/png' })]));
      expect(view.markdown()).toBe('Text');
      expect(view.host.querySelector('.zq-picture')).toBeNull();
      expect(shown).toEqual(['Image error: quota exceeded']);
    } finally {
      setEditorMedia(null);
    }
  });
});

describe('attachments in the editor', () => {
  withSealedTestDatabase();

  it('shows name and size, opens the stored file and renames it in the text', async () => {
    const stored = await localMedia.storeAttachment(new Blob(['report body'], { type: 'application/pdf' }), 'report.pdf');
    const previewed: { text: string; name: string; src?: string }[] = [];
    const renamed: string[] = [];
    fillEditorSlots({
      previewFile: (file, name, source) => {
        void file.text().then((text) => previewed.push({ text, name, src: source?.src }));
        return true;
      },
      askText: () => 'final report.pdf',
      renamedFile: (uuid, name) => renamed.push(`${uuid}=${name}`),
    });
    const view = await mountEditor(`[report.pdf|11 B|application/pdf](zq:file/${stored.uuid})`);
    expect(view.host.querySelector('.zq-attachment-name')!.textContent).toBe('report.pdf');
    expect(view.host.querySelector('.zq-attachment-size')!.textContent).toBe('11 B');
    await act(async () => view.host.querySelector<HTMLButtonElement>('.zq-attachment-open')!.click());
    await until(() => previewed.length === 1, 'the preview');
    expect(previewed).toEqual([{ text: 'report body', name: 'report.pdf', src: `zq:file/${stored.uuid}` }]);
    await act(async () => view.host.querySelector<HTMLButtonElement>('.zq-attachment-rename')!.click());
    await until(() => view.markdown().startsWith('[final report.pdf'), 'the rename');
    expect(view.markdown()).toBe(`[final report.pdf|11 B|application/pdf](zq:file/${stored.uuid})`);
    expect(renamed).toEqual([`${stored.uuid}=final report.pdf`]);
  });

  it('hands a PDF chip to the PDF editor, which may replace the file or add a copy after it', async () => {
    const pdf = new Blob(['%PDF-1.7 original'], { type: 'application/octet-stream' });
    const stored = await localMedia.storeAttachment(pdf, 'Scan.PDF');
    const requests: PdfEditRequest[] = [];
    const unregister = registerPdfEditHandler((request) => requests.push(request));
    const view = await mountEditor(`[Scan.PDF|17 B|application/octet-stream](zq:file/${stored.uuid})`);
    const edit = view.host.querySelector<HTMLButtonElement>('.zq-attachment-edit-pdf')!;
    expect(edit.hidden).toBe(false);
    await act(async () => edit.click());
    const request = requests[0];
    if (request?.kind !== 'edit') throw new Error('no edit request');
    expect({ uuid: request.uuid, filename: request.filename, editable: request.editable }).toEqual({ uuid: stored.uuid, filename: 'Scan.PDF', editable: true });
    expect(new TextDecoder().decode((await request.load())!)).toBe('%PDF-1.7 original');

    expect(await act(() => request.onSaveCopy!(new File(['%PDF copy'], 'Scan copy.pdf', { type: 'application/pdf' })))).toEqual({ ok: true });
    const [, copy] = /zq:file\/([\w-]+)\)$/.exec(view.markdown())!;
    expect(view.markdown()).toBe(`[Scan.PDF|17 B|application/octet-stream](zq:file/${stored.uuid})\n\n[Scan copy.pdf|9 B|application/pdf](zq:file/${copy})`);
    expect(await act(() => request.onReplace!(new File(['%PDF rotated'], 'Scan rotated.pdf', { type: 'application/pdf' })))).toEqual({ ok: true });
    expect(view.markdown()).toMatch(/^\[Scan rotated\.pdf\|12 B\|application\/pdf\]\(zq:file\/[\w-]+\)\n\n\[Scan copy\.pdf/);
    expect(view.markdown()).not.toContain(stored.uuid);
    unregister();
  });

  it('offers no PDF editing for a file that only has a PDF name', async () => {
    const view = await mountEditor(`[notes.pdf|3 B|text/plain](zq:file/${FILE_ID})`);
    expect(view.host.querySelector<HTMLButtonElement>('.zq-attachment-edit-pdf')!.hidden).toBe(true);
  });

  it('says so when the file is not on this device', async () => {
    const view = await mountEditor(`[gone.txt|1 B|text/plain](zq:file/${FILE_ID})`);
    await act(async () => view.host.querySelector<HTMLButtonElement>('.zq-attachment-open')!.click());
    await until(() => view.host.querySelector('.zq-attachment-status')!.textContent !== '', 'the status');
    expect(view.host.querySelector('.zq-attachment-status')!.textContent).toContain('not on this device');
  });
});

describe('place, music and drawing blocks', () => {
  withSealedTestDatabase();

  it.each([
    ['a tune', '```abc\nX:1\nK:C\nCDEF|\n```'],
    ['a tune with tablature', '```abc tab\nX:1\nK:G\nGABc|\n```'],
    ['a drawing with its height', '```doodle height=200\n{"v":1,"strokes":[[1,2]]}\n```'],
    ['a place with a label', '```map\n48.8584, 2.2945\nEiffel Tower\n```'],
    ['a place fence holding a fence line', '````map\n```\n````'],
    ['a picture wrapped in a link with options', '[![a](zq:img/abc "cap")](https://example.com/ "Site"){width=50 align=center}'],
    ['a picture wrapped in a link without title', '[![a](zq:img/abc)](https://example.com/a_b)'],
    ['a picture with options between paragraphs', 'A\n\n![a](zq:img/abc){width=50}\n\nB'],
    ['a linked picture inside a list item', 'A\n\n- x\n\n  [![a](zq:img/abc)](https://example.com/){width=5}\n\nB'],
    ['a tune inside a list item', '- item\n\n  ```abc\n  X:1\n  K:C\n  ```'],
    ['a place inside a callout', '> [!note]+ Where\n> ```map\n> 1, 2\n> ```'],
  ])('%s comes back unchanged', (_name, body) => {
    expect(roundTrip(body)).toBe(body);
  });

  it('pictures, files and blocks survive being copied as HTML and pasted back', async () => {
    const body = [
      'A',
      '[![a](zq:img/abc "cap")](https://example.com/ "Site"){width=50 align=center caption-align=right}',
      'B',
      `[report.pdf|1 MB|application/pdf](zq:file/${FILE_ID})`,
      'C',
      '```map\n1, 2\nHome\n```',
    ].join('\n\n');
    const view = await mountEditor(body);
    const copied = document.createElement('div');
    copied.innerHTML = view.editor.getHTML();
    const pasted = DOMParser.fromSchema(view.editor.schema).parse(copied);
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.replaceWith(0, view.editor.state.doc.content.size, pasted.content)));
    expect(view.markdown()).toBe(body);
  });

  it('shows a place as its map, and where maps cannot draw, a line that opens the point in OpenStreetMap outside', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const view = await mountEditor('```map\n48.8584, 2.2945\nEiffel Tower\n```');
    // This page has no WebGL, so the map gives way to its fallback line.
    await until(() => view.host.querySelector('.zq-place-map .zq-map-fallback a') !== null, 'the fallback line');
    const link = view.host.querySelector('.zq-place-map .zq-map-fallback a')!;
    expect(link.textContent).toBe('The map cannot show here. Open it in OpenStreetMap instead.');
    expect(view.host.querySelector('.zq-place-map .zq-map-link')).toBeNull();
    await act(async () => void link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
    expect(opened).toHaveBeenCalledWith(link.getAttribute('href'), '_blank', 'noopener,noreferrer');
    expect(link.getAttribute('href')).toMatch(/^https:\/\/www\.openstreetmap\.org\/\?mlat=48\.8584&mlon=2\.2945#map=17\/48\.8584\/2\.2945$/);
  });

  it('draws a tune once the music renderer has loaded', async () => {
    const view = await mountEditor('```abc\nX:1\nK:C\nCDEF|\n```');
    await until(() => view.host.querySelector('.zq-abc-music svg') !== null, 'the staff');
    expect(view.host.querySelector('.zq-abc-music pre')).toBeNull();
  });

  describe('doodle blocks', () => {
    const ink = '{"v":1,"id":"d1","paper":"#ffffff","style":{},"strokes":[{"f":"#000000","s":"#000000","p":0,"d":[100,100,50,10,50,10]}]}';

    it('only shows the doodle outside the main note editor, and keeps the block as written', async () => {
      const view = await mountEditor(`\`\`\`doodle height=600\n${ink}\n\`\`\``);
      await until(() => view.host.querySelector('.zq-doodle figure.doodle svg') !== null, 'the drawing');
      expect(view.host.querySelector('.zq-doodle svg')!.getAttribute('viewBox')).toBe('0 0 800 600');
      expect(view.host.querySelector('.zq-doodle [role="toolbar"]')).toBeNull();
      expect(view.host.querySelector('.zq-doodle .zq-fence-edit')).toBeNull();
      expect(view.markdown()).toBe(`\`\`\`doodle height=600\n${ink}\n\`\`\``);
    });

    it('draws in the main editor: a cleared doodle is one editor step, undone by the toolbar', async () => {
      const view = await mountEditor(`\`\`\`doodle\n${ink}\n\`\`\``, { className: 'zq-editor-topgapped' });
      const tool = (label: string) => view.host.querySelector<HTMLButtonElement>(`.zq-doodle [role="toolbar"] button[aria-label="${label}"]`)!;
      await until(() => view.host.querySelector('.zq-doodle [role="toolbar"]') !== null, 'the toolbar');
      await act(async () => tool('Clear').click());
      expect(JSON.parse(view.markdown().split('\n')[1]!).strokes).toEqual([]);
      expect(view.markdown().split('\n')[0]).toBe('```doodle');
      await until(() => tool('Clear').disabled, 'an empty doodle');
      await act(async () => tool('Undo').click());
      expect(view.markdown()).toBe(`\`\`\`doodle\n${ink}\n\`\`\``);
    });

    it('reads a doodle from HTML code with its height, and leaves other code alone', async () => {
      const view = await mountEditor('');
      // As pasted HTML is read: through the schema's own HTML rules.
      const html = document.createElement('div');
      html.innerHTML = `<pre data-height="600"><code class="language-doodle">${ink}</code></pre><pre><code class="language-doodle">{"v":2,"strokes":[]}</code></pre>`;
      const parsed = ProseDOMParser.fromSchema(view.editor.schema).parse(html);
      expect(parsed.child(0).type.name).toBe('doodle');
      expect(parsed.child(0).attrs).toMatchObject({ info: 'doodle height=600', code: ink });
      expect(parsed.child(1).type.name).toBe('codeBlock');
      await act(async () => void view.editor.commands.insertContent(parsed.child(0).toJSON()));
      expect(view.markdown()).toBe(`\`\`\`doodle height=600\n${ink}\n\`\`\``);
      expect(view.editor.getHTML()).toContain(`<pre data-height="600"><code class="language-doodle">`);
    });
  });

  it('edits a tune in place: leaving the text keeps it, Escape drops it', async () => {
    const view = await mountEditor('```abc\nX:1\nK:C\nCDEF|\n```');
    const source = () => view.host.querySelector<HTMLTextAreaElement>('.zq-abc-music .zq-fence-source')!;
    const editAndLeave = async (code: string, key: string | null) => {
      await act(async () => view.host.querySelector<HTMLButtonElement>('.zq-abc-music .zq-fence-edit')!.click());
      expect(source().hidden).toBe(false);
      expect(source().value).toBe(view.markdown().split('\n').slice(1, -1).join('\n'));
      source().value = code;
      if (key) await act(async () => void source().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      else await act(async () => void source().dispatchEvent(new FocusEvent('blur')));
      expect(source().hidden).toBe(true);
    };
    await editAndLeave('X:1\nK:G\nGABc|\n', null);
    expect(view.markdown()).toBe('```abc\nX:1\nK:G\nGABc|\n```');
    await editAndLeave('X:1\nK:D\n', 'Escape');
    expect(view.markdown()).toBe('```abc\nX:1\nK:G\nGABc|\n```');
    await act(async () => void view.editor.setEditable(false));
    expect(view.host.querySelector<HTMLElement>('.zq-abc-music .zq-fence-edit')!.hidden).toBe(true);
  });

  it('the slash entry music inserts its block', async () => {
    const view = await mountEditor('');
    await act(async () => void MEDIA_SLASH_RUNS.music!(view.editor));
    expect(view.markdown()).toBe(`\`\`\`abc\n${STARTER_TUNE}\n\`\`\``);
  });

  it('the slash entry doodle starts a doodle on the pen\'s paper and in its style', async () => {
    setPen({ paper: '#fff9db', style: { ...DEFAULT_STYLE, size: 30 } });
    const view = await mountEditor('');
    await act(async () => void MEDIA_SLASH_RUNS.doodle!(view.editor));
    const [open, text, close] = view.markdown().split('\n');
    expect([open, close]).toEqual(['```doodle', '```']);
    expect(JSON.parse(text!)).toEqual({ v: 1, id: expect.stringMatching(/^[a-z0-9]{8}$/), paper: '#fff9db', style: { size: 30 }, strokes: [] });
    resetPenStyle();
  });

  it.each([
    ['48.8584, 2.2945', '```map\n48.8584, 2.2945\n```', []],
    ['somewhere', '', ['No place found. Type a place, or paste coordinates or a map link.']],
    ['91.5, 2.5', '', ['Those numbers are outside the map.']],
    ['https://maps.app.goo.gl/xyz', '', ['Short links need the internet to open. Open the link, then copy the full address.']],
  ])('the place entry given %s writes %j', async (answer, written, errors) => {
    const shown: string[] = [];
    fillEditorSlots({ askText: () => answer, showError: (message) => shown.push(message) });
    const view = await mountEditor('');
    await act(async () => void MEDIA_SLASH_RUNS.location!(view.editor));
    await until(() => view.markdown() === written, 'the place');
    expect(shown).toEqual(errors);
  });
});

describe('file sizes as references show them', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [10 * 1024 * 1024, '10 MB'],
    [5 * 1024 ** 4 * 1024, '5120 TB'],
  ])('%i bytes read %s', (bytes, shown) => {
    expect(formatFileSize(bytes)).toBe(shown);
  });
});

describe('media entries of the slash menu', () => {
  withSealedTestDatabase();

  it('the attach entry stores the chosen files and inserts one reference each', async () => {
    const chosen = [new File(['a,b\n'], 'data.csv', { type: 'text/csv' }), new File([new Uint8Array(2048)], 'blob.bin', { type: '' })];
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      expect(this.type).toBe('file');
      Object.defineProperty(this, 'files', { value: chosen });
      this.dispatchEvent(new Event('change'));
    });
    const view = await mountEditor('');
    await act(async () => void MEDIA_SLASH_RUNS.attach!(view.editor));
    await until(() => (view.markdown().match(/zq:file\//g) ?? []).length === 2, 'both files');
    const ids = [...view.markdown().matchAll(/zq:file\/([0-9a-f-]{36})/g)].map((match) => match[1]!);
    expect(view.markdown()).toBe(`[data.csv|4 B|text/csv](zq:file/${ids[0]})\n\n[blob.bin|2 KB|application/octet-stream](zq:file/${ids[1]})`);
    expect(await (await localMedia.loadAttachment(ids[0]!))!.blob.text()).toBe('a,b\n');
  });

  it('offers pictures, files, scans, places, icons, drawings and music, and no files or scans while encrypted media is hidden', async () => {
    const ids = () => slashItems('', { inTable: false, recent: [], translate: (key) => key }).map((item) => item.id);
    expect(ids()).toEqual(expect.arrayContaining(['image', 'fromFiles', 'attach', 'scan', 'icon', 'location', 'doodle', 'music']));
    setEditorMedia({ ...localMedia, mediaHidden: () => true });
    try {
      expect(ids()).toContain('image');
      expect(ids()).not.toContain('attach');
      expect(ids()).not.toContain('scan');
    } finally {
      setEditorMedia(null);
    }
  });
});

describe('inline icons', () => {
  withSealedTestDatabase();

  it('are shown by name until the icon set draws them, and are written as typed', async () => {
    const view = await mountEditor('A :icon[star] here');
    expect(view.host.querySelector('.zq-inline-icon')!.textContent).toBe('star');
    await view.unmount();
    fillEditorSlots({ drawIcon: (spec) => Object.assign(document.createElement('i'), { className: 'drawn', title: spec }) });
    const drawn = await mountEditor('A :logo[brand:x] here');
    expect(drawn.host.querySelector('.zq-inline-icon i.drawn')!.getAttribute('title')).toBe(':logo[brand:x]');
    expect(drawn.markdown()).toBe('A :logo[brand:x] here');
  });

  it.each([
    ['star', 'A:icon[star]'],
    ['bad name!', 'A'],
  ])('the icon entry given %s writes %j', async (answer, written) => {
    fillEditorSlots({ askText: () => answer });
    const view = await mountEditor('A');
    await act(async () => void view.editor.commands.focus('end'));
    await act(async () => void MEDIA_SLASH_RUNS.icon!(view.editor));
    await until(() => view.markdown() === written, `the icon in ${JSON.stringify(view.markdown())}`);
  });

  it('the place entry takes the place and track the dialog picks, label included, and inserts nothing when it is closed', async () => {
    const track = { points: [[46.9, 7.4], [46.91, 7.41]] as [number, number][], waypoints: [], distanceM: 1400 };
    const picks: (PickedPlace | null)[] = [{ place: { lat: 46.94809, lng: 7.44744, label: 'Bern ```x' } }, null, { place: { lat: 46.9, lng: 7.4, label: 'Walk' }, track }];
    fillEditorSlots({ pickPlace: async () => picks.shift() ?? null, askText: () => '1.5, 2.5' });
    const view = await mountEditor('');
    await act(async () => void MEDIA_SLASH_RUNS.location!(view.editor));
    await until(() => view.markdown() !== '', 'the place');
    expect(view.markdown()).toBe('```map\n46.94809, 7.44744\nBern ``x\n```');
    await act(async () => void MEDIA_SLASH_RUNS.location!(view.editor));
    expect(view.markdown()).toBe('```map\n46.94809, 7.44744\nBern ``x\n```');
    await act(async () => void MEDIA_SLASH_RUNS.location!(view.editor));
    await until(() => view.markdown().includes('track: '), 'the track');
    expect(view.markdown()).toContain('```map\n46.9, 7.4\nWalk\ntrack: {"p":[[46.9,7.4],[46.91,7.41]],"d":1400}\n```');
  });
});
