import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { degrees, PDFDocument } from 'pdf-lib';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PdfEditorHost } from './PdfEditorHost';
import { requestPdfEdit, type SaveAnswer } from './pdfEditRequest';

// pdf.js draws nothing in happy-dom: pages are "opened" by count and drawn as tiny blobs, while
// the page copying and writing run for real on pdf-lib.
vi.mock('../pdfjs', () => ({
  openPdf: async (data: Uint8Array) => {
    const doc = await (await import('pdf-lib')).PDFDocument.load(data);
    return { document: { numPages: doc.getPageCount() }, close: () => {} };
  },
  PdfOpenError: class extends Error {},
}));
vi.mock('../pdfRender', () => ({
  renderPdfThumbnails: async (data: Uint8Array, onPage: (index: number, url: string, heightByWidth: number) => void) => {
    const count = (await (await import('pdf-lib')).PDFDocument.load(data)).getPageCount();
    for (let index = 0; index < count; index += 1) onPage(index, `blob:thumb-${index}`, 4 / 3);
    return { pageCount: count };
  },
}));
vi.mock('./pageRender', () => ({
  renderPageImages: async (pages: unknown[]) =>
    pages.map((_, pageIndex) => ({ pageIndex, blob: new Blob(['p'], { type: 'image/jpeg' }), widthPt: 300, heightPt: 400, widthPx: 600, heightPx: 800 })),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function pdfOf(rotations: number[]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  for (const rotation of rotations) doc.addPage([300, 400]).setRotation(degrees(rotation));
  return doc.save();
}

const rotationsOf = async (file: File) => (await PDFDocument.load(new Uint8Array(await file.arrayBuffer()))).getPages().map((page) => page.getRotation().angle);

async function until<T>(read: () => T | null | undefined): Promise<T> {
  for (let tries = 0; tries < 200; tries += 1) {
    const value = read();
    if (value) return value;
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  throw new Error('gave up waiting');
}

const click = (element: Element) => act(() => (element as HTMLElement).click());

describe('the PDF editor opened for a note\'s own file', () => {
  let root: Root;
  const onSaveNewFile = vi.fn(async (): Promise<SaveAnswer> => ({ ok: true }));
  const notices: string[] = [];
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:thumb');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<PdfEditorHost onSaveNewFile={onSaveNewFile} onNotify={(text) => notices.push(text)} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
    notices.length = 0;
    vi.restoreAllMocks();
  });

  async function open(extra: Partial<Parameters<typeof requestPdfEdit>[0]> = {}) {
    const bytes = await pdfOf([270, 0]);
    act(() => {
      requestPdfEdit({ kind: 'edit', uuid: 'u', filename: 'Plan.pdf', editable: true, load: async () => bytes, ...extra } as Parameters<typeof requestPdfEdit>[0]);
    });
    await until(() => document.querySelectorAll('.zq-pdf-card').length === 2);
  }

  it('replaces the file with the turned pages under the same name, and closes', async () => {
    const onReplace = vi.fn(async (_file: File): Promise<SaveAnswer> => ({ ok: true }));
    await open({ onReplace, onSaveCopy: vi.fn() });
    const replace = document.querySelector('[data-pdf-replace]') as HTMLButtonElement;
    expect(replace.disabled).toBe(true);
    await click(document.querySelectorAll('[data-pdf-rotate]')[0]!);
    await click(replace);
    await until(() => document.querySelector('.zq-pdf-editor') === null);
    const file = onReplace.mock.calls[0]![0];
    expect(file.name).toBe('Plan.pdf');
    expect(await rotationsOf(file)).toEqual([0, 0]);
    expect(onSaveNewFile).not.toHaveBeenCalled();
  });

  it('keeps the window and the pages when the note refuses the copy', async () => {
    const onSaveCopy = vi.fn(async (_file: File): Promise<SaveAnswer> => ({ ok: false, error: 'Could not save this PDF.' }));
    await open({ onReplace: vi.fn(), onSaveCopy });
    await click(document.querySelectorAll('[data-pdf-remove]')[1]!);
    await click(document.querySelector('[data-pdf-save-copy]')!);
    await until(() => document.querySelector('.zq-pdf-error'));
    expect(document.querySelector('.zq-pdf-error')?.textContent).toBe('Could not save this PDF.');
    expect(document.querySelectorAll('.zq-pdf-card')).toHaveLength(1);
    expect(onSaveCopy.mock.calls[0]![0].name).toBe('Plan (edited).pdf');
    expect(notices).toEqual([]);
  });

  it('inserts the selected pages into the note as pictures named by their page', async () => {
    const onInsertImages = vi.fn(async (_files: File[]): Promise<SaveAnswer> => ({ ok: true }));
    await open({ onReplace: vi.fn(), onInsertImages });
    await click(document.querySelectorAll('.zq-pdf-card input[type="checkbox"]')[1]!);
    await click(document.querySelector('[data-pdf-tab="images"]')!);
    const only = await until(() => [...document.querySelectorAll('.zq-pdf-images input[type="checkbox"]')][0]);
    await click(only);
    await click(document.querySelector('[data-pdf-insert]')!);
    await until(() => document.querySelector('.zq-pdf-editor') === null);
    expect(onInsertImages.mock.calls[0]![0].map((file) => file.name)).toEqual(['Plan-page-2.jpg']);
    expect(notices).toEqual(['Inserted 1 page image']);
  });

  it('opens next time in the size and at the edge the user left it', async () => {
    localStorage.clear();
    await open();
    const frame = () => document.querySelector('.zq-pdf-editor')!;
    await click(document.querySelector('[data-pdf-window="side"]')!);
    await click(document.querySelector('[data-pdf-window="edge"]')!);
    expect([localStorage.getItem('tessellarium.pdfEditor.size'), localStorage.getItem('tessellarium.pdfEditor.edge')]).toEqual(['side', 'start']);
    await click(frame().querySelector('.zq-modal-header button[aria-label="Close"]')!);
    await until(() => document.querySelector('.zq-pdf-editor') === null);
    await open();
    expect(frame().classList.contains('zq-pdf-editor-side')).toBe(true);
    expect(frame().parentElement!.className).toContain('zq-pdf-backdrop-start');
    // Choosing the shown size again goes back to the normal window.
    await click(document.querySelector('[data-pdf-window="side"]')!);
    expect(frame().classList.contains('zq-pdf-editor-normal')).toBe(true);
    expect(document.querySelector('[data-pdf-window="edge"]')).toBeNull();
    localStorage.clear();
  });
});
