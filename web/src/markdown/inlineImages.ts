import { siteIconsOn } from './linkSafety';

// Turning fetched pictures into data URLs so an exported or copied note does not depend on this origin.

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

async function fetchDataUrl(url: string): Promise<string | null> {
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    return await readAsDataUrl(await response.blob());
  } catch {
    return null;
  }
}

function isSameOrigin(source: string): boolean {
  const lower = source.toLowerCase();
  if (lower.startsWith('data:') || lower.startsWith('blob:') || lower.startsWith('zq:img/')) return false;
  if (/^\/(?![/\\])/.test(source)) return true;
  try {
    return new URL(source).origin === globalThis.location?.origin;
  } catch {
    return false;
  }
}

/** Replaces same-origin picture sources with data URLs; a replacement that would pass `maxLength` is skipped. */
export async function inlineSameOriginImages(text: string, maxLength = Number.POSITIVE_INFINITY): Promise<string> {
  const pattern = /(!\[[^\]]*\]\()([^)\s]+)/g;
  const sources = new Set<string>();
  for (const match of text.matchAll(pattern)) if (isSameOrigin(match[2]!)) sources.add(match[2]!);
  if (sources.size === 0) return text;
  const replacements = new Map<string, string>();
  await Promise.all([...sources].map(async (source) => {
    const dataUrl = await fetchDataUrl(source);
    if (dataUrl?.startsWith('data:image/')) replacements.set(source, dataUrl);
  }));
  let result = text;
  for (const [source, dataUrl] of replacements) {
    const next = result.replace(pattern, (whole, head: string, found: string) => (found === source ? `${head}${dataUrl}` : whole));
    if (next.length <= maxLength) result = next;
  }
  return result;
}

const ICON_DATA = /^data:image\/(?:x-icon|vnd\.microsoft\.icon|png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]+$/;

/** Inlines the site icons of rendered links, or removes those that cannot be inlined. */
export async function inlineRenderedFavicons(html: string): Promise<string> {
  if (!html.includes('zq-favicon')) return html;
  const template = document.createElement('template');
  template.innerHTML = html;
  const icons = Array.from(template.content.querySelectorAll<HTMLImageElement>('img.zq-favicon'));
  if (siteIconsOn()) {
    const byDomain = new Map<string, Promise<string | null>>();
    await Promise.all(icons.map(async (icon) => {
      const source = icon.getAttribute('src') ?? '';
      const domain = /[?&]domain=([^&]+)/.exec(source)?.[1] ?? source;
      if (!byDomain.has(domain)) byDomain.set(domain, fetchDataUrl(source));
      const dataUrl = await byDomain.get(domain)!;
      if (dataUrl && ICON_DATA.test(dataUrl)) icon.setAttribute('src', dataUrl);
    }));
  }
  for (const icon of icons) if (/\/favicon\?/.test(icon.getAttribute('src') ?? '')) icon.remove();
  // Serialised from the template's inert content: moved into this page, a picture would start loading.
  return template.innerHTML;
}
