// A note of the wanted length mixing the constructs a long note holds: headings, paragraphs with
// marks and note links, task lines with chips, callouts, tables and code.
const BLOCK = [
  '## Section heading',
  '',
  'A paragraph with **bold**, *italic*, a [[Linked note]] and an #inline tag, long enough to wrap over several lines in the editor window.',
  '',
  '- [ ] a task :p[2] :remind[2026-05-06 weekly]',
  '- [x] a done task :done[2026-05-01 10:00]',
  '',
  '> [!tip]+ A callout',
  '> With a body line.',
  '',
  '| a | b |',
  '| --- | --- |',
  '| one | two |',
  '',
  '```js',
  'const value = 42;',
  '```',
  '',
].join('\n');

export function corpus(size: number): string {
  let text = '';
  while (text.length < size) text += `${BLOCK}\n`;
  return text.slice(0, size).replace(/\n[^\n]*$/, '\n');
}

// The same kind of note rich in links, pictures, highlights, formulas, footnotes and loose lists.
const RICH_BLOCK = [
  '## Links and pictures',
  '',
  'A paragraph with a [web link](https://example.com/page "Title"), an autolink <https://example.com/auto>, a [reference link][ref], ==highlighted **words**==, a ||spoiler||, a formula $e^{i\\pi} + 1 = 0$ and a footnote[^note].',
  '',
  'Text before a picture ![diagram *one*](zq:img/diagram "Caption"){width=60 align=center} and after it.',
  '',
  '[![linked picture](zq:img/linked)](https://example.com/target "Go")',
  '',
  '- a loose list item with a [link](https://example.com/a)',
  '',
  '- another with $x^2$ and ==a mark==',
  '  - nested tight',
  '  - items',
  '',
  '$$',
  '\\sum_{i=1}^{n} i',
  '$$',
  '',
  '[report.pdf|1 MB|application/pdf](zq:file/0a0a0a0a-1111-2222-3333-444444444444)',
  '',
].join('\n');

const RICH_DEFINITIONS = '[ref]: https://example.com/ref "Reference"\n\n[^note]: The footnote, referenced from every section.\n';

export function richCorpus(size: number): string {
  let text = '';
  while (text.length < size - RICH_DEFINITIONS.length) text += `${RICH_BLOCK}\n`;
  return `${text.slice(0, size - RICH_DEFINITIONS.length).replace(/\n[^\n]*$/, '\n')}\n${RICH_DEFINITIONS}`;
}
