// What the media viewer decides without a screen: the kind of an item, stepping through the list,
// swipes, and reading an e-mail file into its headers and text.
import { isPdfFile } from '../pdf/pdfFiles';

export type MediaItem = { src: string; name: string; mime: string; caption?: string; onEdit?: () => void };
export type MediaKind = 'picture' | 'pdf' | 'email' | 'text';

const TEXT_NAME = /\.(txt|md|markdown|csv|tsv|log|json|xml|ya?ml|ini|toml)$/i;

/** How an item is shown, or null when the viewer cannot show it. */
export function mediaKind(mime: string, name: string): MediaKind | null {
  const type = mime.split(';')[0]?.trim().toLowerCase() ?? '';
  if (isPdfFile(mime, name)) return 'pdf';
  const vague = type === '' || type === 'application/octet-stream';
  if (type === 'message/rfc822' || (vague && /\.eml$/i.test(name.trim()))) return 'email';
  if (type.startsWith('image/')) return 'picture';
  if (type.startsWith('text/') || type === 'application/json' || (vague && TEXT_NAME.test(name.trim()))) return 'text';
  return null;
}

/** The index after a step of `by` (±1), held inside the list; the same index when it would leave it. */
export const stepIndex = (index: number, by: number, count: number): number => Math.min(count - 1, Math.max(0, index + by));

/** A horizontal swipe's step: -1 to the previous item (finger moved right), 1 to the next, 0 for no swipe. */
export function swipeStep(dx: number, dy: number): -1 | 0 | 1 {
  if (Math.abs(dx) < 50 || Math.abs(dx) < Math.abs(dy) * 1.5) return 0;
  return dx > 0 ? -1 : 1;
}

export type Email = { headers: { from: string; to: string; date: string; subject: string }; text: string };

function splitHead(raw: string): { head: Map<string, string>; body: string } {
  const normalised = raw.replace(/\r\n/g, '\n');
  const gap = normalised.indexOf('\n\n');
  const headText = gap === -1 ? normalised : normalised.slice(0, gap);
  const body = gap === -1 ? '' : normalised.slice(gap + 2);
  const head = new Map<string, string>();
  for (const line of headText.replace(/\n[ \t]+/g, ' ').split('\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) {
      const key = line.slice(0, colon).trim().toLowerCase();
      if (!head.has(key)) head.set(key, line.slice(colon + 1).trim());
    }
  }
  return { head, body };
}

const bytesText = (bytes: number[], charset: string): string => {
  try {
    return new TextDecoder(charset || 'utf-8').decode(new Uint8Array(bytes));
  } catch {
    return new TextDecoder().decode(new Uint8Array(bytes));
  }
};

function decodeBody(body: string, encoding: string, charset: string): string {
  const how = encoding.toLowerCase();
  if (how === 'base64') {
    try {
      return bytesText(Array.from(atob(body.replace(/\s/g, '')), (char) => char.charCodeAt(0)), charset);
    } catch {
      return body;
    }
  }
  if (how === 'quoted-printable') {
    const joined = body.replace(/=\n/g, '');
    const bytes: number[] = [];
    for (let at = 0; at < joined.length; at += 1) {
      const hex = joined[at] === '=' ? /^[0-9A-Fa-f]{2}/.exec(joined.slice(at + 1, at + 3)) : null;
      if (hex) {
        bytes.push(parseInt(hex[0], 16));
        at += 2;
      } else bytes.push(...new TextEncoder().encode(joined[at]));
    }
    return bytesText(bytes, charset);
  }
  return body;
}

/** Decodes encoded words ("=?utf-8?B?...?=") of a header. */
function headerText(value: string): string {
  return value.replace(/=\?([^?]+)\?([BbQq])\?([^?]*)\?=/g, (_, charset: string, how: string, text: string) =>
    how.toUpperCase() === 'B' ? decodeBody(text, 'base64', charset) : decodeBody(text.replace(/_/g, ' '), 'quoted-printable', charset),
  );
}

const parameter = (value: string, name: string): string => new RegExp(`${name}="?([^";]+)"?`, 'i').exec(value)?.[1] ?? '';

/** The readable text of a part: its plain text, the first plain part of a multipart one, else its HTML's text. */
function partText(type: string, encoding: string, body: string, depth = 0): string | null {
  const essence = type.split(';')[0]?.trim().toLowerCase() || 'text/plain';
  if (essence.startsWith('multipart/') && depth < 8) {
    const boundary = parameter(type, 'boundary');
    if (!boundary) return null;
    const parts = body.split(`--${boundary}`).slice(1).filter((part) => !part.startsWith('--'));
    const read = parts.map((part) => splitHead(part.replace(/^\n/, '')));
    const order = [...read.filter((part) => (part.head.get('content-type') ?? 'text/plain').toLowerCase().startsWith('text/plain')), ...read];
    for (const part of order) {
      const text = partText(part.head.get('content-type') ?? 'text/plain', part.head.get('content-transfer-encoding') ?? '', part.body, depth + 1);
      if (text !== null) return text;
    }
    return null;
  }
  const decoded = decodeBody(body, encoding, parameter(type, 'charset'));
  if (essence === 'text/plain') return decoded;
  if (essence === 'text/html') return new DOMParser().parseFromString(decoded, 'text/html').body.textContent ?? '';
  return null;
}

/** The headers shown and the readable text of an e-mail file; a body that has no readable part gives "". */
export function readEmail(raw: string): Email {
  const { head, body } = splitHead(raw);
  const header = (name: string) => headerText(head.get(name) ?? '');
  const text = partText(head.get('content-type') ?? 'text/plain', head.get('content-transfer-encoding') ?? '', body) ?? '';
  return { headers: { from: header('from'), to: header('to'), date: header('date'), subject: header('subject') }, text: text.trim() };
}
