// KeePass and KeePassXC XML exports. The file is untrusted XML, so a document type is refused on the
// raw text before any parser sees it, the group tree is walked to a fixed depth, and attached files
// are decoded under the media cap and charged to the run's budget.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportBlob, ImportProgress, ParsedImport } from '../../importTypes';
import { parseXmlSafely } from '../../safeXml';
import { VaultImportBuilder, plural, type ExtraField } from './builder';

export const KEEPASS_LOCKED = 'This is the KeePass database itself, which is locked. In KeePass or KeePassXC, export it as XML, then import that file.';
export const KEEPASS_DOCTYPE = 'This file declares a DOCTYPE, which no KeePass export writes, so it was not read. Export the XML from KeePass again and import that file.';
export const KEEPASS_NOT_XML = 'This file is not a KeePass XML export. In KeePass, choose File > Export > KeePass XML (2.x); in KeePassXC, Database > Export > XML File.';
export const KEEPASS_EMPTY = 'That KeePass file has no entries outside the Recycle Bin.';

const MAX_DEPTH = 64;
const KNOWN = new Set(['Title', 'UserName', 'Password', 'URL', 'Notes', 'otp']);
const EXTRA_URL = /^(?:KP2A_)?URL_(\d+)$/;
const TIME_OTP = ['TimeOtp-Secret-Base32', 'TimeOtp-Period', 'TimeOtp-Length', 'TimeOtp-Algorithm', 'TimeOtp-Secret', 'TimeOtp-Secret-Hex', 'TimeOtp-Secret-Base64'];

const children = (parent: Element, name: string): Element[] => Array.from(parent.children).filter((child) => child.localName === name);
const child = (parent: Element | undefined, name: string): Element | undefined => (parent ? children(parent, name)[0] : undefined);
const textOf = (element: Element | undefined): string => element?.textContent ?? '';

/** A KeePass time (YYYY-MM-DDTHH:MM:SS[.fraction]Z, years 1971 to 9998) as an ISO time, or null. */
export function keepassTime(value: string): string | null {
  const match = /^(\d{4})-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z$/.exec(value.trim());
  if (!match || Number(match[1]) < 1971 || Number(match[1]) > 9998) return null;
  const ms = Date.parse(value.trim());
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
}

/** The otpauth address KeePassXC's TimeOtp settings stand for, labelled with the entry's title. */
export function timeOtpUri(title: string, settings: ReadonlyMap<string, string>): string | null {
  const secret = (settings.get('TimeOtp-Secret-Base32') ?? '').replace(/\s+/g, '');
  if (secret === '') return null;
  const query = new URLSearchParams({ secret });
  const period = settings.get('TimeOtp-Period')?.trim();
  const digits = settings.get('TimeOtp-Length')?.trim();
  const algorithm = settings.get('TimeOtp-Algorithm')?.trim();
  if (period) query.set('period', period);
  if (digits) query.set('digits', digits);
  if (algorithm) query.set('algorithm', algorithm.replace(/^HMAC-/i, '').toUpperCase());
  return `otpauth://totp/${encodeURIComponent(title.trim() || 'KeePass')}?${query.toString()}`;
}

function base64Size(text: string): number {
  const clean = text.replace(/\s+/g, '');
  return Math.floor((clean.length * 3) / 4) - (clean.endsWith('==') ? 2 : clean.endsWith('=') ? 1 : 0);
}

function decodeBase64(text: string): Uint8Array | null {
  try {
    return Uint8Array.from(atob(text.replace(/\s+/g, '')), (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

// A gzip member inflated until it passes the cap: null then, so the file is skipped, not fatal.
async function gunzipCapped(bytes: Uint8Array, cap: number): Promise<Uint8Array | null> {
  const reader = new Blob([bytes as Uint8Array<ArrayBuffer>]).stream().pipeThrough(new DecompressionStream('gzip') as unknown as ReadableWritablePair<Uint8Array, Uint8Array>).getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      await reader.cancel();
      return null;
    }
    parts.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

type Binary = { data: string; compressed: boolean };

export async function readKeepassXml(file: File, progress: ImportProgress, source: string, budget = new ImportBudget()): Promise<ParsedImport> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  if (head[0] === 0x03 && head[1] === 0xd9 && head[2] === 0xa2 && head[3] === 0x9a) throw new Error(KEEPASS_LOCKED);
  const text = await file.text();
  if (/<\s*!\s*doctype/i.test(text)) throw new Error(KEEPASS_DOCTYPE);
  let document: Document;
  try {
    document = parseXmlSafely(text);
  } catch {
    throw new Error(KEEPASS_NOT_XML);
  }
  const root = document.documentElement;
  const top = child(child(root, 'Root'), 'Group');
  if (root.localName !== 'KeePassFile' || !top) throw new Error(KEEPASS_NOT_XML);
  progress('Reading the entries…');

  const meta = child(root, 'Meta');
  const recycleEnabled = textOf(child(meta, 'RecycleBinEnabled')).trim() !== 'False';
  const recycleId = recycleEnabled ? textOf(child(meta, 'RecycleBinUUID')).trim() : '';
  const binaries = new Map<string, Binary>();
  for (const binary of children(child(meta, 'Binaries') ?? root, 'Binary')) {
    binaries.set(binary.getAttribute('ID') ?? '', { data: binary.textContent ?? '', compressed: binary.getAttribute('Compressed') === 'True' });
  }

  const builder = new VaultImportBuilder();
  const blobs = new Map<string, ImportBlob>();
  let recycled = 0;
  let history = 0;
  let missing = 0;
  let tooLarge = 0;

  const attachment = async (name: string, ref: string): Promise<string | null> => {
    const binary = binaries.get(ref);
    if (!binary) {
      missing += 1;
      return null;
    }
    const cap = budget.limits.mediaBytes;
    let bytes: Uint8Array | null;
    if (!binary.compressed && base64Size(binary.data) > cap) {
      tooLarge += 1;
      return null;
    }
    bytes = decodeBase64(binary.data);
    if (bytes && binary.compressed) {
      try {
        bytes = await gunzipCapped(bytes, cap);
      } catch {
        missing += 1;
        return null;
      }
      if (!bytes) {
        tooLarge += 1;
        return null;
      }
    }
    if (!bytes) {
      missing += 1;
      return null;
    }
    budget.chargeBytes(bytes.length);
    const key = `keepassfile:${blobs.size + 1}`;
    blobs.set(key, { name, data: bytes, file: true });
    return `[${name.replace(/[[\]]/g, '')}](${key})`;
  };

  const entry = async (element: Element, tags: string[]) => {
    history += children(element, 'History').reduce((sum, list) => sum + children(list, 'Entry').length, 0);
    const strings = new Map<string, { value: string; protected: boolean }>();
    for (const pair of children(element, 'String')) {
      const value = child(pair, 'Value');
      strings.set(textOf(child(pair, 'Key')), { value: textOf(value), protected: value?.getAttribute('Protected') === 'True' });
    }
    const get = (key: string) => strings.get(key)?.value ?? '';
    const title = get('Title');
    const settings = new Map([...strings].map(([key, value]) => [key, value.value]));
    const built = get('otp').trim() === '' ? timeOtpUri(title, settings) : null;
    const totp = get('otp').trim() || built || '';
    const extraUrls = [...strings.keys()]
      .flatMap((key) => {
        const match = EXTRA_URL.exec(key);
        return match ? [[Number(match[1]), key] as const] : [];
      })
      .sort((a, b) => a[0] - b[0])
      .map(([, key]) => get(key));
    const extra: ExtraField[] = [];
    for (const [key, value] of strings) {
      if (KNOWN.has(key) || EXTRA_URL.test(key) || (built && TIME_OTP.includes(key))) continue;
      extra.push({ label: key, value: value.value, hidden: value.protected });
    }
    const times = child(element, 'Times');
    const expiry = textOf(child(times, 'Expires')).trim() === 'True' ? keepassTime(textOf(child(times, 'ExpiryTime'))) : null;
    const files: string[] = [];
    for (const binary of children(element, 'Binary')) {
      const link = await attachment(textOf(child(binary, 'Key')) || 'attachment', child(binary, 'Value')?.getAttribute('Ref') ?? '');
      if (link) files.push(link);
    }
    const common = {
      title, tags, notes: get('Notes'), created: keepassTime(textOf(child(times, 'CreationTime'))), changed: keepassTime(textOf(child(times, 'LastModificationTime'))), files,
    };
    const username = get('UserName');
    const password = get('Password');
    const url = get('URL');
    if (username.trim() === '' && password === '' && url.trim() === '' && totp === '' && extraUrls.every((entryUrl) => entryUrl.trim() === '')) {
      // A note has no expiry of its own: the day stays readable as a line of it.
      builder.note({ ...common, extra: expiry ? [...extra, { label: 'Expires', value: expiry.slice(0, 10) }] : extra });
    } else {
      builder.login({ ...common, url, extraUrls, username, password, totp, extra, expiry: expiry?.slice(0, 10) ?? null });
    }
  };

  const walk = async (group: Element, path: string[], depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const element of children(group, 'Entry')) await entry(element, path);
    for (const inner of children(group, 'Group')) {
      if (recycleId !== '' && textOf(child(inner, 'UUID')).trim() === recycleId) {
        recycled += inner.getElementsByTagName('Entry').length - Array.from(inner.getElementsByTagName('History')).reduce((sum, list) => sum + children(list, 'Entry').length, 0);
        continue;
      }
      await walk(inner, [...path, textOf(child(inner, 'Name')).trim()].filter((name) => name !== ''), depth + 1);
    }
  };
  await walk(top, [], 1);

  if (recycled > 0) builder.transforms.push(plural(recycled, 'Left out {{count}} item in the Recycle Bin.', 'Left out {{count}} items in the Recycle Bin.'));
  if (history > 0) {
    builder.transforms.push(plural(history, 'Left out {{count}} older version of an entry: only the newest comes along.', 'Left out {{count}} older versions of entries: only the newest comes along.'));
  }
  if (missing > 0) {
    builder.warnings.push(plural(missing,
      '{{count}} attached file was not in the export and stayed behind. Save it from KeePass and attach it to the login here.',
      '{{count}} attached files were not in the export and stayed behind. Save them from KeePass and attach them to the logins here.'));
  }
  if (tooLarge > 0) builder.warnings.push(skippedMediaWarning(tooLarge, budget.limits.mediaBytes));
  const parsed = builder.result(source, KEEPASS_EMPTY);
  if (blobs.size > 0) parsed.blobs = blobs;
  return parsed;
}
