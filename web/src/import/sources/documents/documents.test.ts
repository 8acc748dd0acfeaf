import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import i18n, { ensureLocaleLoaded } from '../../../i18n';
import { HIGHLIGHT_COLORS, TEXT_COLORS } from '../../../editor/colorPalette';
import { buildZip, type FixtureEntry } from '../../zipTesting';
import { readDocuments } from './documents';

// The refusals as the English import-log texts state them.
const LEGACY_DOC = 'Legacy .doc files are not supported. Open the file in Word, Google Docs, or LibreOffice and save it as .docx or .odt.';
const PROTECTED_DOC = 'This document is password-protected and cannot be read. Remove the password or export it as an unencrypted .docx or .odt.';
const NOT_A_DOCUMENT = 'Could not read that file as a document. Drop a .docx, .odt, or a .zip of documents.';
const DOCUMENT_DAMAGED = 'This document file appears to be damaged or unreadable.';
const NO_DOCUMENT = 'No document content was found in that file.';

const fixtureBytes = (name: string) => new Uint8Array(readFileSync(resolve(process.cwd(), 'tests/fixtures/office', name)));
const fixture = (name: string) => new File([fixtureBytes(name)], name);
const noProgress = () => {};

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"';

interface DocxParts {
  body: string;
  styles?: string;
  numbering?: string;
  rels?: string;
  extra?: FixtureEntry[];
}

function docx({ body, styles, numbering, rels, extra = [] }: DocxParts): Uint8Array {
  const entries: FixtureEntry[] = [
    { name: '[Content_Types].xml', data: '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' },
    { name: 'word/document.xml', data: `<?xml version="1.0"?><w:document ${W}><w:body>${body}</w:body></w:document>`, deflate: true },
  ];
  if (styles) entries.push({ name: 'word/styles.xml', data: `<w:styles ${W}>${styles}</w:styles>` });
  if (numbering) entries.push({ name: 'word/numbering.xml', data: `<w:numbering ${W}>${numbering}</w:numbering>` });
  if (rels) entries.push({ name: 'word/_rels/document.xml.rels', data: `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>` });
  return buildZip([...entries, ...extra]);
}

const file = (bytes: Uint8Array, name: string) => new File([new Uint8Array(bytes)], name, { lastModified: Date.UTC(2023, 0, 2) });
const bodyOf = async (parts: DocxParts) => (await readDocuments(file(docx(parts), 'Doc.docx'), noProgress)).notes[0]!.body;
const p = (text: string, properties = '', runProperties = '') => `<w:p><w:pPr>${properties}</w:pPr><w:r><w:rPr>${runProperties}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const style = (id: string, name: string, inner = '') => `<w:style w:type="paragraph" w:styleId="${id}"><w:name w:val="${name}"/>${inner}</w:style>`;

describe('document gates', () => {
  it.each([
    ['legacy .doc by name', new Uint8Array([0x50, 0x4b, 3, 4]), 'Old.doc', LEGACY_DOC],
    ['compound-file signature', fixtureBytes('protected.docx'), 'Secret.docx', PROTECTED_DOC],
    ['no zip signature', new TextEncoder().encode('just some text'), 'Notes.docx', NOT_A_DOCUMENT],
    ['"PK" without a record signature', new TextEncoder().encode('PK\u0001\u0002'), 'Notes.odt', NOT_A_DOCUMENT],
    ['a .docx without word/document.xml', fixtureBytes('missing-part.docx'), 'Missing.docx', DOCUMENT_DAMAGED],
    ['a main part declaring nested entities', fixtureBytes('doctype.docx'), 'Doctype.docx', DOCUMENT_DAMAGED],
    ['a main part that is not well-formed', docx({ body: '<w:p><w:r><w:t>open' }), 'Broken.docx', DOCUMENT_DAMAGED],
    ['a zip with nothing to read', buildZip([{ name: 'readme.txt', data: 'hi' }]), 'Stuff.zip', NO_DOCUMENT],
  ])('%s is refused with its own text', async (_case, bytes, name, message) => {
    await expect(readDocuments(file(new Uint8Array(bytes), name), noProgress)).rejects.toThrow(message);
  });

  it('speaks the chosen language in its refusals and its log', async () => {
    await ensureLocaleLoaded('de');
    await i18n.changeLanguage('de');
    try {
      await expect(readDocuments(file(new Uint8Array([1]), 'Alt.doc'), noProgress)).rejects.toThrow(/^Alte \.doc-Dateien werden nicht unterstützt/);
      const zip = buildZip([{ name: 'a/Old.doc', data: 'x' }, { name: 'a/New.docx', data: docx({ body: p('Hallo') }) }]);
      expect((await readDocuments(file(zip, 'a.zip'), noProgress)).warnings).toEqual(['1 alte .doc-Datei übersprungen. Speichere sie als .docx oder .odt, um sie zu importieren.']);
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('refuses an OpenDocument file whose manifest marks it encrypted', async () => {
    const odt = buildZip([
      { name: 'mimetype', data: 'application/vnd.oasis.opendocument.text' },
      { name: 'META-INF/manifest.xml', data: '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="content.xml"><manifest:encryption-data/></manifest:file-entry></manifest:manifest>' },
      { name: 'content.xml', data: 'binary noise' },
    ]);
    await expect(readDocuments(file(odt, 'Locked.odt'), noProgress)).rejects.toThrow(PROTECTED_DOC);
  });
});

describe('Word documents', () => {
  it.each([
    ['style id Heading2', style('Heading2', 'heading 2'), 'Heading2', '## Text'],
    ['Title by name', style('T', 'Title'), 'T', '# Text'],
    ['Subtitle by id', style('Subtitle', 'Untertitel'), 'Subtitle', '## Text'],
    ['German name', style('U3', 'Überschrift 3'), 'U3', '### Text'],
    ['French name in another case', style('x', 'TITRE 4'), 'x', '#### Text'],
    ['outline level through basedOn', style('Base', 'Base', '<w:pPr><w:outlineLvl w:val="2"/></w:pPr>') + style('Mine', 'Mine', '<w:basedOn w:val="Base"/>'), 'Mine', '### Text'],
    ['a heading name inherited', style('Heading1', 'heading 1') + style('Chapter', 'Chapter', '<w:basedOn w:val="Heading1"/>'), 'Chapter', '# Text'],
    ['a body style', style('Body', 'Body Text'), 'Body', 'Text'],
    ['quote style', style('Q', 'Intense Quote'), 'Q', '> Text'],
  ])('%s', async (_case, styles, id, expected) => {
    expect(await bodyOf({ styles, body: p('Text', `<w:pStyle w:val="${id}"/>`) })).toBe(expected);
  });

  it('stops following basedOn after ten steps, so a loop or a long chain ends', async () => {
    const chain = Array.from({ length: 12 }, (_unused, index) => style(`S${index}`, `S${index}`, `<w:basedOn w:val="S${index + 1}"/>`)).join('');
    const styles = `${chain}${style('S12', 'heading 1')}${style('L1', 'L1', '<w:basedOn w:val="L2"/>')}${style('L2', 'L2', '<w:basedOn w:val="L1"/>')}`;
    expect(await bodyOf({ styles, body: p('Far', '<w:pStyle w:val="S0"/>') + p('Loop', '<w:pStyle w:val="L1"/>') })).toBe('Far\n\nLoop');
  });

  it('writes bullet, ordered, checkbox and nested list items, counting per list and level', async () => {
    const abstract = (id: number, format: string, text: string) =>
      `<w:abstractNum w:abstractNumId="${id}"><w:lvl w:ilvl="0"><w:numFmt w:val="${format}"/><w:lvlText w:val="${text}"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl></w:abstractNum>`;
    const numbering = `${abstract(0, 'bullet', '•')}${abstract(1, 'lowerRoman', '%1.')}${abstract(2, 'bullet', '☐')}<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="3"><w:abstractNumId w:val="2"/></w:num>`;
    const item = (text: string, numId: number, level = 0) => p(text, `<w:numPr><w:ilvl w:val="${level}"/><w:numId w:val="${numId}"/></w:numPr>`);
    const body = [item('Tent', 1), item('Pegs', 1, 1), item('Pack', 2), item('Nested', 2, 1), item('Walk', 2), item('Buy map', 3), p('After')].join('');
    expect(await bodyOf({ numbering, body })).toBe('- Tent\n  - Pegs\n1. Pack\n  - Nested\n2. Walk\n- [ ] Buy map\n\nAfter');
  });

  it('reads check-box content controls as task items with their state', async () => {
    const box = (checked: boolean, text: string) =>
      `<w:p><w:sdt><w:sdtPr><w14:checkbox><w14:checked w14:val="${checked ? 1 : 0}"/></w14:checkbox></w:sdtPr><w:sdtContent><w:r><w:t>${checked ? '☒' : '☐'}</w:t></w:r></w:sdtContent></w:sdt><w:r><w:t xml:space="preserve"> ${text}</w:t></w:r></w:p>`;
    const parsed = await readDocuments(file(docx({ body: box(true, 'Done') + box(false, 'Open') }), 'Tasks.docx'), noProgress);
    expect(parsed.notes[0]!.body).toBe('- [x] Done\n- [ ] Open');
    expect(parsed.transforms).toContain('Converted 1 checklist into a native task list.');
  });

  it.each([
    ['bold', '<w:b/>', '**word**'],
    ['bold switched off', '<w:b w:val="0"/>', 'word'],
    ['italic', '<w:i/>', '*word*'],
    ['double strike', '<w:dstrike/>', '~~word~~'],
    ['underline', '<w:u w:val="wave"/>', '<u>word</u>'],
    ['underline none', '<w:u w:val="none"/>', 'word'],
    ['superscript', '<w:vertAlign w:val="superscript"/>', '<sup>word</sup>'],
    ['subscript', '<w:vertAlign w:val="subscript"/>', '<sub>word</sub>'],
    ['code font', '<w:rFonts w:ascii="Consolas" w:hAnsi="Consolas"/>', '`word`'],
    ['any mono font', '<w:rFonts w:ascii="JetBrains Mono"/>', '`word`'],
    ['palette colour', '<w:color w:val="E03131"/>', `<span style="color: ${TEXT_COLORS.red}">word</span>`],
    ['black text carries nothing', '<w:color w:val="000000"/>', 'word'],
    ['yellow highlight', '<w:highlight w:val="yellow"/>', '==word=='],
    ['named highlight with a value', '<w:highlight w:val="red"/>', `<mark style="background-color: ${HIGHLIGHT_COLORS.red}">word</mark>`],
    ['shading when no highlight', '<w:shd w:val="clear" w:fill="40C057"/>', `<mark style="background-color: ${HIGHLIGHT_COLORS.green}">word</mark>`],
  ])('run mark: %s', async (_case, runProperties, expected) => {
    expect(await bodyOf({ body: p(' word ', '', runProperties) })).toBe(expected);
  });

  it('adds a character style\'s marks and keeps marks inside the outer spaces of a run', async () => {
    const styles = '<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>';
    const body = '<w:p><w:r><w:t xml:space="preserve">a </w:t></w:r><w:r><w:rPr><w:rStyle w:val="Strong"/><w:i/></w:rPr><w:t xml:space="preserve">strong </w:t></w:r><w:r><w:rPr><w:rStyle w:val="Strong"/><w:i/></w:rPr><w:t>pair</w:t></w:r><w:r><w:tab/><w:t>end</w:t><w:br/><w:t>next</w:t></w:r></w:p>';
    expect(await bodyOf({ styles, body })).toBe('a ***strong pair*** end\nnext');
  });

  it.each([
    ['a list item continues under its marker', '<w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr>', '  - one\n    two'],
    ['a quote continues as a quote', '<w:pStyle w:val="Q"/>', '> one\n> two'],
    ['a heading stays on one line', '<w:pStyle w:val="Heading1"/>', '# one two'],
    ['an aligned paragraph breaks in HTML', '<w:jc w:val="right"/>', '<p style="text-align: right">one<br>two</p>'],
  ])('line break: %s', async (_case, properties, expected) => {
    const numbering = '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>';
    const styles = style('Q', 'Quote') + style('Heading1', 'heading 1');
    const body = `<w:p><w:pPr>${properties}</w:pPr><w:r><w:t>one</w:t><w:br/><w:t>two</w:t></w:r></w:p>`;
    expect(await bodyOf({ styles, numbering, body })).toBe(expected);
  });

  it('keeps web, mail and phone links only and encodes what would end the address', async () => {
    const rels = [
      ['r1', 'https://example.org/a b(1)'], ['r2', 'mailto:me@example.org'], ['r3', 'tel:+123'], ['r4', 'javascript:alert(1)'], ['r5', 'file:///etc/passwd'], ['r6', 'https://example.org/empty'],
    ].map(([id, target]) => `<Relationship Id="${id}" Type="hyperlink" Target="${target}" TargetMode="External"/>`).join('');
    const link = (id: string, text: string) => `<w:hyperlink r:id="${id}"><w:r><w:t>${text}</w:t></w:r></w:hyperlink>`;
    const body = `<w:p>${link('r1', 'site')} ${link('r2', 'mail')}${link('r3', 'call')}${link('r4', 'trap')}${link('r5', 'file')}<w:hyperlink r:id="r6"/></w:p><w:p>${link('r6', ' ')}</w:p>`;
    expect(await bodyOf({ rels, body })).toBe('[site](https://example.org/a%20b(1%29)[mail](mailto:me@example.org)[call](tel:+123)trapfile\n\n<https://example.org/empty>');
  });

  describe('field-code hyperlinks', () => {
    const run = (inner: string, props = '') => `<w:r><w:rPr>${props}</w:rPr>${inner}</w:r>`;
    const char = (type: string) => run(`<w:fldChar w:fldCharType="${type}"/>`);
    const instr = (text: string) => run(`<w:instrText xml:space="preserve">${text}</w:instrText>`);
    const shown = (text: string) => run(`<w:t xml:space="preserve">${text}</w:t>`, '<w:color w:val="0563C1"/><w:u w:val="single"/>');
    const complex = (instruction: string, text: string) => char('begin') + instr(instruction) + char('separate') + shown(text) + char('end');
    const simple = (instruction: string, text: string) => `<w:fldSimple w:instr="${instruction.replace(/"/g, '&quot;')}">${shown(text)}</w:fldSimple>`;

    it.each([
      ['a complex field', complex(' HYPERLINK "https://example.org/a b" ', 'site'), '[site](https://example.org/a%20b)'],
      ['an instruction split over runs', char('begin') + instr(' HYPER') + instr('LINK "mailto:me@example.org"') + char('separate') + shown('mail') + char('end'), '[mail](mailto:me@example.org)'],
      ['a bookmark on a web address', complex('HYPERLINK "https://example.org/page" \\l "part-2" \\o "tip"', 'part'), '[part](https://example.org/page#part-2)'],
      ['an unquoted address', complex('HYPERLINK tel:+123', 'call'), '[call](tel:+123)'],
      ['a simple field', simple(' HYPERLINK "https://example.org/s" ', 'simple'), '[simple](https://example.org/s)'],
      ['an unsafe address', complex('HYPERLINK "javascript:alert(1)"', 'trap'), 'trap'],
      ['a simple field with an unsafe address', simple('HYPERLINK "file:///etc/passwd"', 'file'), 'file'],
      ['a link to a bookmark inside the document', complex('HYPERLINK \\l "_Toc1"', 'Chapter'), 'Chapter'],
      ['another kind of field', complex(' PAGE ', '7'), '<span style="color: ' + '{blue}' + '"><u>7</u></span>'],
    ])('%s', async (_case, inner, expected) => {
      const body = await bodyOf({ body: `<w:p>${run('<w:t xml:space="preserve">See </w:t>')}${inner}${run('<w:t>.</w:t>')}</w:p>` });
      expect(body.replace(/color: [^"]+/, 'color: {blue}')).toBe(`See ${expected}.`);
    });

    it('links only the result of a hyperlink field nested in another field', async () => {
      const nested = char('begin') + instr('TOC \\o "1-3"') + char('separate') + complex('HYPERLINK "https://example.org/in"', 'inner') + shown(' outer') + char('end');
      expect(await bodyOf({ body: `<w:p>${nested}</w:p>` })).toMatch(/^\[inner\]\(https:\/\/example\.org\/in\) <span style="color: [^"]+"><u>outer<\/u><\/span>$/);
    });
  });

  it('gathers code-style paragraphs into one fence, longer when the code holds one', async () => {
    const styles = style('Code', 'HTML Preformatted');
    const body = p('a = 1', '<w:pStyle w:val="Code"/>') + p('b = `x```', '<w:pStyle w:val="Code"/>') + p('After');
    expect(await bodyOf({ styles, body })).toBe('````\na = 1\nb = `x```\n````\n\nAfter');
  });

  it('writes alignment, a bottom-border rule and escapes text that would read as Markdown', async () => {
    const body = p('Middle', '<w:jc w:val="center"/>') + p('Both', '<w:jc w:val="both"/>') + '<w:p><w:pPr><w:pBdr><w:bottom w:val="single"/></w:pBdr></w:pPr></w:p>' + p('# not *a* heading');
    expect(await bodyOf({ body })).toBe('<p style="text-align: center">Middle</p>\n\n<p style="text-align: justify">Both</p>\n\n---\n\n\\# not \\*a\\* heading');
  });

  it.each([
    ['a highlighted word', p('word', '', '<w:highlight w:val="yellow"/>'), ['Preserved highlights.']],
    ['a centred paragraph', p('word', '<w:jc w:val="center"/>'), ['Preserved text alignment.']],
    ['a highlighted space beside a left-aligned paragraph', p(' ', '', '<w:highlight w:val="yellow"/>') + p('word', '<w:jc w:val="left"/>'), []],
    ['a centred heading, which the note cannot centre', p('Title', '<w:pStyle w:val="Heading1"/><w:jc w:val="center"/>'), []],
  ])('tells of highlights and alignment only when the note keeps them: %s', async (_case, body, expected) => {
    const { transforms } = await readDocuments(file(docx({ body, styles: style('Heading1', 'heading 1') }), 'Doc.docx'), noProgress);
    expect(transforms.filter((line) => line === 'Preserved highlights.' || line === 'Preserved text alignment.')).toEqual(expected);
  });

  it('writes tables with the header first, cells joined by line breaks, pipes escaped and fills matched', async () => {
    const cell = (text: string, fill = '') => `<w:tc><w:tcPr>${fill ? `<w:shd w:fill="${fill}"/>` : ''}</w:tcPr>${text.split('/').map((part) => p(part)).join('')}</w:tc>`;
    const body = `<w:tbl><w:tr>${cell('A')}${cell('B')}</w:tr><w:tr>${cell('x|y', 'FFEC99')}${cell('one/two', '40C05703')}</w:tr></w:tbl>`;
    const parsed = await readDocuments(file(docx({ body }), 'Table.docx'), noProgress);
    expect(parsed.notes[0]!.body).toBe('| A | B |\n| --- | --- |\n| x\\|y | one<br>two |\n<!-- table-fill: r1c0=yellow -->');
    expect(parsed.transforms).toContain('Preserved 1 table.');
  });

  it('keeps pictures under their paragraph as docimg blobs, one blob for a picture used twice and one picture for a choice and its fallback', async () => {
    const rels = '<Relationship Id="p1" Type="image" Target="media/dot.png"/>';
    const drawing = '<w:r><w:drawing><a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" r:embed="p1"/></w:drawing></w:r>';
    const blip = '<a:blip xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" r:embed="p1"/>';
    const alternate = `<w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="wps"><w:drawing>${blip}</w:drawing></mc:Choice><mc:Fallback><w:pict><v:imagedata xmlns:v="urn:schemas-microsoft-com:vml" r:id="p1"/></w:pict></mc:Fallback></mc:AlternateContent></w:r>`;
    const body = `<w:p><w:r><w:t>Look</w:t></w:r>${drawing}</w:p><w:p>${alternate}</w:p>`;
    const parsed = await readDocuments(file(docx({ body, rels, extra: [{ name: 'word/media/dot.png', data: 'PNGDATA' }] }), 'Pics.docx'), noProgress);
    expect(parsed.notes[0]!.body).toBe('Look\n\n![](docimg:000001)\n\n![](docimg:000001)');
    expect([...parsed.blobs!.keys()]).toEqual(['docimg:000001']);
    expect(new TextDecoder().decode(parsed.blobs!.get('docimg:000001')!.data)).toBe('PNGDATA');
  });

  it('dates the note from the document properties, else from the file', async () => {
    const core = { name: 'docProps/core.xml', data: '<cp:coreProperties xmlns:cp="x" xmlns:dcterms="http://purl.org/dc/terms/"><dcterms:created>2021-05-06T07:08:09Z</dcterms:created><dcterms:modified>2022-01-01T00:00:00Z</dcterms:modified></cp:coreProperties>' };
    const [dated] = (await readDocuments(file(docx({ body: p('x'), extra: [core] }), 'Dated.docx'), noProgress)).notes;
    expect([dated!.title, dated!.createdAt, dated!.updatedAt]).toEqual(['Dated', '2021-05-06T07:08:09.000Z', '2022-01-01T00:00:00.000Z']);
    const [undated] = (await readDocuments(file(docx({ body: p('x') }), 'Plain.docx'), noProgress)).notes;
    expect(undated!.createdAt).toBe('2023-01-02T00:00:00.000Z');
  });
});

describe('OpenDocument text and LibreOffice output', () => {
  it.each([['field-notes.docx'], ['field-notes.odt']])('%s keeps headings, lists, marks, links, quote, code, table and picture', async (name) => {
    const parsed = await readDocuments(fixture(name), noProgress);
    const [note] = parsed.notes;
    expect(note!.title).toBe('field-notes');
    const body = note!.body;
    for (const part of [
      '# Field notes', '## Packing', '**bold**', '*italic*', `<span style="color: ${TEXT_COLORS.red}">red</span>`, '==marked==',
      '[the site](https://example.org/notes)', '- Tent\n  - Pegs\n- Stove', '1. Pack\n2. Walk', '> Leave no trace.', '```\nroute = plan(a, b)\n```',
      '<p style="text-align: center">Centred line</p>', '| Day | Camp |', 'Lake \\| shore', '<!-- table-fill: r1c1=green -->', '![](docimg:000001)',
    ]) expect(body).toContain(part);
    expect(body).not.toContain('javascript');
    expect(body).toContain('this trap');
    expect(parsed.blobs?.size).toBe(1);
    expect(note!.createdAt.slice(0, 10)).toBe('2024-03-05');
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Preserved highlights.', 'Preserved text alignment.', 'Preserved 1 table.', 'Found 1 image to import.']));
  });

  it('reads a .docx renamed to .zip as the document, not as a zip of documents', async () => {
    const parsed = await readDocuments(fixture('renamed-document.zip'), noProgress);
    expect(parsed.notes.map((note) => note.title)).toEqual(['renamed-document']);
    expect(parsed.notes[0]!.body).toContain('# Field notes');
  });

  it('caps repeated cells and nests lists no deeper than 64 levels', async () => {
    let list = '<text:p>deepest</text:p>';
    for (let level = 0; level < 70; level += 1) list = `<text:list><text:list-item>${level === 69 ? '<text:p>top</text:p>' : ''}${list}</text:list-item></text:list>`;
    const content = `<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:text>${list}<table:table><table:table-row><table:table-cell table:number-columns-repeated="1000"><text:p>r</text:p></table:table-cell></table:table-row></table:table></office:text></office:body></office:document-content>`;
    const odt = buildZip([{ name: 'mimetype', data: 'application/vnd.oasis.opendocument.text' }, { name: 'content.xml', data: content }]);
    const parsed = await readDocuments(file(odt, 'Deep.odt'), noProgress);
    const lines = parsed.notes[0]!.body.split('\n');
    expect(lines[0]).toBe('- top');
    expect(lines.find((line) => line.includes('deepest'))).toBe(`${'  '.repeat(63)}- deepest`);
    expect(lines.find((line) => line.startsWith('| r'))!.split(' | ')).toHaveLength(64);
    expect(parsed.warnings.some((warning) => warning.includes('past 64'))).toBe(true);
  });
});

describe('zips of documents', () => {
  it('reads each document with its folders, counts legacy and protected files and skips damaged ones', async () => {
    const inner = docx({ body: p('Inside') });
    const zip = buildZip([
      { name: 'Takeout/Drive/Work/Plan.docx', data: inner },
      { name: 'Takeout/Drive/Top.docx', data: inner },
      { name: 'Takeout/Drive/Old.doc', data: 'x' },
      { name: 'Takeout/Drive/Locked.docx', data: fixtureBytes('protected.docx') },
      { name: 'Takeout/Drive/Broken.odt', data: docx({ body: p('not an odt') }) },
      { name: 'Takeout/Drive/Empty.docx', data: docx({ body: '<w:p/>' }) },
    ]);
    const parsed = await readDocuments(file(zip, 'takeout.zip'), noProgress);
    expect(parsed.notes.map((note) => [note.title, note.folderPath ?? []])).toEqual([['Plan', ['Drive', 'Work']], ['Top', ['Drive']]]);
    expect(parsed.folders?.map((folder) => folder.name)).toEqual(['Drive', 'Work']);
    expect(parsed.transforms).toContain('Rebuilt 2 folders from your documents (2 notes filed).');
    expect(parsed.warnings).toEqual([
      'Skipped 1 legacy .doc file. Save it as .docx or .odt to import it.',
      'Skipped 1 password-protected document.',
      '1 document could not be read and was skipped: Broken.odt.',
    ]);
  });

  it('dates each document by its properties, else its own entry, else the zip', async () => {
    const core = { name: 'docProps/core.xml', data: '<cp:coreProperties xmlns:cp="x" xmlns:dcterms="http://purl.org/dc/terms/"><dcterms:created>2021-05-06T07:08:09Z</dcterms:created></cp:coreProperties>' };
    const entryTime = new Date(2022, 8, 10, 14, 20);
    const zip = buildZip([
      { name: 'a/Properties.docx', data: docx({ body: p('x'), extra: [core] }), modified: entryTime },
      { name: 'a/Entry.docx', data: docx({ body: p('y') }), modified: entryTime },
      { name: 'a/Undated.docx', data: docx({ body: p('z') }) },
    ]);
    const parsed = await readDocuments(file(zip, 'dated.zip'), noProgress);
    expect(parsed.notes.map((note) => [note.title, note.createdAt, note.updatedAt])).toEqual([
      ['Properties', '2021-05-06T07:08:09.000Z', '2021-05-06T07:08:09.000Z'],
      ['Entry', entryTime.toISOString(), entryTime.toISOString()],
      ['Undated', '2023-01-02T00:00:00.000Z', '2023-01-02T00:00:00.000Z'],
    ]);
  });

  it('answers the protected text when only protected documents were found', async () => {
    const zip = buildZip([{ name: 'a.docx', data: fixtureBytes('protected.docx') }]);
    await expect(readDocuments(file(zip, 'a.zip'), noProgress)).rejects.toThrow(PROTECTED_DOC);
  });
});
