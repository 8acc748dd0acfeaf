// The pictures and files of an import: sized down once, keyed by their content so a picture the
// library holds is referenced rather than stored again, and the bodies' references rewritten to them.
import { db } from '../db/database';
import { formatFileSize, pictureMime } from '../editor/mediaStore';
import { attachmentLink, cleanAttachmentName, cleanMime } from '../syntax/media';
import type { StagedBlob } from './applyImport';
import type { ImportBlob, ImportItem } from './importTypes';

export type PictureProfile = 'note' | 'contact';
/** Sizes a picture down for its profile; null keeps the bytes as read. */
export type PictureResizer = (data: Uint8Array, mime: string, profile: PictureProfile) => Promise<Uint8Array | null>;

export type BlobWords = { progress: (done: number, total: number) => string; updating: string };

export type BlobsResult = { images: number; attachments: number; notes: ImportItem[]; staged: StagedBlob[] };

const BOX: Record<PictureProfile, number> = { note: 2048, contact: 512 };
const REENCODED = new Set(['image/jpeg', 'image/png', 'image/webp']);

/** Fits a picture into its profile's box and encodes it again in its own type; pictures already inside the box stay as they are. */
export const fitPicture: PictureResizer = async (data, mime, profile) => {
  if (!REENCODED.has(mime) || typeof createImageBitmap !== 'function' || typeof OffscreenCanvas !== 'function') return null;
  try {
    const bitmap = await createImageBitmap(new Blob([data as Uint8Array<ArrayBuffer>], { type: mime }));
    const scale = Math.min(1, BOX[profile] / Math.max(bitmap.width, bitmap.height));
    if (scale === 1) {
      bitmap.close();
      return null;
    }
    const canvas = new OffscreenCanvas(Math.max(1, Math.round(bitmap.width * scale)), Math.max(1, Math.round(bitmap.height * scale)));
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    bitmap.close();
    const blob = await canvas.convertToBlob({ type: mime, quality: 0.85 });
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    return null;
  }
};

const EXTENSION_TYPES: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', svg: 'image/svg+xml', bmp: 'image/bmp',
  avif: 'image/avif', heic: 'image/heic', tif: 'image/tiff', tiff: 'image/tiff', ico: 'image/x-icon', pdf: 'application/pdf', zip: 'application/zip',
  json: 'application/json', txt: 'text/plain', csv: 'text/csv', md: 'text/markdown', eml: 'message/rfc822', doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', mp3: 'audio/mpeg', m4a: 'audio/mp4', wav: 'audio/wav',
  ogg: 'audio/ogg', opus: 'audio/opus', flac: 'audio/flac', aac: 'audio/aac', mp4: 'video/mp4', mov: 'video/quicktime', webm: 'video/webm',
  mkv: 'video/x-matroska', avi: 'video/x-msvideo',
};

/** The blob's type: as declared, else by its file extension, else a plain byte stream. */
export function blobMime(blob: Pick<ImportBlob, 'mime' | 'name'>): string {
  const declared = (blob.mime ?? '').split(';')[0]!.trim().toLowerCase();
  if (declared !== '') return cleanMime(declared);
  const extension = /\.([a-z0-9]+)$/i.exec(blob.name)?.[1]?.toLowerCase() ?? '';
  return EXTENSION_TYPES[extension] ?? 'application/octet-stream';
}

async function contentHash(data: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const isAbsolute = (key: string): boolean => /^[a-z][a-z0-9+.-]*:/i.test(key);

function safeDecode(text: string): string {
  try {
    return decodeURI(text);
  } catch {
    return text;
  }
}

/** The forms a relative key may be written in: whole, last two segments, last segment; each as is, encoded and decoded. */
function keyForms(key: string): string[] {
  const segments = key.replace(/\\/g, '/').replace(/^(?:\.{1,2}\/)+/, '').split('/').filter((segment) => segment !== '');
  const bases = [segments.join('/'), segments.slice(-2).join('/'), segments.slice(-1).join('/')];
  return [...new Set(bases.flatMap((base) => [base, encodeURI(base), safeDecode(base)]))].filter((form) => form !== '');
}

type Target = { key: string; ref: string; picture: boolean; chip: string };

const LINK = /(!?)\[((?:[^\]\\]|\\.)*)\]\(\s*(<[^>]*>|[^)\s]+)(\s+"[^"]*")?\s*\)/g;

function rewriteBody(body: string, forms: ReadonlyMap<string, Target>, absolute: readonly Target[]): string {
  let out = body.replace(LINK, (whole, bang: string, text: string, rawTarget: string) => {
    const target = rawTarget.startsWith('<') ? rawTarget.slice(1, -1) : rawTarget;
    const relative = target.replace(/\\/g, '/').replace(/^(?:\.{1,2}\/)+/, '');
    const found = forms.get(relative) ?? absolute.find((entry) => entry.key === target);
    if (!found) return whole;
    if (!found.picture) return found.chip;
    // A plain link to a picture by its address becomes the picture; a relative one only as a picture already.
    if (bang === '' && !isAbsolute(found.key)) return whole;
    return `![${text}](${found.ref})`;
  });
  // Addresses of pictures outside links (raw HTML, bare text) are replaced wherever they stand.
  for (const entry of absolute) if (entry.picture && out.includes(entry.key)) out = out.replace(new RegExp(escapeRegExp(entry.key), 'g'), entry.ref);
  return out;
}

function rewriteVaultFiles(body: string, forms: ReadonlyMap<string, Target>): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed !== 'object' || parsed === null || !Array.isArray((parsed as { files?: unknown }).files)) return body;
    const files = (parsed as { files: unknown[] }).files.map((entry) => {
      if (typeof entry !== 'string') return entry;
      const match = /^!?\[[^\]]*\]\(\s*<?([^)>\s]+)>?\s*\)$/.exec(entry.trim());
      const found = match ? forms.get(match[1]!.replace(/^(?:\.{1,2}\/)+/, '')) : undefined;
      return found && !found.picture ? found.chip : entry;
    });
    return JSON.stringify({ ...(parsed as object), files });
  } catch {
    return body;
  }
}

function rewriteContactPhoto(body: string, forms: ReadonlyMap<string, Target>): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed !== 'object' || parsed === null) return body;
    const photo = (parsed as { photo?: unknown }).photo;
    const found = typeof photo === 'string' ? forms.get(photo) : undefined;
    return found?.picture ? JSON.stringify({ ...(parsed as object), photo: found.ref }) : body;
  } catch {
    return body;
  }
}

const VAULT_TYPES = new Set(['login', 'card', 'identity', 'ssh-key', 'wifi', 'persona']);

/**
 * Sizes, hashes and names every blob, rewrites the bodies' references, and answers the blobs to
 * store: only those some body still references after the rewrite, and none the library holds.
 */
export async function importBlobs(
  blobs: ReadonlyMap<string, ImportBlob>,
  notes: readonly ImportItem[],
  progress: (text: string) => void,
  words: BlobWords,
  resize: PictureResizer = fitPicture,
): Promise<BlobsResult> {
  const targets: Target[] = [];
  const candidates = new Map<string, StagedBlob>();
  const byHash = new Map<string, string>();
  let done = 0;
  for (const [key, blob] of blobs) {
    const declared = blobMime(blob);
    const picture = blob.file !== true && declared.startsWith('image/');
    let data = blob.data;
    if (picture && blob.processed !== true) data = (await resize(data, declared, blob.ceiling === 'contact' ? 'contact' : 'note')) ?? data;
    const hash = await contentHash(data);
    const slot = `${picture ? 'image' : 'file'}:${hash}`;
    const earlier = byHash.get(slot);
    const inLibrary = earlier === undefined ? await knownId(picture, hash) : undefined;
    const uuid = earlier ?? inLibrary ?? crypto.randomUUID();
    byHash.set(slot, uuid);
    const mime = picture ? (pictureMime(data) ?? declared) : declared;
    const name = cleanAttachmentName(blob.name);
    if (earlier === undefined && inLibrary === undefined) {
      candidates.set(uuid, picture ? { kind: 'image', uuid, hash, data } : { kind: 'file', uuid, hash, data, meta: { name, mime, size: data.length } });
    }
    const ref = `${picture ? 'zq:img/' : 'zq:file/'}${uuid}`;
    targets.push({ key, ref, picture, chip: attachmentLink(name, formatFileSize(data.length), mime, uuid) });
    done += 1;
    if (picture || done % 10 === 0 || done === blobs.size) progress(words.progress(done, blobs.size));
  }
  progress(words.updating);
  const forms = new Map<string, Target>();
  const absolute: Target[] = [];
  for (const target of targets) {
    if (isAbsolute(target.key)) absolute.push(target);
    else for (const form of keyForms(target.key)) if (!forms.has(form)) forms.set(form, target);
    forms.set(target.key, target);
  }
  const rewritten = notes.map((item) => {
    if (typeof item.body !== 'string' || targets.length === 0) return item;
    const type = item.type ?? 'note';
    let body: string;
    if (VAULT_TYPES.has(type)) body = rewriteVaultFiles(item.body, forms);
    else if (type === 'contact') body = rewriteContactPhoto(item.body, forms);
    else body = rewriteBody(item.body, forms, absolute);
    return body === item.body ? item : { ...item, body };
  });
  const referenced = new Set<string>();
  for (const item of rewritten) {
    if (typeof item.body !== 'string') continue;
    for (const match of item.body.matchAll(/zq:(?:img|file)\/([0-9a-f-]{36})/g)) referenced.add(match[1]!);
  }
  const staged = [...candidates.values()].filter((blob) => referenced.has(blob.uuid));
  const referencedTargets = targets.filter((target) => referenced.has(target.ref.slice(target.ref.indexOf('/') + 1)));
  const unique = (picture: boolean) => new Set(referencedTargets.filter((target) => target.picture === picture).map((target) => target.ref)).size;
  return { images: unique(true), attachments: unique(false), notes: rewritten, staged };
}

/** The id of a picture or file the library already holds with these bytes (one whose bytes went away does not count). */
async function knownId(picture: boolean, hash: string): Promise<string | undefined> {
  const row = await (picture ? db.imageDedup : db.attachmentDedup).get(hash);
  if (!row) return undefined;
  return (await storedAlready(picture, row.uuid)) ? row.uuid : undefined;
}

async function storedAlready(picture: boolean, uuid: string): Promise<boolean> {
  return (await (picture ? db.imageCache.get(uuid) : db.attachmentCache.get(uuid))) !== undefined;
}
