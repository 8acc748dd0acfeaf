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
