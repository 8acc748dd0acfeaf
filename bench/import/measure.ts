// The timed work of the import bench, built once: our zip reader listing an archive and our rich
// HTML conversion, beside Turndown converting the same HTML.
import TurndownService from 'turndown';
import { ImportBudget } from '../../web/src/import/importBudget';
import { richHtmlToMarkdown } from '../../web/src/import/richHtml';
import { openZip } from '../../web/src/import/zipReader';

/** Lists an archive on a fresh budget; answers the number of entries. */
export async function listZip(data: Blob): Promise<number> {
  const archive = await openZip(data, new ImportBudget());
  let length = 0;
  for (const entry of archive.entries) length += entry.path.length;
  return length > 0 ? archive.entries.length : 0;
}

const WORDS = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet', 'kilo', 'lima'];

/** About `size` characters of note-app HTML: headings, styled paragraphs, lists, links, code, tables. */
export function noteHtml(size: number): string {
  let state = 7;
  const next = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0);
  const words = (count: number) => Array.from({ length: count }, () => WORDS[next() % WORDS.length]).join(' ');
  const parts: string[] = [];
  let length = 0;
  for (let index = 0; length < size; index += 1) {
    const blocks = [
      `<h2>${words(4)}</h2>`,
      `<p>${words(12)} <strong>${words(2)}</strong> <em>${words(3)}</em> <a href="https://example.com/${index}">${words(2)}</a> ${words(10)}</p>`,
      `<p><span style="color: #e03131">${words(3)}</span> and <mark>${words(2)}</mark> see https://example.org/p/${index}.</p>`,
      `<ul><li>${words(5)}</li><li>${words(4)}<ul><li>${words(3)}</li></ul></li></ul>`,
      `<ol><li>${words(3)}</li><li>${words(3)}</li></ol>`,
      `<blockquote><p>${words(15)}</p></blockquote>`,
      `<pre><code class="language-js">const value${index} = ${index};\nconsole.log(value${index});</code></pre>`,
      `<table><tr><th>${words(1)}</th><th>${words(1)}</th></tr><tr><td>${words(2)}</td><td>${words(2)}</td></tr></table>`,
    ];
    const block = blocks[index % blocks.length]!;
    parts.push(block);
    length += block.length;
  }
  return parts.join('\n');
}

export const convertOurs = (html: string): number => richHtmlToMarkdown(html).markdown.length;

const turndown = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced' });
export const convertTurndown = (html: string): number => turndown.turndown(html).length;
