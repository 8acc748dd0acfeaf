// The app's own Word export read back by the document import: what a note says in Word must come home.
import { describe, expect, it } from 'vitest';
import { HIGHLIGHT_COLORS, TEXT_COLORS } from '../../../editor/colorPalette';
import { PICTURE, wordDeps } from '../../../export/docx/docxTesting';
import { noteWordBytes } from '../../../export/docx/wordExports';
import { item } from '../../../notesView/testItems';
import { readDocuments } from './documents';

const BODY = [
  '# Trip plan',
  '## Days',
  'A **bold** start, *slanted* words, ~~struck~~ text and <u>underlined</u> bits.',
  `Some <span style="color: ${TEXT_COLORS.red}">red words</span>, a ==plain highlight== and a <mark style="background-color: ${HIGHLIGHT_COLORS.blue}">blue one</mark>.`,
  '- Tent\n  - Pegs\n- Stove',
  '1. Pack\n2. Walk',
  '| Day | Camp |\n| --- | --- |\n| 1 | Lake |',
  `![map](zq:img/${PICTURE})`,
].join('\n\n');

describe('Word export read back', () => {
  it('keeps headings, lists, tables, marks, colours, highlights and pictures', async () => {
    const bytes = await noteWordBytes(item({ title: 'Trip plan', body: BODY }), wordDeps(), []);
    const parsed = await readDocuments(new File([new Uint8Array(bytes)], 'Trip plan.docx'), () => {});
    const body = parsed.notes[0]!.body;
    for (const part of [
      '## Days', '**bold**', '*slanted*', '~~struck~~', '<u>underlined</u>',
      `<span style="color: ${TEXT_COLORS.red}">red words</span>`, '==plain highlight==', `<mark style="background-color: ${HIGHLIGHT_COLORS.blue}">blue one</mark>`,
      '- Tent\n  - Pegs\n- Stove', '1. Pack\n2. Walk', '![](docimg:000001)',
    ]) expect(body).toContain(part);
    expect(body).toMatch(/^# Trip plan$/m);
    expect(body).toMatch(/^\| (\*\*)?Day(\*\*)? \| (\*\*)?Camp(\*\*)? \|\n\| --- \| --- \|\n\| 1 \| Lake \|$/m);
    expect(body).not.toContain('#868e96');
    expect(parsed.blobs?.size).toBe(1);
  });
});
