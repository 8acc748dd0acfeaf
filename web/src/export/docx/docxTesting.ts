// Test helpers: a Word file's parts as text, read back from the packed bytes.
import { unzipSync, strFromU8 } from 'fflate';

/** The text of one part of a packed Word file ("word/document.xml" by default). */
export function docxPart(bytes: Uint8Array, part = 'word/document.xml'): string {
  const files = unzipSync(bytes);
  const file = files[part];
  if (!file) throw new Error(`no ${part} in the package`);
  return strFromU8(file);
}
