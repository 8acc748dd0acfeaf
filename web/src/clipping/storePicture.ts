// Stores a picture that came from elsewhere (a clipped page) in the note picture store, fitted into
// a 2,048-pixel box, answering a failure word instead of throwing so a batch can go on or stop.

import { serviceClient } from '../account/signInLayer';
import { editorMedia, pictureMime } from '../editor/mediaStore';

const BOX = 2_048;

export type QuietPicture =
  | { uuid: string; stored: number; bytes: number; mimeType: string }
  | { failure: 'storage' | 'failed'; message?: string };

const isQuota = (error: unknown) => error instanceof DOMException ? error.name === 'QuotaExceededError' : /quota/i.test(String(error));

/** The picture decoded and, when larger than the box, drawn smaller and encoded again; null when it does not decode. */
async function fitted(picture: Blob, mime: string): Promise<Blob | null> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(picture);
  } catch {
    return null;
  }
  try {
    const scale = Math.min(1, BOX / Math.max(bitmap.width, bitmap.height));
    // Moving pictures and those within the box keep their own bytes.
    if (scale === 1 || mime === 'image/gif') return picture;
    const canvas = new OffscreenCanvas(Math.max(1, Math.round(bitmap.width * scale)), Math.max(1, Math.round(bitmap.height * scale)));
    canvas.getContext('2d')!.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return await canvas.convertToBlob({ type: mime === 'image/png' || mime === 'image/webp' ? mime : 'image/jpeg', quality: 0.9 });
  } finally {
    bitmap.close();
  }
}

/** The account's storage use and limit, or null without an account, without a limit or when the service does not say. */
export async function storageRoom(): Promise<StorageRoom | null> {
  const client = serviceClient();
  if (!client) return null;
  try {
    const { data, error } = await client.rpc('get_my_quota_status');
    const record = (Array.isArray(data) ? data[0] : data) as Record<string, unknown> | null;
    if (error || typeof record !== 'object' || record === null || record.max_total_bytes === null) return null;
    const used = Number(record.total_bytes);
    const max = Number(record.max_total_bytes);
    return Number.isFinite(used) && Number.isFinite(max) ? { usedBytes: used, maxBytes: max } : null;
  } catch {
    // An unreachable service leaves the store's own quota error as the only limit.
    return null;
  }
}

export type StorageRoom = { usedBytes: number; maxBytes: number };

/** Stores `picture`; `batchBytes` are those the caller stored already in this batch, counted against `room`. */
export async function storePictureQuietly(picture: File, batchBytes: number, room: StorageRoom | null = null): Promise<QuietPicture> {
  if (room && room.usedBytes + batchBytes >= room.maxBytes) return { failure: 'storage' };
  const bytes = new Uint8Array(await picture.arrayBuffer());
  const mime = pictureMime(bytes);
  if (mime === null || mime === 'image/svg+xml') return { failure: 'failed', message: 'not a picture' };
  const ready = await fitted(new Blob([bytes], { type: mime }), mime);
  if (ready === null) return { failure: 'failed', message: 'does not decode' };
  if (room && room.usedBytes + batchBytes + ready.size > room.maxBytes) return { failure: 'storage' };
  try {
    const uuid = await editorMedia().storePicture(ready);
    return { uuid, stored: ready.size, bytes: ready.size, mimeType: ready.type || mime };
  } catch (error) {
    return isQuota(error) ? { failure: 'storage' } : { failure: 'failed', message: String(error) };
  }
}
