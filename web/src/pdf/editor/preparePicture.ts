// A picture ready for pdf-lib, which embeds only JPEG and PNG: those pass as they are, any other
// type the web view can decode is drawn onto a canvas and taken again as PNG.
import { pictureKind, type PreparedPicture } from './pdfOps';

/** The picture as JPEG or PNG bytes; fails with "Canvas unavailable" or "Could not convert image". */
export async function preparePicture(bytes: Uint8Array, mime: string): Promise<PreparedPicture> {
  const kind = pictureKind(mime);
  if (kind !== 'convert') return { bytes, kind };
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
  } catch {
    throw new Error('Could not convert image');
  }
  try {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Canvas unavailable');
    context.drawImage(bitmap, 0, 0);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!png) throw new Error('Could not convert image');
    return { bytes: new Uint8Array(await png.arrayBuffer()), kind: 'png' };
  } finally {
    bitmap.close();
  }
}
