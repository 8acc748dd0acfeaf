// The measured side of the Word archive bench, built by run.mjs with the app's own writer: 500
// prepared note documents converted to Word files and packed into one zip, as the Word archive does.
import { StoredZipWriter, memorySink } from '../../web/src/backup/zipWriter';
import { renderHtmlToDocxBytes } from '../../web/src/export/docx/exportDocx';
import { seededRandom } from '../../web/src/testing/seededRandom';

const WORDS = 'alpha beta gamma delta river stone window garden letter market winter summer north south light paper table music'.split(' ');

function sentence(random: () => number, length: number): string {
  return Array.from({ length }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
}

/** `count` prepared note documents of a few kilobytes: headings, styled text, links, lists, a table and a formula. */
export function makeNotes(count = 500): string[] {
  const random = seededRandom(54);
  return Array.from({ length: count }, (_, index) => {
    const paragraphs = Array.from({ length: 6 }, () => `<p>${sentence(random, 12)} <strong>${sentence(random, 2)}</strong> <em>${sentence(random, 3)}</em> <a href="https://example.org/${index}">${sentence(random, 2)}</a>.</p>`).join('');
    const list = `<ul>${Array.from({ length: 5 }, () => `<li>${sentence(random, 5)}</li>`).join('')}</ul><ol start="3"><li>${sentence(random, 4)}<ol><li>${sentence(random, 3)}</li></ol></li></ol>`;
    const rows = Array.from({ length: 4 }, () => `<tr><td>${sentence(random, 2)}</td><td>${Math.floor(random() * 1000)}</td><td>${sentence(random, 3)}</td></tr>`).join('');
    const table = `<table><thead><tr><th>Name</th><th>Value</th><th>Note</th></tr></thead><tbody>${rows}</tbody></table>`;
    const formula = '<p>Sum <span data-latex="\\sum_{i=1}^n i^2 = \\frac{n(n+1)(2n+1)}{6}">∑ i² = n(n+1)(2n+1)/6</span></p>';
    return `<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><title>Note ${index}</title><style>body { font-family: system-ui, sans-serif; line-height: 1.62 } h2 { font-size: 1.258em }</style></head><body><div class="page"><header class="note-head"><h1 class="note-title">Note ${index}</h1></header><article class="content"><h2>${sentence(random, 3)}</h2>${paragraphs}${list}${table}${formula}</article></div></body></html>`;
  });
}

/** Converts every document and packs the zip; answers its size in bytes. */
export async function oursArchive(notes: readonly string[]): Promise<number> {
  const sink = memorySink();
  const zip = new StoredZipWriter(sink);
  for (const [index, html] of notes.entries()) await zip.add(`note-${index}.docx`, await renderHtmlToDocxBytes(html, { title: `Note ${index}` }));
  await zip.finish();
  return sink.bytes().length;
}
