import { describe, expect, it } from 'vitest';
import { tests } from 'commonmark-spec';
import { cleanPlaceholders, detectionSample, fromHtml, fromPlain, join, segment } from './translationUnits';

/** Translates every unit's HTML form with `change` and rebuilds the note (unit source on refusal). */
const roundTrip = (markdown: string, change: (html: string) => string = (html) => html) => {
  const note = segment(markdown);
  return join(note, note.units.map((unit) => fromHtml(unit, change(unit.html)) ?? unit.source));
};
const upper = (html: string) => html.replace(/(<[^>]*>)|(⟦\d+⟧)|([^<⟦]+)/g, (whole, tag, mark) => (tag || mark ? whole : whole.toUpperCase()));

describe('cutting a note into units', () => {
  it.each([
    ['a fenced code block', 'Intro\n\n```js\nconst words = "stay";\n```\n'],
    ['a display-math block', '$$\nx = words\n$$'],
    ['an indented code block after a blank line', 'Intro\n\n    code words here\n    more words'],
    ['an HTML block', '<div>\nsome words\n</div>'],
    ['a table delimiter row', '| a | b |\n|---|:-:|'],
    ['a line that is only an image', '![a picture](pic.png)'],
    ['a line that is only a link to a local file', '[the file](notes/file.pdf)'],
  ])('keeps %s byte for byte', (_name, markdown) => {
    const rebuilt = roundTrip(markdown, upper);
    const kept = markdown.split('\n').filter((line) => !/^(Intro|\| a \| b \|)$/.test(line));
    for (const line of kept) expect(rebuilt.split('\n')).toContain(line);
  });

  it('sends a sentence with one web link and one code span as one unit, and rebuilds both unchanged', () => {
    const note = segment('Read [the guide](https://example.org/a?b=1) and run `npm test` today.');
    expect(note.units).toHaveLength(1);
    const [unit] = note.units;
    expect(unit?.html).toBe('Read <a href="#L0">the guide</a> and run ⟦0⟧ today.');
    expect(roundTrip('Read [the guide](https://example.org/a?b=1) and run `npm test` today.', upper)).toBe('READ [THE GUIDE](https://example.org/a?b=1) AND RUN `npm test` TODAY.');
  });

  it('sends two links as placeholders, their text untranslated', () => {
    const markdown = 'See [one](https://a.example) and [two](https://b.example).';
    expect(segment(markdown).units[0]?.html).toBe('See ⟦0⟧ and ⟦1⟧.');
    expect(roundTrip(markdown, upper)).toBe('SEE [one](https://a.example) AND [two](https://b.example).');
  });

  it('keeps struck-through words and their markers while the rest is translated', () => {
    expect(roundTrip('Keep ~~old words~~ here', upper)).toBe('KEEP ~~old words~~ HERE');
  });

  it.each([
    ['an open task item', '- [ ] buy milk', '- [ ] BUY MILK'],
    ['a heading with a closing run', '## Plans for today ##', '## PLANS FOR TODAY ##'],
    ['a quoted callout', '> [!note] Mind the step', '> [!note] MIND THE STEP'],
    ['a table row', '| cats | dogs `a|b` |', '| CATS | DOGS `a|b` |'],
    ['emphasis and highlight', 'a **bold** and *soft* and ==bright== word', 'A **BOLD** AND *SOFT* AND ==BRIGHT== WORD'],
    ['a hard break', 'line end\\', 'LINE END\\'],
    ['a reference link', 'See [docs][ref] now\n\n[ref]: https://x.example', 'SEE [docs][ref] NOW\n\n[ref]: https://x.example'],
    ['a one-line paragraph element', '<p>Hello there</p>', '<p>HELLO THERE</p>'],
  ])('translates only the text of %s', (_name, markdown, expected) => {
    expect(roundTrip(markdown, upper)).toBe(expected);
  });

  it('cuts a long paragraph at sentence ends and rejoins the pieces with their spaces', () => {
    const sentence = 'This sentence has some words in it to fill the line. ';
    const markdown = sentence.repeat(12).trim();
    const note = segment(markdown);
    expect(note.units.length).toBeGreaterThan(2);
    for (const unit of note.units) expect(unit.plain.length).toBeLessThanOrEqual(250);
    for (const unit of note.units) expect(unit.plain.endsWith('.')).toBe(true);
    expect(roundTrip(markdown)).toBe(markdown);
  });

  it('finds nothing to translate in a note that is only code and a delimiter row', () => {
    const note = segment('```\ncode words\n```\n|---|---|');
    expect(note.units).toEqual([]);
    expect(detectionSample(note)).toBe('');
  });

  it('takes a detection sample of plain text, placeholders as spaces, cut to the limit', () => {
    const note = segment('Hello `x` world\n\nSecond line');
    expect(detectionSample(note)).toBe('Hello   world\nSecond line\n');
    expect(detectionSample(segment('word '.repeat(1000)), 2000)).toHaveLength(2000);
  });
});

describe('rebuilding from the translator', () => {
  const unit = segment('Run `a` and `b` in [the shell](https://s.example) now').units[0]!;

  it.each([
    ['drops a placeholder', (html: string) => html.replace('⟦1⟧', '')],
    ['repeats a placeholder', (html: string) => html.replace('⟦0⟧', '⟦0⟧ ⟦0⟧')],
    ['leaves a tag open', (html: string) => html.replace('</a>', '')],
    ['points a link elsewhere', (html: string) => html.replace('#L0', '#L7')],
    ['drops the link text', (html: string) => html.replace(/<a[^>]*>.*<\/a>/, '<a href="#L0"> </a>')],
  ])('refuses an HTML answer that %s', (_name, change) => {
    expect(fromHtml(unit, change(unit.html))).toBeNull();
  });

  it('rebuilds a plain answer, placing each part once and appending lost ones after a space', () => {
    expect(unit.plain).toBe('Run ⟦0⟧ and ⟦1⟧ in ⟦2⟧ now');
    expect(fromPlain(unit, 'Lance ⟦1⟧ ⟦1⟧ et ⟦9⟧ maintenant')).toBe('Lance `b`  et  maintenant `a` [the shell](https://s.example)');
  });

  it.each([
    ['⟦ 3 ⟧ kept', '⟦3⟧ kept'],
    ['a ⟦12 b', 'a  b'],
    ['x \uFFFD\uFFFD4⟧ y', 'x  y'],
    ['lone 7⟧ end', 'lone  end'],
  ])('cleans broken placeholders in %j', (input, expected) => {
    expect(cleanPlaceholders(input)).toBe(expected);
  });
});

describe('over the CommonMark 0.31.2 examples', () => {
  const notes = tests.map((example) => ({ number: example.number, markdown: example.markdown, note: segment(example.markdown) }));
  const withParts = notes.flatMap(({ number, note }) => note.units.map((unit) => ({ number, unit }))).filter(({ unit }) => unit.parts.length > 0);

  it('joins the units\' sources back into each example byte for byte, line breaks as LF', () => {
    const differing = notes.filter(({ markdown, note }) => join(note, note.units.map((unit) => unit.source)) !== markdown.replace(/\r\n?/g, '\n'));
    expect(differing.map(({ number }) => number)).toEqual([]);
  });

  it('keeps every protected part, code span and link destination when the HTML forms, and separately the plain forms, come back unchanged', () => {
    expect(withParts.length).toBeGreaterThan(50);
    const lost = (rebuilt: string | null, parts: readonly string[]) => rebuilt === null || parts.some((part) => !rebuilt.includes(part));
    expect(withParts.filter(({ unit }) => lost(fromHtml(unit, unit.html), unit.parts)).map(({ number }) => number)).toEqual([]);
    expect(withParts.filter(({ unit }) => lost(fromPlain(unit, unit.plain), unit.parts)).map(({ number }) => number)).toEqual([]);
  });

  // A translation may move the protected parts about, as word order changes between languages; it
  // may not lose or double one.
  it('refuses a translator\'s HTML that drops or repeats a placeholder, takes one that reorders them, and the plain pass loses no part', () => {
    const scripted: [string, (text: string) => string][] = [
      ['drops', (text) => text.replace('⟦0⟧', '')],
      ['repeats', (text) => text.replace('⟦0⟧', '⟦0⟧⟦0⟧')],
      ['reorders', (text) => text.replace('⟦0⟧', '\u0000').replace('⟦1⟧', '⟦0⟧').replace('\u0000', '⟦1⟧')],
    ];
    const wrong: string[] = [];
    const lostParts: string[] = [];
    for (const { number, unit } of withParts) {
      for (const [name, change] of scripted) {
        // Reordering needs two placeholders; with one it would name a number the unit does not have.
        if (name === 'reorders' && unit.html.split('⟦').length < 3) continue;
        const html = change(unit.html);
        if (html === unit.html) continue;
        const rebuilt = fromHtml(unit, html);
        if (name === 'reorders' ? rebuilt === null || unit.parts.some((part) => !rebuilt.includes(part)) : rebuilt !== null) wrong.push(`${number} ${name}`);
        const plain = fromPlain(unit, change(unit.plain));
        if (unit.parts.some((part) => !plain.includes(part))) lostParts.push(`${number} ${name}`);
      }
    }
    expect(wrong).toEqual([]);
    expect(lostParts).toEqual([]);
  });
});
