import { describe, expect, it } from 'vitest';
import { CONVERTER_CASES, caseDocx, docxPart } from './docxTesting';
import { prepareDocument } from './exportDocx';

async function documentXml(name: keyof typeof CONVERTER_CASES): Promise<string> {
  return docxPart(await caseDocx(name));
}

function paragraphWith(xml: string, text: string): string {
  const found = xml.match(/<w:p>.*?<\/w:p>|<w:p [^>]*>.*?<\/w:p>/gs)?.find((p) => p.includes(`>${text}<`));
  if (!found) throw new Error(`no paragraph holds "${text}"`);
  return found;
}

describe('HTML to Word', () => {
  it.each([
    ['lineHeightNumber', 'single', / w:line="240" w:lineRule="auto"\/>/],
    ['lineHeightPercent', 'one and a half', / w:line="360" w:lineRule="auto"\/>/],
    ['lineHeightLength', 'at least', / w:line="360" w:lineRule="atLeast"\/>/],
  ] as const)('spaces lines of %s', async (name, text, spacing) => {
    expect(paragraphWith(await documentXml(name), text)).toMatch(spacing);
  });

  it('highlights Word highlight colours and shades any other background', async () => {
    const xml = await documentXml('marks');
    expect(xml).toMatch(/<w:highlight w:val="yellow"\/><\/w:rPr><w:t xml:space="preserve">yellow</);
    expect(xml).toMatch(/<w:shd w:fill="FFFF01" w:color="auto" w:val="clear"\/><\/w:rPr><w:t xml:space="preserve">almost</);
    expect(xml).not.toMatch(/<w:highlight[^>]*\/><\/w:rPr><w:t xml:space="preserve">almost/);
  });

  it('keeps the text of a script link without a link, and links other addresses', async () => {
    const bytes = await caseDocx('unsafeLink');
    const xml = docxPart(bytes);
    expect(xml.match(/<w:hyperlink /g)).toHaveLength(1);
    expect(xml).toMatch(/<w:t xml:space="preserve">click me or <\/w:t><\/w:r><w:hyperlink/);
    const relations = docxPart(bytes, 'word/_rels/document.xml.rels');
    expect(relations).toContain('Target="https://example.org/a"');
    expect(relations).not.toContain('javascript');
  });

  it('spans a rowspan of 0 to the end of its row group', async () => {
    const xml = await documentXml('rowspanZero');
    const rows = xml.match(/<w:tr>.*?<\/w:tr>/gs) ?? [];
    expect(rows).toHaveLength(3);
    expect(rows[0]).toContain('<w:vMerge w:val="restart"/>');
    expect(rows[1]).toContain('<w:vMerge w:val="continue"/>');
    expect(rows[2]).toContain('<w:vMerge w:val="continue"/>');
  });

  it('starts a list at its start number and restarts each top-level list', async () => {
    const bytes = await caseDocx('lists');
    const xml = docxPart(bytes);
    const numId = (text: string) => /<w:numId w:val="(\d+)"\/>/.exec(paragraphWith(xml, text))?.[1];
    expect(numId('fifth')).toBe(numId('sixth'));
    expect(numId('first again')).not.toBe(numId('fifth'));
    const numbering = docxPart(bytes, 'word/numbering.xml');
    const levelZero = (id: string | undefined) => {
      const abstract = new RegExp(`<w:num w:numId="${id}"><w:abstractNumId w:val="(\\d+)"/>`).exec(numbering)?.[1];
      return new RegExp(`<w:abstractNum w:abstractNumId="${abstract}"[^>]*>.*?<w:lvl w:ilvl="0"[^>]*><w:start w:val="(\\d+)"/><w:numFmt w:val="(\\w+)"/>`, 's').exec(numbering)?.slice(1);
    };
    expect(levelZero(numId('fifth'))).toEqual(['5', 'decimal']);
    expect(levelZero(numId('first again'))).toEqual(['1', 'decimal']);
  });

  it('leaves a WebP picture out and scales a 2,000 px PNG to the largest width', async () => {
    const xml = await documentXml('pictures');
    expect(xml.match(/<w:drawing>/g)).toHaveLength(1);
    // 600 × 300 CSS pixels in EMU (9,525 each).
    expect(xml).toContain('<wp:extent cx="5715000" cy="2857500"/>');
    expect(xml).toContain('descr="wide"');
  });

  it('keeps the text of elements nested past the depth limit, unformatted', async () => {
    const xml = await documentXml('deepSpans');
    const run = /<w:r>(?:(?!<w:r>).)*?deep text<\/w:t><\/w:r>/s.exec(xml)?.[0];
    expect(run).toBeDefined();
    expect(run).not.toContain('<w:color');
    expect(await documentXml('deepSpansShallow')).toContain('<w:color w:val="FF0000"/>');
  });

  it('picks the first font of a stack that Word can name', async () => {
    expect(await documentXml('fontStack')).toContain('<w:rFonts w:ascii="Segoe UI" w:cs="Segoe UI" w:eastAsia="Segoe UI" w:hAnsi="Segoe UI"/>');
  });

  it('writes LaTeX as a Word equation and keeps a refused formula as its text', async () => {
    const xml = await documentXml('formulas');
    expect(xml.match(/<m:oMath>/g)).toHaveLength(1);
    expect(xml).toContain('<m:f>');
    expect(xml).toContain('>\\frac{a</w:t>');
  });
});

describe('notes', () => {
  it('writes a marked note reference as a Word footnote and leaves the notes section and back link out of the body', async () => {
    const bytes = await caseDocx('notes');
    const body = docxPart(bytes);
    expect(body).toMatch(/>Body text<\/w:t><\/w:r><w:r><w:rPr><w:rStyle w:val="FootnoteReference"\/><\/w:rPr><w:footnoteReference w:id="1"\/><\/w:r>/);
    expect(body).not.toContain('The note itself');
    expect(body).not.toContain('↩');
    const notes = docxPart(bytes, 'word/footnotes.xml');
    expect(notes).toMatch(/<w:footnote w:id="1">.*<w:pStyle w:val="FootnoteText"\/>.*<w:footnoteRef\/><\/w:r><w:r><w:t xml:space="preserve"> <\/w:t><\/w:r><w:r><w:t xml:space="preserve">The note itself.<\/w:t>/s);
    expect(notes).not.toContain('↩');
  });
});

describe('prepareDocument', () => {
  it('turns columns and contact rows into layout tables, drops carets and marks right-to-left text', () => {
    const html = `<!doctype html><html><body>
      <div class="zq-columns" style="grid-template-columns: 2fr 1fr; --zq-col-bs: divider"><div class="zq-columns-col"><p>left</p></div><div class="zq-columns-col"><p>right</p></div></div>
      <span class="zq-callout-caret">v</span>
      <dl class="contact-rows"><div class="contact-row"><dt>Phone</dt><dd dir="auto">123</dd></div></dl>
      <p>שלום עולם</p><p dir="auto">plain</p></body></html>`;
    const out = prepareDocument(html);
    const cells = [...out.querySelectorAll('table.zq-docx-layout')[0]!.querySelectorAll('td')];
    expect(cells.map((cell) => cell.getAttribute('style')?.match(/width: ([0-9.]+%)/)?.[1])).toEqual(['66.7%', '33.3%']);
    expect(cells[1]!.getAttribute('style')).toContain('border-left');
    expect(out.querySelector('.zq-callout-caret')).toBeNull();
    const contact = out.querySelectorAll('table.zq-docx-layout')[1]!;
    expect([...contact.querySelectorAll('td')].map((cell) => cell.textContent)).toEqual(['Phone', '123']);
    const paragraph = (text: string) => [...out.querySelectorAll('p')].find((p) => p.textContent === text)!;
    expect(paragraph('שלום עולם').getAttribute('dir')).toBe('rtl');
    expect(paragraph('plain').hasAttribute('dir')).toBe(false);
    expect(paragraph('left').hasAttribute('dir')).toBe(false);
  });
});

describe('the Word document', () => {
  it('writes the page colour and a page-number footer as asked', async () => {
    const bytes = await caseDocx('tinted');
    expect(docxPart(bytes)).toContain('<w:background w:color="FFEE99"/>');
    const footer = docxPart(bytes, 'word/footer1.xml');
    expect(footer).toContain('<w:jc w:val="right"/>');
    expect(footer).toContain('NUMPAGES');
    const plain = await caseDocx('plain');
    expect(docxPart(plain)).not.toContain('<w:background');
    expect(() => docxPart(plain, 'word/footer1.xml')).toThrow();
  });
});
