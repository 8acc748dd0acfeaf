// Walking the XML parts of a workbook by local names, whatever prefixes the writing program chose.
import { ArchiveError } from '../../importBudget';
import { parseXmlSafely } from '../../safeXml';
import type { ZipArchive, ZipEntry } from '../../zipReader';
import { texts } from './texts';

export const localOf = (element: Element): string => {
  const name = element.localName || element.nodeName;
  return name.slice(name.indexOf(':') + 1);
};

export function childrenNamed(parent: Element | undefined | null, name: string): Element[] {
  if (!parent) return [];
  return Array.from(parent.children).filter((child) => localOf(child) === name);
}

export const childNamed = (parent: Element | undefined | null, name: string): Element | undefined => childrenNamed(parent, name)[0];

/** Every element of that local name below `root`, in document order. */
export function descendantsNamed(root: Element, name: string): Element[] {
  return Array.from(root.getElementsByTagName('*')).filter((element) => localOf(element) === name);
}

/** An attribute by its local name, whatever its prefix. */
export function attributeOf(element: Element, name: string): string | null {
  for (const attribute of Array.from(element.attributes)) {
    const local = attribute.localName || attribute.name;
    if (local.slice(local.indexOf(':') + 1) === name) return attribute.value;
  }
  return null;
}

/** A part of the archive parsed, or the damaged-file failure (archive limits pass through as they are). */
export async function readPart(archive: ZipArchive, entry: ZipEntry): Promise<Element> {
  let text: string;
  try {
    text = await archive.text(entry);
  } catch (error) {
    if (error instanceof ArchiveError) throw error;
    throw new Error(texts.damaged(), { cause: error });
  }
  try {
    return parseXmlSafely(text.replace(/^\uFEFF/, '')).documentElement;
  } catch (error) {
    throw new Error(texts.damaged(), { cause: error });
  }
}
