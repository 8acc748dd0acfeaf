// The timed work of the Word reading bench, built once: our document import converting a Word file
// to a note, beside mammoth converting the same file to HTML.
import mammoth from 'mammoth';
import { readDocuments } from '../../web/src/import/sources/documents/documents';

/** Our conversion of the file; answers the length of the note's body. */
export async function convertOurs(bytes: Uint8Array): Promise<number> {
  const parsed = await readDocuments(new File([bytes as BlobPart], 'bench.docx'), () => {});
  return parsed.notes[0]?.body.length ?? 0;
}

/** mammoth's conversion of the same file; answers the length of its HTML. */
export async function convertMammoth(bytes: Uint8Array): Promise<number> {
  const result = await mammoth.convertToHtml({ arrayBuffer: bytes.slice().buffer });
  return result.value.length;
}
