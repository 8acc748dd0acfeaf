// The covers of PDF attachments for their chips, per attachment uuid: a promise while one is drawn
// and the finished picture after, for the life of the page. A failure is forgotten so the next
// request tries again; the object URLs are kept (a chip shown again reuses them).
import { editorMedia } from './mediaStore';
import { loadPdfModule } from '../pdf/pdfFiles';
import type { PdfCoverPicture } from '../pdf/pdfRender';
import { STRIP_LENGTH } from '../pdf/pdfLayout';

const pendingCovers = new Map<string, Promise<PdfCoverPicture>>();
const covers = new Map<string, PdfCoverPicture>();
const pendingStrips = new Map<string, Promise<string[]>>();
const strips = new Map<string, string[]>();

/** The attachment's bytes; throws "missing" when this device does not hold them or they are too large to open here. */
async function attachmentBytes(uuid: string): Promise<Uint8Array> {
  const found = await editorMedia().loadAttachment(uuid);
  if (!found || !('blob' in found)) throw new Error('missing');
  return new Uint8Array(await found.blob.arrayBuffer());
}

function cached<T>(uuid: string, done: Map<string, T>, pending: Map<string, Promise<T>>, draw: (data: Uint8Array) => Promise<T>): Promise<T> {
  const known = done.get(uuid);
  if (known !== undefined) return Promise.resolve(known);
  let asked = pending.get(uuid);
  if (!asked) {
    asked = attachmentBytes(uuid).then(draw);
    pending.set(uuid, asked);
    asked.then(
      (value) => {
        done.set(uuid, value);
        pending.delete(uuid);
      },
      () => pending.delete(uuid),
    );
  }
  return asked;
}

/** The cover of an attachment (page 1 and the page count); fails with the PDF module's `PdfOpenError` or "missing". */
export const pdfCover = (uuid: string): Promise<PdfCoverPicture> =>
  cached(uuid, covers, pendingCovers, async (data) => (await loadPdfModule()).drawCover(data));

/** Pages 2 and 3 of an attachment for its strip; fails like `pdfCover`. */
export const pdfStrip = (uuid: string): Promise<string[]> =>
  cached(uuid, strips, pendingStrips, async (data) => (await loadPdfModule()).drawStrip(data, STRIP_LENGTH));
