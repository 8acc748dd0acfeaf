/* eslint-disable no-control-regex -- placeholder marks and address cleaning match control characters on purpose */
// Which addresses rendered notes may point at. Note text is outside input, so every address is checked on its
// decoded form with control characters and white space removed before it reaches an attribute.

import { parseNoteLink } from '../syntax/shortcutLinks';

const CONTROL_AND_SPACE = /[\u0000-\u0020\u007F-\u009F\s]+/g;

export function cleanAddress(value: string): string {
  return value.replace(CONTROL_AND_SPACE, '');
}

/** Links: web, mail and phone addresses, same-page anchors and the program's own links to its notes. */
export function isAllowedLink(value: string): boolean {
  const address = cleanAddress(value);
  return /^(?:https?:|mailto:|tel:|#)/.test(address.toLowerCase()) || parseNoteLink(address) !== null;
}

/** Addresses that imported rich text keeps as links or pictures: web and mail, in any case. Anything else keeps only its text. */
export function isImportableAddress(value: string): boolean {
  return /^(?:https?:|mailto:)/.test(cleanAddress(value).toLowerCase());
}

/** Outside addresses that imported and stored documents keep as links: web, mail and phone. */
export function isOutsideLink(value: string): boolean {
  return /^(?:https?:|mailto:|tel:)/.test(cleanAddress(value).toLowerCase());
}

const registeredAssets = new Set<string>();

/** Pictures granted from Markdown folders are the only asset-protocol addresses a render may show. */
export function registerAssetSource(url: string): void {
  registeredAssets.add(url);
}

const ASSET_HOSTS = new Set(['asset.localhost']);

export function siteIconsOn(): boolean {
  try {
    return globalThis.localStorage?.getItem('tessellarium.favicons') !== '0';
  } catch {
    return true;
  }
}

export function isAllowedAssetSource(value: string): boolean {
  const address = cleanAddress(value);
  let url: URL;
  try {
    url = new URL(address, globalThis.location?.href ?? 'http://localhost/');
  } catch {
    return false;
  }
  if (url.protocol === 'asset:' || ((url.protocol === 'http:' || url.protocol === 'https:') && ASSET_HOSTS.has(url.hostname))) {
    return registeredAssets.has(address);
  }
  if (url.pathname === '/favicon' && !siteIconsOn()) return false;
  return true;
}

/** Picture sources: embedded pictures, encrypted picture references, web addresses and relative paths. */
export function isAllowedPictureSource(value: string): boolean {
  const address = cleanAddress(value);
  const lower = address.toLowerCase();
  const scheme = /^([a-z][a-z0-9+.-]*):/.exec(lower);
  const schemeOk = lower.startsWith('data:image/') || lower.startsWith('zq:img/') || scheme === null || scheme[1] === 'http' || scheme[1] === 'https';
  return schemeOk && isAllowedAssetSource(address);
}

const PRIVATE_V4 = [
  [0, 8], [10, 8], [127, 8], [169 * 256 + 254, 16], [172 * 256 + 16, 12], [192 * 256 + 168, 16],
] as const;

function isPrivateHost(host: string): boolean {
  const name = host.toLowerCase().replace(/^\[|\]$/g, '');
  if (name === 'localhost' || name === '::1' || /\.(?:localhost|local|internal)$/.test(name) || name === 'home.arpa' || name.endsWith('.home.arpa')) return true;
  if (name.includes(':')) return /^f[cde]/.test(name);
  const parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(name);
  if (!parts) return false;
  const number = ((Number(parts[1]) << 24) >>> 0) + (Number(parts[2]) << 16) + (Number(parts[3]) << 8) + Number(parts[4]);
  return PRIVATE_V4.some(([prefix, bits]) => {
    const shift = 32 - bits;
    const base = bits <= 8 ? prefix << 24 : prefix << 16;
    return number >>> shift === (base >>> 0) >>> shift;
  });
}

export type FaviconContext = { demo: boolean; nativeShell: boolean; webAppHost: string };

/** The site-icon address for a link target, or null where none may be fetched. */
export function faviconUrl(target: string, context: FaviconContext): string | null {
  if (context.demo) return null;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '' || isPrivateHost(url.hostname)) return null;
  const host = url.hostname.toLowerCase().replace(/^www\./, '');
  const path = `/favicon?domain=${encodeURIComponent(host)}`;
  return context.nativeShell ? `https://${context.webAppHost}${path}` : path;
}
