// Making a burn link: the payload built from the note and the page's reading choices, sealed under
// a fresh key that only the link's fragment carries, and stored on the service under a fresh id.
import { bytesToBase64, bytesToHex, utf8Bytes } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { encryptJson } from '../crypto/seal';
import i18n from '../i18n';
import type { PaletteColor } from '../itemStyles/itemStyles';
import { MAX_PAYLOAD_BYTES } from './burnOptions';
import type { BurnField } from './burnContent';
import type { StoreAnswer } from './burnService';

export type BurnFont = 'sans' | 'serif' | 'mono';
export type Spacing = 'tight' | 'compact' | 'normal';

export interface BurnPayload {
  title: string;
  body: string;
  fields?: BurnField[];
  spacing: Spacing;
  readSeconds: number;
  color?: PaletteColor;
  font?: BurnFont;
  fontName?: string;
  nestedNumbers?: 'outline';
  checkedTaskStyle?: 'fade' | 'strike' | 'none';
}

/** A note's own font choice: a family, with the font's name when the note names one. */
export interface NoteFontChoice {
  family: BurnFont;
  name?: string;
}

export interface BurnRequest {
  title: string;
  body: string;
  fields: BurnField[];
  readSeconds: number;
  lifetimeHours: number;
  color: PaletteColor | null;
  font: NoteFontChoice | null;
}

/** The reading choices of this page that travel with the note. */
export interface PageLooks {
  spacing: string;
  noteFont: string;
  nestedNumbers: string;
  checkedTaskStyle: string;
}

export interface BurnEnvironment {
  demo(): boolean;
  unsynced(): boolean;
  online(): boolean;
  looks(): PageLooks;
  /** Where links point: "https://host" or the page's origin, without a trailing slash. */
  origin(): string;
  store(request: { id: string; ciphertext: string; lifetimeHours: number }): Promise<StoreAnswer>;
}

export type BurnResult = { ok: true; url: string } | { ok: false; error: string };


const SPACINGS: readonly string[] = ['tight', 'compact', 'normal'];
const TASK_STYLES: readonly string[] = ['fade', 'strike', 'none'];

/** The payload as it is sealed; fields that hold their default are left out. */
export function burnPayload(request: Omit<BurnRequest, 'lifetimeHours'>, looks: PageLooks): BurnPayload {
  const payload: BurnPayload = {
    title: request.title,
    body: request.body,
    ...(request.fields.length > 0 ? { fields: request.fields } : {}),
    spacing: (SPACINGS.includes(looks.spacing) ? looks.spacing : 'compact') as Spacing,
    readSeconds: request.readSeconds,
  };
  if (request.color) payload.color = request.color;
  if (request.font) payload.font = request.font.family;
  else if (looks.noteFont === 'serif' || looks.noteFont === 'mono') payload.font = looks.noteFont;
  if (request.font?.name) payload.fontName = request.font.name.slice(0, 100);
  if (looks.nestedNumbers === 'outline') payload.nestedNumbers = 'outline';
  if (TASK_STYLES.includes(looks.checkedTaskStyle)) payload.checkedTaskStyle = looks.checkedTaskStyle as 'fade' | 'strike' | 'none';
  return payload;
}

/** The link's origin: the web app's own (without "www."), or on the desktop the maker's site. */
export function linkOrigin(platform: 'desktop' | 'web', pageOrigin: string, marketingHost: string): string {
  if (platform === 'desktop' && marketingHost !== '') return `https://${marketingHost}`;
  return pageOrigin.replace('://www.', '://');
}

export function burnUrl(origin: string, id: string, key: Uint8Array): string {
  return `${origin}/burn#id=${id}&k=${bytesToHex(key)}`;
}

/** The sealed text the service keeps: nonce then ciphertext with its tag, in standard Base64. */
export function sealPayload(payload: BurnPayload, key: Uint8Array): string {
  const sealed = encryptJson(payload, key);
  const joined = new Uint8Array(sealed.nonce.length + sealed.ciphertext.length);
  joined.set(sealed.nonce, 0);
  joined.set(sealed.ciphertext, sealed.nonce.length);
  return bytesToBase64(joined);
}

/**
 * Makes a link for the note. Refuses, in this order and before anything is sent: the demo, a vault
 * that does not sync, an offline browser, a payload over 32,768 bytes; then the service's refusal
 * ("rate_limited", or any other failure).
 */
export async function createBurnLink(request: BurnRequest, env: BurnEnvironment): Promise<BurnResult> {
  if (env.demo()) return { ok: false, error: i18n.t('notesChrome:burn.errors.demo') };
  if (env.unsynced()) return { ok: false, error: i18n.t('notesChrome:burn.errors.unsynced') };
  if (!env.online()) return { ok: false, error: i18n.t('notesChrome:burn.errors.offline') };
  const payload = burnPayload(request, env.looks());
  const size = utf8Bytes(JSON.stringify(payload)).length;
  if (size > MAX_PAYLOAD_BYTES) {
    return { ok: false, error: i18n.t('notesChrome:burn.errors.tooLarge', { size: Math.round(size / 1000), max: Math.round(MAX_PAYLOAD_BYTES / 1000) }) };
  }
  const key = randomBytes(32);
  try {
    const ciphertext = sealPayload(payload, key);
    const id = crypto.randomUUID();
    const stored = await env.store({ id, ciphertext, lifetimeHours: request.lifetimeHours });
    if (!stored.ok) return { ok: false, error: stored.code === 'rate_limited' ? i18n.t('notesChrome:burn.errors.rateLimited') : i18n.t('notesChrome:burn.errors.storeFailed') };
    return { ok: true, url: burnUrl(env.origin(), id, key) };
  } finally {
    key.fill(0);
  }
}
