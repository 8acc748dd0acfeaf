// Every Word file the Word tests make is opened here in LibreOffice, headless: the converter's
// documents must read back as their text, the equations as the formulas they hold, and all of them
// must print to PDF. A missing LibreOffice fails this file; it never skips.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { strFromU8, unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CONVERTER_CASES, EQUATION_CASES, caseDocx, equationDocx } from './docxTesting';
import { latexToMath } from './latex';

const folder = mkdtempSync(join(tmpdir(), 'word-files-'));
const caseNames = Object.keys(CONVERTER_CASES) as (keyof typeof CONVERTER_CASES)[];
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
}, 60_000);

afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe('Word files in LibreOffice', () => {
  it('has LibreOffice to open them with', () => {
    expect(() => execFileSync('soffice', ['--version'], { stdio: 'pipe' }), 'install LibreOffice (scripts/install-deps)').not.toThrow();
  });

  it('reads each converter document back as its text', () => {
    office('txt:Text', caseNames.map((name) => join(folder, `case-${name}.docx`)));
    for (const name of caseNames) {
      const text = readFileSync(join(folder, 'txt', `case-${name}.txt`), 'utf8').replace(/^\uFEFF/, '');
      const lines = text.split(/\r?\n/).map((line) => line.replace(/\s+/g, ' ').trim()).filter(Boolean);
      for (const expected of CONVERTER_CASES[name].text) expect(lines.some((line) => line.includes(expected)), `${name}: "${expected}" in ${JSON.stringify(lines)}`).toBe(true);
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
    const all = [...caseNames.map((name) => `case-${name}`), ...formulas.map((_, index) => `formula-${index}`)];
    office('pdf', all.map((name) => join(folder, `${name}.docx`)));
    for (const name of all) {
      const pdf = join(folder, 'pdf', `${name}.pdf`);
      expect(existsSync(pdf), name).toBe(true);
      expect(readFileSync(pdf).subarray(0, 5).toString(), name).toBe('%PDF-');
    }
  }, 180_000);
});
