// Which Files-list items the PDF editor takes, and the requests made from them: a file item holds
// one attachment reference, whose name and type tell a PDF or a picture.
import { editorMedia } from '../../editor/mediaStore';
import type { NoteRecord } from '../../notes/noteRecord';
import { scanAttachmentLinks, type AttachmentLink } from '../../syntax/media';
import { isPdfFile } from '../pdfFiles';
import { isPictureFile, type PdfEditRequest } from './pdfEditRequest';

type FileFacts = Pick<NoteRecord, 'type' | 'body' | 'locked' | 'pinProtected' | 'trashed'>;

/** The attachment a usable file item holds: not in the trash, not locked, exactly one reference; else null. */
export function fileAttachmentOf(item: FileFacts): AttachmentLink | null {
  if (item.type !== 'file' || item.trashed === 1 || item.locked === 1 || item.pinProtected === 1) return null;
  const links = scanAttachmentLinks(item.body ?? '');
  return links.length === 1 ? links[0]! : null;
}

export const pdfAttachmentOf = (item: FileFacts): AttachmentLink | null => {
  const link = fileAttachmentOf(item);
  return link && isPdfFile(link.mime, link.name) ? link : null;
};

const pictureAttachmentOf = (item: FileFacts): AttachmentLink | null => {
  const link = fileAttachmentOf(item);
  return link && isPictureFile(link.mime) ? link : null;
};

/** What the selection bar offers for these items: two or more, all PDFs or all pictures. */
export function selectionPdfAction(items: readonly FileFacts[]): 'merge' | 'imagesToPdf' | null {
  if (items.length < 2) return null;
  if (items.every((item) => pdfAttachmentOf(item) !== null)) return 'merge';
  if (items.every((item) => pictureAttachmentOf(item) !== null)) return 'imagesToPdf';
  return null;
}

/** The stored bytes of an attachment; null when this device cannot open it here. */
async function loadBytes(uuid: string): Promise<{ bytes: Uint8Array; mime: string } | null> {
  const found = await editorMedia().loadAttachment(uuid);
  if (!found || !('blob' in found)) return null;
  return { bytes: new Uint8Array(await found.blob.arrayBuffer()), mime: found.blob.type };
}

/** The editor's request for one PDF item (its source is never edited from the list); null for any other item. */
export function editRequestFor(item: FileFacts): PdfEditRequest | null {
  const link = pdfAttachmentOf(item);
  if (!link) return null;
  return { kind: 'edit', uuid: link.uuid, filename: link.name, editable: false, load: async () => (await loadBytes(link.uuid))?.bytes ?? null };
}

/** The merge or make request for selected items, by `selectionPdfAction`; null when neither applies. */
export function selectionRequestFor(items: readonly FileFacts[]): PdfEditRequest | null {
  const action = selectionPdfAction(items);
  const links = items.map((item) => fileAttachmentOf(item)!);
  if (action === 'merge') {
    return { kind: 'merge', items: links.map((link) => ({ uuid: link.uuid, filename: link.name, load: async () => (await loadBytes(link.uuid))?.bytes ?? null })) };
  }
  if (action === 'imagesToPdf') {
    return {
      kind: 'imagesToPdf',
      items: links.map((link) => ({
        name: link.name,
        load: async () => {
          const found = await loadBytes(link.uuid);
          return found ? { bytes: found.bytes, mime: found.mime || link.mime } : null;
        },
      })),
    };
  }
  return null;
}
