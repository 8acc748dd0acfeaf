// References to encrypted pictures and attachments inside bodies: "zq:img/UUID" and "zq:file/UUID".

export type AttachmentLink = { index: number; end: number; name: string; size: string; mime: string; uuid: string };

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const MIME = /^[a-z0-9.+-]{1,127}\/[a-z0-9.+-]{1,127}$/;
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

export function cleanAttachmentName(value: string, fallback = 'Attachment'): string {
  const cleaned = value
    .replace(BIDI_CONTROLS, '')
    .replace(/[\p{Cc}|]/gu, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 200)
    .trim();
  return cleaned === '' ? fallback : cleaned;
}

export function cleanMime(value: string, fallback = 'application/octet-stream'): string {
  return MIME.test(value) ? value : fallback;
}

const escapeName = (name: string): string => name.replace(/[`*\\~[\]_]/g, (char) => `\\${char}`);

export function attachmentLink(name: string, size: string, mime: string, uuid: string): string {
  const cleanSize = size.replace(/[\p{Cc}|\]]/gu, ' ').replace(/\s+/g, ' ').trim();
  return `[${escapeName(cleanAttachmentName(name))}|${cleanSize}|${cleanMime(mime)}](zq:file/${uuid})`;
}

const unescapeName = (name: string): string => name.replace(/\\([`*\\~[\]_])/g, '$1');

export function scanAttachmentLinks(text: string, options: { acrossLines?: boolean; anyId?: boolean } = {}): AttachmentLink[] {
  const nameChars = options.acrossLines ? '(?:\\\\.|[^\\]|\\\\])+' : '(?:\\\\.|[^\\]|\\\\\\n])+';
  const id = options.anyId ? '[^)\\s]+' : UUID;
  const pattern = new RegExp(`(?<!!)\\[(${nameChars})\\|([^|\\]\\n]*)\\|([^|\\]\\n]*)\\]\\(zq:file/(${id})\\)`, 'g');
  const found: AttachmentLink[] = [];
  for (const match of text.matchAll(pattern)) {
    found.push({
      index: match.index,
      end: match.index + match[0].length,
      name: unescapeName(match[1]!),
      size: match[2]!,
      mime: cleanMime(match[3]!),
      uuid: match[4]!,
    });
  }
  return found;
}

export function pictureFileName(baseName: string, extension: string, existingNames: readonly string[]): string {
  const base = baseName.replace(/[^A-Za-z0-9-]+/g, '_').replace(/^[_-]+|[_-]+$/g, '').slice(0, 60) || 'image';
  const ext = extension.replace(/^\./, '').toLowerCase();
  const escaped = base.replace(/[-]/g, '\\-');
  const numbered = new RegExp(`^${escaped}_(\\d+)(?:\\.[^.]*)?$`, 'i');
  let highest = 0;
  for (const name of existingNames) {
    const match = numbered.exec(name);
    if (match) highest = Math.max(highest, Number(match[1]));
  }
  return `${base}_${highest + 1}${ext ? `.${ext}` : ''}`;
}
