// A deterministic mixed corpus of note bodies: the constructs notes are made of, in rough proportion.

const BLOCKS = [
  (n: number) => `## Section ${n} with #planning\n`,
  (n: number) => `A paragraph about item ${n} with **bold**, *emphasis*, \`code ${n}\`, a [link](https://example.com/${n}) and a note link [[Project ${n % 7}#Goals|goals]]. It goes on for a while so that the inline pass has real text to chew through, ==highlighted== and ~~struck~~ with a #tag-${n % 13}.\nA second line of the same paragraph, ending here.\n`,
  (n: number) => `- first point ${n}\n- second point with *emphasis*\n  - nested point\n- third point\n`,
  (n: number) => `- [ ] call the office :p[${(n % 3) + 1}] :remind[2025-0${(n % 9) + 1}-1${n % 9} 09:30 weekly]\n- [x] send the report :done[2025-01-0${(n % 9) + 1} 10:00]\n`,
  (n: number) => `| Item | Price | Qty |\n| --- | ---: | ---: |\n| apples | $1.50 | ${n % 10} |\n| pears | $2.25 | 3 |\n| Total | =SUM(B2:B3) | =SUM(C2:C3) |\n`,
  (n: number) => `\`\`\`ts\nfunction item${n}(value: number): number {\n  return value * ${n};\n}\n\`\`\`\n`,
  (n: number) => `> [!tip] Remember ${n}\n> Keep the **important** parts short.\n> - a point inside\n`,
  (n: number) => `> A plain quote ${n} with a [link](https://example.org).\n`,
  (n: number) => `Text with a footnote reference[^f${n}] and more words after it.\n\n[^f${n}]: The footnote ${n} text.\n`,
  (n: number) => `<div style="color: red; position: fixed">Raw block ${n} <b>bold</b> <a href="https://example.com">link</a></div>\n`,
  (n: number) => `1. first step ${n}\n2. second step\n3. third step\n`,
  (n: number) => `---\n`,
];

const RAW_HTML_BLOCK = 9;
// The same block written in Markdown, for the run that shows what the raw-HTML cleaning costs.
const MARKDOWN_INSTEAD = (n: number) => `Raw block ${n} **bold** [link](https://example.com)\n`;
// The same content as a raw figure with a picture in two sizes: source sets are cleaned in a DOM.
const NOT_PLAIN_INSTEAD = (n: number) => `<figure style="color: red; position: fixed"><img src="https://example.com/${n}.png" srcset="https://example.com/${n}@2x.png 2x" alt="x"><figcaption>Raw block ${n} <b>bold</b> <a href="https://example.com">link</a></figcaption></figure>\n`;

/** How the corpus writes its raw HTML blocks: as plain HTML, as HTML that needs the full cleaning, or in Markdown. */
export type RawHtmlForm = 'plain' | 'not plain' | 'markdown';

export function mixedCorpus(length = 100_000, rawHtml: RawHtmlForm = 'plain'): string {
  const parts: string[] = [];
  let size = 0;
  const instead = rawHtml === 'markdown' ? MARKDOWN_INSTEAD : rawHtml === 'not plain' ? NOT_PLAIN_INSTEAD : null;
  for (let n = 0; size < length; n += 1) {
    const block = instead && n % BLOCKS.length === RAW_HTML_BLOCK ? instead(n) : BLOCKS[n % BLOCKS.length]!(n);
    parts.push(block);
    size += block.length + 1;
  }
  return parts.join('\n').slice(0, length);
}
