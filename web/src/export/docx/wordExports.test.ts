import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it, vi } from 'vitest';
import type { SaveResult } from '../../backup/saveFile';
import { item } from '../../notesView/testItems';
import { ARCHIVE_ITEMS, GONE, SINGLE_ITEM, wordDeps as deps } from './docxTesting';
import { exportAllDocxZip, exportSingleDocx } from './wordExports';

describe('Word archive', () => {
  it('packs one document per item with unique names, leaves drawings and templates out and lists missing pictures', async () => {
    const run = deps();
    const outcome = await exportAllDocxZip(ARCHIVE_ITEMS, run, { prefix: 'tessellarium-selection' });
    expect(outcome).toEqual({ missing: [{ id: GONE, kind: 'image', reason: 'notFound' }], savedPath: '/home/u/out' });
    expect(run.saved.map((file) => file.name)).toEqual(['tessellarium-selection-2026-05-01-docx.zip']);
    const entries = unzipSync(run.saved[0]!.bytes);
    expect(Object.keys(entries)).toEqual(['trip.docx', 'trip-2.docx']);
    const first = strFromU8(unzipSync(entries['trip.docx']!)['word/document.xml']!);
    expect(first).toContain('<w:drawing>');
    expect(first).toContain('>Trip</w:t>');
    const second = strFromU8(unzipSync(entries['trip-2.docx']!)['word/document.xml']!);
    expect(second).not.toContain('<w:drawing>');
  });

  it('ends without saving when aborted', async () => {
    const run = deps();
    const controller = new AbortController();
    controller.abort();
    const outcome = await exportAllDocxZip(ARCHIVE_ITEMS, run, { signal: controller.signal });
    expect(outcome.cancelled).toBe(true);
    expect(run.saved).toEqual([]);
  });
});

describe('single Word document', () => {
  it.each([
    [{ ok: true, path: '/x/meeting-notes.docx' } as SaveResult, { missing: [], savedPath: '/x/meeting-notes.docx' }],
    [{ ok: false, reason: 'cancelled' } as SaveResult, { missing: [], cancelled: true }],
    [{ ok: false, reason: 'failed', error: 'disk full' } as SaveResult, { missing: [], failed: { ok: false, reason: 'failed', error: 'disk full' } }],
  ])('saves slug.docx and passes the save result on (%o)', async (result, expected) => {
    const run = deps(result);
    const save = vi.spyOn(run.env, 'saveBlob');
    expect(await exportSingleDocx(SINGLE_ITEM, run)).toEqual(expected);
    expect(save.mock.calls[0]![1]).toBe('meeting-notes.docx');
    expect(save.mock.calls[0]![2].mime).toBe('application/vnd.openxmlformats-officedocument.wordprocessingml.document');
  });

  it('turns the note\'s rendered formula into a Word equation', async () => {
    const run = deps();
    await exportSingleDocx(SINGLE_ITEM, run);
    const xml = strFromU8(unzipSync(run.saved[0]!.bytes)['word/document.xml']!);
    expect(xml).toMatch(/Share <\/w:t><\/w:r><m:oMath><m:f><m:num><m:r><m:t>a<\/m:t><\/m:r><\/m:num><m:den><m:r><m:t>b<\/m:t><\/m:r><\/m:den><\/m:f><\/m:oMath><w:r>(?:<w:rPr>(?:(?!<\/w:rPr>).)*<\/w:rPr>)?<w:t xml:space="preserve"> each/);
  });
});

describe('Word documents of every kind of item', () => {
  // The text of each paragraph and table cell, in order, so a table row reads "label|value".
  const wordText = (xml: string): string[] =>
    [...xml.matchAll(/<w:(p|tc)\b[^>]*>(.*?)<\/w:\1>/gs)].map((part) => [...part[2]!.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)].map((t) => t[1]).join('')).filter(Boolean);

  it.each([
    {
      kind: 'a login: its field table and notes',
      entry: item({ type: 'login', title: 'Bank', body: JSON.stringify({ username: 'ada', password: 'p<w>d', notes: 'Ask the **branch**' }) }),
      text: ['Bank', 'username', 'ada', 'password', 'p&lt;w&gt;d', 'Notes', 'Ask the branch'],
    },
    {
      kind: 'a contact: its role line and sheet',
      entry: item({ type: 'contact', title: 'Ada Lovelace', body: JSON.stringify({ first: 'Ada', last: 'Lovelace', org: 'Engines', phones: [{ label: 'mobile', value: '+44 1' }] }) }),
      text: ['Ada Lovelace', 'Engines', 'contact.phone', 'mobile', '+44 1'],
    },
    {
      kind: 'a bookmark: its address and notes',
      entry: item({ type: 'link', title: 'Docs', body: JSON.stringify({ url: 'https://example.org/docs', notes: 'Read *first*' }) }),
      text: ['Docs', 'https://example.org/docs', 'Read first'],
    },
  ])('writes $kind', async ({ entry, text }) => {
    const run = deps();
    await exportSingleDocx(entry, run);
    const shown = wordText(strFromU8(unzipSync(run.saved[0]!.bytes)['word/document.xml']!));
    // Each expected text appears, in this order.
    let at = 0;
    for (const wanted of text) {
      const found = shown.findIndex((line, index) => index >= at && line.includes(wanted));
      expect(found, `${wanted} in ${JSON.stringify(shown)}`).toBeGreaterThanOrEqual(0);
      at = found;
    }
    // The stored JSON never reaches the page.
    expect(shown.join('\n')).not.toContain('{&quot;');
  });

  it('gives a tinted item its page colour and an archive its calendar file', async () => {
    const run = deps();
    const dated = item({ title: 'Dentist', type: 'event', tags: ['tinted'], trackers: { journalDate: '2026-03-05', time: '09:00', timeEnd: '09:30' } });
    await exportAllDocxZip([dated], run);
    const entries = unzipSync(run.saved[0]!.bytes);
    expect(Object.keys(entries)).toEqual(['dentist.docx', 'calendar.ics']);
    expect(strFromU8(unzipSync(entries['dentist.docx']!)['word/document.xml']!)).toContain('<w:background w:color="FEF6D5"/>');
    expect(strFromU8(entries['calendar.ics']!)).toContain('SUMMARY:Dentist');
  });
});
