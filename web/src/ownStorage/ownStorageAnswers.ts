// Small readers the own-storage backends share: the strong-ETag test, the error for a failed
// transport call, the XML text decoder and the time normaliser.
import { BlobError } from '../blobs/types';

const STRONG_ETAG = /^"[\x21\x23-\x7e]{0,254}"$/;

/** Whether `tag` is a strong ETag: quoted, 0 to 254 visible characters, no quote or space inside. */
export function isStrongEtag(tag: unknown): tag is string {
  return typeof tag === 'string' && STRONG_ETAG.test(tag);
}

/** A transport that could not deliver: `BlobError` "transient" named by the transport's code, else "failed". */
export function transportFailure(error: unknown): BlobError {
  const code = error !== null && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  const message = typeof code === 'string' && code !== '' ? code : 'failed';
  return new BlobError('transient', message, undefined, error);
}

const NAMED: Record<string, string> = { lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' };
const ENTITY = /&(?:(lt|gt|quot|apos|amp)|#([0-9]{1,7})|#x([0-9a-fA-F]{1,6}));/g;

/** XML element text with its entities decoded; a reference outside 1..0x10FFFF stays as written. */
export function decodeXmlText(text: string): string {
  return text.replace(ENTITY, (whole, name: string | undefined, decimal: string | undefined, hex: string | undefined) => {
    if (name !== undefined) return NAMED[name] ?? whole;
    const point = decimal !== undefined ? Number.parseInt(decimal, 10) : Number.parseInt(hex as string, 16);
    return point >= 1 && point <= 0x10ffff ? String.fromCodePoint(point) : whole;
  });
}

/** A storage's time text as ISO 8601 UTC; null for an empty or unreadable text. */
export function normaliseTime(text: string | null | undefined): string | null {
  if (text === null || text === undefined || text.trim() === '') return null;
  const time = Date.parse(text.trim());
  return Number.isNaN(time) ? null : new Date(time).toISOString();
}

/** The first text of `<tag>…</tag>` (exact tags, no attributes) at or after `from`, with where it ends. */
export function elementText(xml: string, tag: string, from = 0): { text: string; end: number } | null {
  const open = `<${tag}>`;
  const start = xml.indexOf(open, from);
  if (start < 0) return null;
  const close = xml.indexOf(`</${tag}>`, start + open.length);
  if (close < 0) return null;
  return { text: xml.slice(start + open.length, close), end: close + tag.length + 3 };
}

/** Every text of `<tag>…</tag>` in order. */
export function elementTexts(xml: string, tag: string): string[] {
  const found: string[] = [];
  let from = 0;
  for (;;) {
    const next = elementText(xml, tag, from);
    if (next === null) return found;
    found.push(next.text);
    from = next.end;
  }
}

/** A lowercase UUID (8-4-4-4-12 hexadecimal digits). */
export const LOWER_UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** A whole number above 0 from element text, else 0. */
export function positiveSize(text: string | null | undefined): number {
  if (text === null || text === undefined) return 0;
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return 0;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) && value > 0 ? value : 0;
}
