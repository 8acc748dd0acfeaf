// Every Word file the Word tests make is opened here in LibreOffice, headless: the converter's
// documents must read back as their text, the equations as the formulas they hold, and all of them
// must print to PDF. A missing LibreOffice fails this file; it never skips.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strFromU8, unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ARCHIVE_ITEMS, ARCHIVE_TEXT, CONVERTER_CASES, EQUATION_CASES, SINGLE_ITEM, SINGLE_TEXT, caseDocx, equationDocx, wordDeps } from './docxTesting';
import { exportAllDocxZip, exportSingleDocx } from './wordExports';
import { latexToMath } from './latex';

const folder = mkdtempSync(join(tmpdir(), 'word-files-'));
const caseNames = Object.keys(CONVERTER_CASES) as (keyof typeof CONVERTER_CASES)[];
/** The text of each document file besides the converter cases: the exports' own files. */
const exportTexts: Record<string, readonly string[]> = {};
const formulas = Object.keys(EQUATION_CASES);

function office(format: string, files: string[]): void {
  execFileSync('soffice', [`-env:UserInstallation=file://${join(folder, 'profile')}`, '--headless', '--convert-to', format, '--outdir', join(folder, format.split(':')[0]!), ...files], {
    stdio: 'pipe',
    timeout: 170_000,
  });
}

beforeAll(async () => {
  for (const name of caseNames) writeFileSync(join(folder, `case-${name}.docx`), await caseDocx(name));
  for (const [index, latex] of formulas.entries()) writeFileSync(join(folder, `formula-${index}.docx`), await equationDocx(latexToMath(latex)));
  const archive = wordDeps();
  await exportAllDocxZip(ARCHIVE_ITEMS, archive);
  for (const [name, bytes] of Object.entries(unzipSync(archive.saved[0]!.bytes))) {
    writeFileSync(join(folder, `archive-${name}`), bytes);
    exportTexts[`archive-${name.replace(/\.docx$/, '')}`] = ARCHIVE_TEXT[name] ?? ['(an entry the archive test does not expect)'];
  }
  const single = wordDeps();
  await exportSingleDocx(SINGLE_ITEM, single);
  writeFileSync(join(folder, 'single.docx'), single.saved[0]!.bytes);
  exportTexts.single = SINGLE_TEXT;
}, 60_000);

afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('Word files in LibreOffice', () => {
  it('has LibreOffice to open them with', () => {
    expect(() => execFileSync('soffice', ['--version'], { stdio: 'pipe' }), 'install LibreOffice (scripts/install-deps)').not.toThrow();
  });

  it('reads each converter and export document back as its text', () => {
    const texts: Record<string, readonly string[]> = { ...Object.fromEntries(caseNames.map((name) => [`case-${name}`, CONVERTER_CASES[name].text])), ...exportTexts };
    expect(Object.keys(exportTexts)).toHaveLength(3);
    office('txt:Text', Object.keys(texts).map((name) => join(folder, `${name}.docx`)));
    for (const [name, wanted] of Object.entries(texts)) {
      const text = readFileSync(join(folder, 'txt', `${name}.txt`), 'utf8').replace(/^\uFEFF/, '');
      const lines = text.split(/\r?\n/).map((line) => line.replace(/\s+/g, ' ').trim()).filter(Boolean);
      for (const expected of wanted) expect(lines.some((line) => line.includes(expected)), `${name}: "${expected}" in ${JSON.stringify(lines)}`).toBe(true);
    }
  }, 180_000);

  it('reads each equation back as the formula it holds', () => {
    office('odt', formulas.map((_, index) => join(folder, `formula-${index}.docx`)));
    formulas.forEach((latex, index) => {
      const files = unzipSync(readFileSync(join(folder, 'odt', `formula-${index}.odt`)));
      const math = Object.entries(files).filter(([path]) => /^Object \d+\/content\.xml$/.test(path)).map(([, bytes]) => strFromU8(bytes));
      expect(math, `${latex}: one formula object`).toHaveLength(1);
      const starMath = /<annotation encoding="StarMath 5.0">([^<]*)<\/annotation>/.exec(math[0]!)?.[1] ?? '';
      expect(starMath.replace(/&quot;/g, '"'), latex).toContain(EQUATION_CASES[latex]);
    });
  }, 180_000);

  it('prints every one of them to PDF', () => {
    const all = [...caseNames.map((name) => `case-${name}`), ...Object.keys(exportTexts), ...formulas.map((_, index) => `formula-${index}`)];
    office('pdf', all.map((name) => join(folder, `${name}.docx`)));
    for (const name of all) {
      const pdf = join(folder, 'pdf', `${name}.pdf`);
      expect(existsSync(pdf), name).toBe(true);
      expect(readFileSync(pdf).subarray(0, 5).toString(), name).toBe('%PDF-');
    }
  }, 180_000);
});
