import { MathRun, Paragraph, TextRun, Math as WordMath } from 'docx';
import { describe, expect, it } from 'vitest';
import { equationXml } from './docxTesting';
import { latexToMath } from './latex';
import { MathAccent, MathBrackets, MathEquationArray, MathMatrix, MathPhantom } from './mathObjects';

describe('latexToMath', () => {
  it.each([
    ['a \\over b', '\\frac{a}{b}'],
    ['$$x$$', 'x'],
    ['\\[x+1\\]', 'x+1'],
    ['\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\\\ \\end{pmatrix}', '\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}'],
    ['\\not\\in', '\\notin'],
  ])('reads %s as %s does', async (one, other) => {
    expect(await equationXml(one)).toBe(await equationXml(other));
  });

  it('builds fractions, choose, large operators with their bodies, and integral limits', async () => {
    expect(await equationXml('\\frac{a}{b}')).toBe('<m:oMath><m:f><m:num><m:r><m:t>a</m:t></m:r></m:num><m:den><m:r><m:t>b</m:t></m:r></m:den></m:f></m:oMath>');
    const choose = await equationXml('{n \\choose k}');
    expect(choose).toMatch(/^<m:oMath><m:d><m:dPr><m:begChr m:val="\("\/><m:endChr m:val="\)"\/><\/m:dPr><m:e><m:f><m:fPr><m:type m:val="noBar"\/>/);
    const sum = await equationXml('\\sum_{i=1}^n i^2 = x');
    expect(sum).toContain('<m:chr m:val="∑"/><m:limLoc m:val="undOvr"/>');
    // The body is i² and ends before the relation, which follows the operator outside it.
    expect(sum).toMatch(/<m:e><m:sSup>.*<m:t>i<\/m:t>.*<m:t>2<\/m:t>.*<\/m:sSup><\/m:e><\/m:nary><m:r><m:t>=x<\/m:t><\/m:r>/);
    expect(await equationXml('\\int_0^1 f')).toContain('<m:limLoc m:val="subSup"/>');
    expect(await equationXml('\\int\\limits_0^1 f')).toContain('<m:limLoc m:val="undOvr"/>');
  });

  it('builds matrices, numbered equation arrays, normal text and negations', async () => {
    const matrix = await equationXml('\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\\\ \\end{pmatrix}');
    expect(matrix.match(/<m:mr>/g)).toHaveLength(2);
    expect(matrix).toContain('<m:begChr m:val="("/>');
    const aligned = await equationXml('\\begin{align} a &= b \\tag{1} \\end{align}');
    expect(aligned).toMatch(/<m:eqArr><m:e><m:r><m:t>a<\/m:t><\/m:r><m:r><m:t>&amp;<\/m:t><\/m:r><m:r><m:t>=b<\/m:t><\/m:r><m:r><m:t>#<\/m:t><\/m:r><m:r><m:rPr><m:sty m:val="p"\/><\/m:rPr><m:t xml:space="preserve">\(1\)<\/m:t><\/m:r><\/m:e><\/m:eqArr>/);
    expect(await equationXml('\\text{if } x > 0')).toContain('<m:r><m:rPr><m:nor/><m:sty m:val="p"/></m:rPr><m:t xml:space="preserve">if </m:t></m:r>');
    expect(await equationXml('\\not\\in')).toContain('∉');
    expect(await equationXml('\\not\\approx')).toContain('≉');
  });

  it.each([
    ['x^a^b', 'there are two superscripts in a row. Put them in braces, as in x^{ab}', 4],
    ["f^2'", "a prime follows a superscript. Put the prime first, as in f'^2", 4],
    ['\\left( x', '\\left has no \\right', 1],
    ['a + \\foo', 'unknown command \\foo', 5],
    ['\\begin{foo}x\\end{foo}', 'unknown environment foo', 1],
    ['x \\', 'a backslash ends the LaTeX, with no command after it', 3],
    ['{a & b}', '"&" is only allowed in matrices and aligned environments', 4],
  ])('refuses %s', (latex, reason, at) => {
    expect(() => latexToMath(latex)).toThrow(`latexToMath: ${reason}, at character ${at} of "${latex}"`);
  });

  it('accepts braced scripts and cuts long excerpts with an ellipsis', () => {
    expect(() => latexToMath('x^{a^b}')).not.toThrow();
    const long = `${'a+'.repeat(40)}\\nope${'+b'.repeat(40)}`;
    expect(() => latexToMath(long)).toThrow(`latexToMath: unknown command \\nope, at character 81 of "…${long.slice(50, 110)}…"`);
  });
});

describe('equation objects', () => {
  const x = [new MathRun('x')];
  it.each([
    ['an equation', () => new MathAccent({ children: [new WordMath({ children: [] }) as never] })],
    ['a paragraph', () => new MathPhantom({ children: [new Paragraph('p') as never] })],
    ['a document run', () => new MathBrackets({ items: [[new TextRun('t') as never]] })],
  ])('refuse %s inside', (_what, make) => {
    expect(make).toThrow(/is not an equation part/);
  });

  it('refuse arguments beyond their limits, naming the object', () => {
    expect(() => new MathEquationArray({ rows: Array.from({ length: 65 }, () => [x]) })).toThrow('MathEquationArray: rows must number 1 to 64, not 65');
    expect(() => new MathMatrix({ rows: [Array.from({ length: 65 }, () => x)] })).toThrow('MathMatrix: columns must number 1 to 64, not 65');
    expect(() => new MathBrackets({ items: [x], open: '((' })).toThrow('MathBrackets: open must be one character');
    expect(() => new MathMatrix({ rows: [[x, x]], align: ['left'] })).toThrow(/MathMatrix: column alignment/);
  });
});
