import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { enexDate, readEvernote } from './enex';
import { md5Hex } from './md5';

const quiet = () => {};
const NOW = new Date('2026-06-01T12:00:00.000Z');
const read = (file: File) => readEvernote(file, quiet, () => NOW);
const file = (data: string | Uint8Array, name: string) => new File([typeof data === 'string' ? data : new Uint8Array(data)], name);
const failure = (run: Promise<unknown>) => run.then(() => 'no failure', (error: Error) => error.message);
const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
const md5 = (bytes: Uint8Array) => createHash('md5').update(bytes).digest('hex');

const enml = (body: string) =>
  `<![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note>${body}</en-note>]]>`;
const note = (parts: { title?: string; body?: string; extra?: string }) =>
  `<note><title>${parts.title ?? ''}</title><content>${enml(parts.body ?? '')}</content>${parts.extra ?? ''}</note>`;
const enex = (...notes: string[]) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">\n<en-export application="Evernote">${notes.join('\n')}</en-export>`;
const resource = (bytes: Uint8Array, mime: string, name?: string) =>
  `<resource><data encoding="base64">\n${base64(bytes).replace(/(.{20})/g, '$1\n')}</data><mime>${mime}</mime>${name ? `<resource-attributes><file-name>${name}</file-name></resource-attributes>` : ''}</resource>`;

describe('md5Hex', () => {
  it('matches the standard digest across block boundaries', () => {
    for (const length of [0, 1, 55, 56, 63, 64, 65, 1000]) {
      const bytes = new Uint8Array(length).map((_, index) => (index * 31 + 7) & 255);
      expect(md5Hex(bytes)).toBe(md5(bytes));
    }
  });
});

describe('enexDate', () => {
  it.each([
    ['20240501T123000Z', '2024-05-01T12:30:00.000Z'],
    ['20240501T123000', '2024-05-01T12:30:00.000Z'],
    ['2024-05-01T08:00:00Z', '2024-05-01T08:00:00.000Z'],
    ['not a date', null],
    ['', null],
  ])('%s', (text, iso) => {
    expect(enexDate(text)?.toISOString() ?? null).toBe(iso);
  });
});

describe('Evernote notes', () => {
  it('reads title, tags, dates, notebook, place, source and the ENML body', async () => {
    const body =
      '<h2>Plan</h2><div>Some <b>bold</b> and <u>under</u> text.</div>' +
      '<div><en-todo checked="true"/>Packed</div><div><en-todo/>Tickets</div>' +
      '<table><tr><td>a</td><td>b|c</td></tr><tr><td>1</td></tr></table>' +
      '<div style="--en-codeblock:true"><div>let a = 1;</div><div>a += 1;</div></div>' +
      '<div style="--en-formulablock:true">E=mc^2</div>' +
      '<div><span style="--en-highlight:yellow">marked</span> and <span style="color: red">red</span></div>' +
      '<div><a href="evernote:///view/1/s1/abc/abc/">Other note</a></div>' +
      '<en-crypt hint="pw">QUJD</en-crypt>' +
      '<div style="--en-task-group:true; --en-id:x">Content not supported</div>' +
      '<div style="display:none">hidden</div>' +
      '<div><span style="font-size: 30px; background-color: #ffff00; font-family: Georgia">plain big</span></div>' +
      '<ol start="0"><li>first</li></ol>' +
      '<div style="text-align: center; padding-left: 4px">Centered</div>';
    const extra =
      '<created>20240501T120000Z</created><updated>20240502T090000Z</updated><tag>Work</tag><tag> #trip </tag>' +
      '<note-attributes><latitude>47.5</latitude><longitude>8.25</longitude><source-url>https://example.com/page</source-url></note-attributes>';
    const parsed = await read(file(enex(note({ title: 'Trip', body, extra })), 'Travel.enex'));
    const [item] = parsed.notes;
    expect(item).toMatchObject({ title: 'Trip', tags: ['Work', 'trip'], createdAt: '2024-05-01T12:00:00.000Z', updatedAt: '2024-05-02T09:00:00.000Z', trackers: { location: { lat: 47.5, lng: 8.25 } } });
    expect(parsed.folders!.map((folder) => folder.name)).toEqual(['Travel']);
    expect(item!.folderId).toBe(parsed.folders![0]!.id);
    const lines = item!.body.split('\n');
    expect(lines).toContain('## Plan');
    expect(item!.body).toContain('Some **bold** and <u>under</u> text.');
    expect(item!.body).toContain('- [x] Packed\n- [ ] Tickets');
    expect(item!.body).toContain('| a | b\\|c |\n| --- | --- |\n| 1 |  |');
    expect(lines).toContain('plain big');
    expect(lines).toContain('1. first');
    expect(lines).toContain('Centered');
    expect(item!.body).toContain('```\nlet a = 1;\na += 1;\n```');
    expect(item!.body).toContain('$$E=mc^2$$');
    expect(item!.body).toContain('==marked==');
    expect(item!.body).toMatch(/<span style="color: [^"]+">red<\/span>/);
    expect(item!.body).toContain('[[Other note]]');
    expect(item!.body).toContain('`[encrypted text - decrypt it in Evernote and re-export]`');
    expect(item!.body).not.toMatch(/hidden|Content not supported/);
    expect(item!.body.endsWith('\n\nSource: <https://example.com/page>')).toBe(true);
    expect(parsed.source).toBe('evernote');
    expect(parsed.transforms).toEqual([
      'Rebuilt 1 folder from your notebooks (1 note filed).',
      'Kept the tags on 1 note.',
      'Converted 1 internal link into a note-link.',
      'Converted 2 checklists into native task lists.',
      'Kept the place of 1 note, on its location chip.',
      'Preserved 1 table, using the first row as the header.',
      'Preserved 1 code block.',
      'Converted 1 formula block into math.',
      'Preserved highlighted text.',
      'Kept the text color on 1 run of text.',
      'Preserved underline formatting.',
      'Kept the source URL on 1 web clip.',
      'Dropped alignment on blocks the editor cannot align, keeping the text.',
    ]);
    expect(parsed.warnings).toEqual([
      '1 task block could not be imported. Evernote\'s .enex export replaces tasks with a "Content not supported" placeholder - the titles, due dates, and completion states are not in the file. Checklists are unaffected and came across as task lists.',
      '1 encrypted text block stayed encrypted. Decrypt it in Evernote and export again to bring the text across.',
    ]);
  });

  it('keys resources by their MD5: identical bytes share one key and one stored file, unreferenced ones are dropped', async () => {
    const picture = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4]);
    const pdf = new TextEncoder().encode('%PDF-1.4 tiny');
    const unused = new Uint8Array([9, 9, 9]);
    const media = (bytes: Uint8Array, mime: string) => `<en-media hash="${md5(bytes)}" type="${mime}"/>`;
    const first = note({ title: 'One', body: `<div>${media(picture, 'image/png')}</div><div>${media(pdf, 'application/pdf')}</div>`, extra: resource(picture, 'image/png') + resource(pdf, 'application/pdf', 'scan.pdf') + resource(unused, 'image/gif') });
    const second = note({ title: 'Two', body: `<div>${media(picture, 'image/png')}</div><div>${media(unused, 'image/gif')}x</div>`, extra: resource(picture, 'image/png', 'again.png') });
    const parsed = await read(file(enex(first, second), 'Media.enex'));
    expect(parsed.notes.map((item) => item.body)).toEqual(['![](evatt:000001)\n\n[scan.pdf](evatt:000002)', '![](evatt:000001)\n\nx']);
    expect([...parsed.blobs!.keys()]).toEqual(['evatt:000001', 'evatt:000002']);
    expect(parsed.blobs!.get('evatt:000001')).toMatchObject({ name: 'attachment.png', mime: 'image/png', data: picture });
    expect(parsed.blobs!.get('evatt:000002')).toMatchObject({ name: 'scan.pdf', file: true, data: pdf });
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Found 1 image to import.', 'Found 1 attachment to import.']));
  });

  it('keeps a voice note as a file link with its transcript quoted below', async () => {
    const audio = new Uint8Array([1, 2, 3, 4, 5]);
    const transcription = JSON.stringify({ segments: [{ text: 'buy milk' }, { text: 'and eggs' }] }).replace(/"/g, '&quot;');
    const body = `<div><en-media hash="${md5(audio)}" type="audio/mp4" style="--en-transcription: '${transcription}'"/></div>`;
    const parsed = await read(file(enex(note({ title: 'Memo', body, extra: resource(audio, 'audio/mp4') })), 'V.enex'));
    expect(parsed.notes[0]!.body).toBe('[attachment.m4a](evatt:000001)\n\n> buy milk and eggs');
    expect(parsed.transforms).toContain('Kept the transcript on 1 voice note.');
  });

  it.each([
    ['no title, open', '', '<reminder-order>1</reminder-order>', '- [ ] Reminder'],
    ['title and time', 'Call', '<reminder-time>20240510T120000Z</reminder-time>', `- [ ] Call (due ${new Date('2024-05-10T12:00:00Z').toLocaleDateString('sv')})`],
    ['done', 'Paid', '<reminder-order>2</reminder-order><reminder-done-time>20240511T080000Z</reminder-done-time>', '- [x] Paid'],
  ])('puts a reminder on top of the note as a task line (%s)', async (_, title, attributes, line) => {
    const parsed = await read(file(enex(note({ title, body: '<div>text</div>', extra: `<note-attributes>${attributes}</note-attributes>` })), 'R.enex'));
    expect(parsed.notes[0]!.body).toBe(`${line}\n\ntext`);
    expect(parsed.transforms).toContain('Turned 1 note reminder into a task at the top of the note.');
  });

  it('counts a note holding a declaration, and a cut-off note, as unreadable while the others import', async () => {
    const hostile = '<note><!ENTITY boom "boom"><title>Bad</title><content>x</content></note>';
    const cut = '<note><title>Cut</title><content>';
    const lowerCase = '<note><!doctype note><title>Bad too</title></note>';
    const parsed = await read(file(enex(note({ title: 'Before', body: 'a' }), hostile, note({ title: 'After', body: 'b' }), lowerCase) + cut, 'Mixed.enex'));
    expect(parsed.notes.map((item) => item.title)).toEqual(['Before', 'After']);
    expect(parsed.warnings).toContain('3 notes could not be read and were skipped. The file may be truncated.');
  });

  it('gives the text of elements nested past 64 levels as one paragraph', async () => {
    const deep = '<div>'.repeat(70) + '<b>deep</b> <i>words</i>' + '</div>'.repeat(70);
    const parsed = await read(file(enex(note({ title: 'Deep', body: deep })), 'D.enex'));
    expect(parsed.notes[0]!.body).toBe('deep words');
  });

  it('reads every notebook of a zip as a top-level folder', async () => {
    const zip = buildZip([
      { name: 'export/Work.enex', data: enex(note({ title: 'W1', body: 'w' })) },
      { name: 'export/Home.enex', data: enex(note({ title: 'H1', body: 'h' }), note({ title: 'H2', body: 'h' })) },
      { name: 'export/.hidden.enex', data: enex(note({ title: 'No', body: 'n' })) },
    ]);
    const parsed = await read(file(zip, 'notebooks.zip'));
    expect(parsed.notes.map((item) => `${item.folderPath!.join('/')}:${item.title}`)).toEqual(['Work:W1', 'Home:H1', 'Home:H2']);
    expect(parsed.transforms[0]).toBe('Rebuilt 2 folders from your notebooks (3 notes filed).');
  });

  it.each([
    ['another file', () => file('hello', 'notes.txt'), 'Unrecognized file. Export from Evernote as ENEX (.enex), or zip several .enex files together.'],
    ['a web page export', () => file(buildZip([{ name: 'Notes/index.html', data: '<html></html>' }]), 'web.zip'), 'This zip holds Evernote\'s web page export, which cannot carry attachments properly. Re-export from Evernote and pick "ENEX format (.enex)".'],
    ['a zip without notebooks', () => file(buildZip([{ name: 'readme.txt', data: 'x' }]), 'other.zip'), 'No .enex files found in this zip. Export from Evernote and pick "ENEX format (.enex)".'],
    ['an export without notes', () => file(enex(), 'Empty.enex'), 'No notes found in this export. Make sure you exported from Evernote as "ENEX format (.enex)".'],
    ['only unreadable notes', () => file(enex('<note><title>x</title></content></note>'), 'Bad.enex'), 'No notes found in this export. Make sure you exported from Evernote as "ENEX format (.enex)".'],
  ])('fails on %s', async (_, make, message) => {
    expect(await failure(read(make()))).toBe(message);
  });
});
