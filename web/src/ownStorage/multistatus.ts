// Reads a WebDAV multistatus answer (RFC 4918) into entries: path, folder or file, size, time.
// Servers choose their own namespace prefixes, so every element is matched with any prefix.
import { decodeXmlText, normaliseTime, positiveSize } from './ownStorageAnswers';

export interface DavEntry {
  /** Percent-decoded path. */
  path: string;
  folder: boolean;
  /** Bytes; 0 when unknown. */
  size: number;
  modified: string | null;
}

const PREFIX = '(?:([A-Za-z_][A-Za-z0-9_.-]*):)?';

interface Element {
  prefix: string;
  inner: string;
}

const openingTags = (xml: string, name: string) => xml.matchAll(new RegExp(`<${PREFIX}${name}(?=[\\s/>])([^>]*)>`, 'g'));

/** Each `name` element (any prefix) with a closing tag of the same prefix; self-closing ones are empty. */
function elements(xml: string, name: string): Element[] {
  const found: Element[] = [];
  let resumeAt = 0;
  for (const match of openingTags(xml, name)) {
    if (match.index < resumeAt) continue;
    const prefix = match[1] ?? '';
    const start = match.index + match[0].length;
    if ((match[2] ?? '').endsWith('/')) {
      found.push({ prefix, inner: '' });
      continue;
    }
    const close = xml.indexOf(`</${prefix ? `${prefix}:` : ''}${name}>`, start);
    if (close < 0) continue;
    found.push({ prefix, inner: xml.slice(start, close) });
    resumeAt = close;
  }
  return found;
}

const countOpen = (xml: string, name: string) => [...openingTags(xml, name)].filter((match) => !(match[2] ?? '').endsWith('/')).length;

function pathOf(href: string): string | null {
  let path = decodeXmlText(href).trim();
  if (/^https?:\/\//i.test(path)) {
    try {
      path = new URL(path).pathname;
    } catch {
      return null;
    }
  }
  path = path.split(/[?#]/, 1)[0] ?? '';
  try {
    return path
      .split('/')
      .map((segment) => decodeURIComponent(segment))
      .join('/');
  } catch {
    return null;
  }
}

/** The entries of a multistatus text, or null when it is not one that can be trusted whole. */
export function parseMultistatus(text: string): DavEntry[] | null {
  let xml = text.trim();
  if (xml.startsWith('<?xml')) {
    const end = xml.indexOf('?>');
    if (end < 0) return null;
    xml = xml.slice(end + 2).trimStart();
  }
  const root = new RegExp(`^<${PREFIX}multistatus(?=[\\s>])[^>]*>`).exec(xml);
  if (root === null) return null;
  const rootPrefix = root[1] ? `${root[1]}:` : '';
  if (!xml.endsWith(`</${rootPrefix}multistatus>`)) return null;
  const responses = elements(xml, 'response');
  if (responses.length === 0 || responses.length !== countOpen(xml, 'response')) return null;
  const entries: DavEntry[] = [];
  for (const response of responses) {
    const hrefs = elements(response.inner, 'href');
    if (hrefs.length !== 1) return null;
    const path = pathOf(hrefs[0]?.inner ?? '');
    if (path === null) continue;
    const entry: DavEntry = { path, folder: false, size: 0, modified: null };
    for (const propstat of elements(response.inner, 'propstat')) {
      const status = elements(propstat.inner, 'status')[0]?.inner ?? '';
      if (!status.includes(' 200 ')) continue;
      const prop = elements(propstat.inner, 'prop')[0];
      if (prop === undefined) continue;
      const type = elements(prop.inner, 'resourcetype')[0];
      if (type !== undefined && new RegExp(`<${PREFIX}collection(?=[\\s/>])`).test(type.inner)) entry.folder = true;
      const length = elements(prop.inner, 'getcontentlength')[0];
      if (length !== undefined) entry.size = positiveSize(length.inner);
      const modified = elements(prop.inner, 'getlastmodified')[0];
      if (modified !== undefined) entry.modified = normaliseTime(decodeXmlText(modified.inner).trim());
    }
    entries.push(entry);
  }
  return entries;
}
