import { afterEach, describe, expect, it } from 'vitest';
import { setEditorMedia, localMedia } from '../../editor/mediaStore';
import { item } from '../../notesView/testItems';
import { attachmentLink } from '../../syntax/media';
import { editRequestFor, selectionPdfAction, selectionRequestFor } from './fileItems';
import { isPdfFile } from '../pdfFiles';

const ID = (n: number) => `0a0a0a0a-1111-2222-3333-${String(n).padStart(12, '0')}`;
const file = (name: string, mime: string, n: number, fields = {}) => item({ type: 'file', title: name, body: attachmentLink(name, '1 KB', mime, ID(n)), ...fields });
const pdf = (n: number, fields = {}) => file(`doc${n}.pdf`, 'application/pdf', n, fields);
const photo = (n: number) => file(`photo${n}.png`, 'image/png', n);

afterEach(() => setEditorMedia(null));

describe('PDF requests from the Files list', () => {
  it.each([
    ['report.pdf', 'application/pdf', true],
    ['REPORT.PDF', 'application/octet-stream', true],
    ['report.pdf', 'application/pdf; name=x', true],
    ['report.pdf', 'text/plain', false],
    ['report.txt', 'application/octet-stream', false],
    [' scan.pdf ', '', true],
    ['scan.pdf', 'application/x-pdf', false],
  ])('takes %j as %j a PDF: %j', (name, mime, expected) => expect(isPdfFile(mime, name)).toBe(expected));

  it.each([
    ['two PDFs', [pdf(1), pdf(2)], 'merge'],
    ['two pictures', [photo(1), photo(2)], 'imagesToPdf'],
    ['one PDF', [pdf(1)], null],
    ['a PDF and a picture', [pdf(1), photo(2)], null],
    ['a locked PDF among them', [pdf(1), pdf(2, { locked: 1 })], null],
    ['a PIN-protected PDF among them', [pdf(1), pdf(2, { pinProtected: 1 })], null],
    ['a note among them', [pdf(1), item({ body: attachmentLink('x.pdf', '1 KB', 'application/pdf', ID(3)) })], null],
  ])('offers for %s: %j', (_label, items, action) => expect(selectionPdfAction(items)).toBe(action));

  it('edits a stored PDF without editing its source, and merges in the selected order', async () => {
    setEditorMedia({ ...localMedia, loadAttachment: async (uuid) => ({ blob: new Blob([uuid], { type: 'application/pdf' }), name: 'x.pdf' }) });
    const edit = editRequestFor(pdf(7));
    expect(edit).toMatchObject({ kind: 'edit', uuid: ID(7), filename: 'doc7.pdf', editable: false });
    expect(edit?.kind === 'edit' && new TextDecoder().decode((await edit.load()) ?? undefined)).toBe(ID(7));
    expect(editRequestFor(photo(1))).toBeNull();
    const merge = selectionRequestFor([pdf(2), pdf(1)]);
    expect(merge?.kind === 'merge' && merge.items.map((entry) => entry.filename)).toEqual(['doc2.pdf', 'doc1.pdf']);
  });

  it('gives null bytes for a file this device cannot open here', async () => {
    setEditorMedia({ ...localMedia, loadAttachment: async () => ({ name: 'big.pdf', saveToDisk: async () => true }) });
    const request = selectionRequestFor([photo(1), photo(2)]);
    expect(request?.kind).toBe('imagesToPdf');
    expect(request?.kind === 'imagesToPdf' && (await request.items[0]!.load())).toBeNull();
  });
});
