import { describe, expect, it } from 'vitest';
import { cellNumber, evaluateTableFormulas, formatFormulaValue, isFormulaCell } from './formulas';

const table = (rows: string[][]) => evaluateTableFormulas(rows);
const single = (formula: string, rows: string[][] = [['h']]) => table([...rows, [formula]])[rows.length]![0];

describe('formula values', () => {
  it.each([
    ['=1+2*3', 7],
    ['=(1+2)*3', 9],
    ['=-2^2', -4],
    ['=2^-1', 0.5],
    ['=2^3^2', 512],
    ['=.5+1.5', 2],
    ['=ROUND(2.5)', 3],
    ['=ROUND(-2.5)', -3],
    ['=ROUND(1.005, 2)', 1.01],
    ['=round(2.345, 1.9)', 2.3],
    ['=pi()*0+TAU/TAU', 1],
    ['=LOG(100)', 2],
    ['=LOG(8, 2)', 3],
    ['=MEDIAN(3, 1, 2, 10)', 2.5],
    ['=SUM()', 0],
    ['=COUNT()', 0],
    ['=SIGN(-3)+ABS(-3)+CEIL(1.2)+FLOOR(1.8)+SQRT(9)', 8],
    ['=10-2-3', 5],
    ['=12/2/3', 2],
    ['=ROUND(0.0000001)', 0],
    ['=ROUND(0.0000005, 6)', 0.000001],
    ['=ROUND(-0.00000049, 6)', 0],
    ['=ROUND(10^21)', 1e21],
    ['=ROUND(10^21+0.4, 3)', 1e21],
    ['=ROUND(2^60, 15)', 2 ** 60],
    ['=ROUND(0.123456789012345678, 15)', 0.123456789012346],
  ])('%s', (formula, value) => {
    expect(single(formula)).toEqual({ value: expect.closeTo(value, 10) });
  });

  it.each([
    '=1/0', '=ROUND(1,16)', '=ROUND(1,-1)', '=SQRT(-1)', '=LOG(0)', '=LOG(5,1)', '=MIN()', '=AVG()', '=NOPE(1)',
    '=ABS(1,2)', '=RAND(1)', '=1+', '=(1', '=A1:A3', '=ABS(A1:A2)', '=foo', '=10^400', '=1 2',
  ])('%s is an error', (formula) => {
    expect(single(formula)).toEqual({ error: true });
  });

  it('leaves non-formula cells alone', () => {
    expect(table([['a', '='], ['1', ' =1 ']])).toEqual([[null, null], [null, { value: 1 }]]);
    expect(isFormulaCell('=')).toBe(false);
  });
});

describe('references and ranges', () => {
  const grid = [
    ['Item', 'Price', 'Qty'],
    ['a', '$1,234.50', '2'],
    ['b', '-€3', 'n/a'],
    ['c', '', '4'],
    ['Total', '=SUM(B2:B)', '=SUM(C2:C)'],
  ];

  it('sums columns to the end, skipping text, blanks and the own cell', () => {
    const results = table(grid);
    expect(results[4]![1]).toEqual({ value: 1231.5 });
    expect(results[4]![2]).toEqual({ value: 6 });
  });

  it.each([
    ['=A1', { error: true }],
    ['=B4', { value: 0 }],
    ['=Z99', { error: true }],
    ['=B2*C2', { value: 2469 }],
    ['=COUNT(A1:C4)', { value: 4 }],
    ['=AVERAGE(C2:C4)', { value: 3 }],
    ['=MAX(B2:C3, 5000)', { value: 5000 }],
  ])('%s', (formula, result) => {
    expect(single(formula, grid.slice(0, 4))).toEqual(result);
  });

  it('marks every cell of a cycle, and cells depending on it, as errors', () => {
    const results = table([['h', 'h', 'h', 'h'], ['=B2+1', '=A2*2', '=A2', '5']]);
    expect(results[1]).toEqual([{ error: true }, { error: true }, { error: true }, null]);
    expect(table([['=A1']])[0]![0]).toEqual({ error: true });
  });

  it('keeps RAND stable for the same cell and formula across renders', () => {
    const first = table([['=RAND()+RAND()*0']])[0]![0];
    const again = table([['=RAND()+RAND()*0']])[0]![0];
    expect(first).toEqual(again);
    expect(first).toEqual({ value: expect.any(Number) });
    const value = (first as { value: number }).value;
    expect(value >= 0 && value < 1).toBe(true);
  });
});

describe('bounds', () => {
  // The best of three runs, so a busy machine does not fail the check; the faults it guards cost seconds.
  const timed = <T>(run: () => T): T => {
    let best = Infinity;
    let result: T | undefined;
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const started = performance.now();
      result = run();
      best = Math.min(best, performance.now() - started);
    }
    expect(best).toBeLessThan(50);
    return result!;
  };
  const nested = (depth: number) => `=${'('.repeat(depth)}1${')'.repeat(depth)}`;

  it.each([
    ['a range named far past the table is clamped to it', '=SUM(A1:ZZZZZZ1)', { value: 6 }],
    ['a column name too long for any number', `=SUM(A1:${'Z'.repeat(400)}1)`, { value: 6 }],
    ['a range starting past the table', '=SUM(ZZZZ1:ZZZZZ9)', { value: 0 }],
    ['rows far past the table', '=COUNT(A1:C99999999999)', { value: 4 }],
    ['20,000 parentheses deep', nested(20_000), { error: true }],
    ['a deep nesting within the length limit', nested(500), { error: true }],
    ['20,000 signs', `=${'-'.repeat(20_000)}1`, { error: true }],
    ['a power tower', `=${'1^'.repeat(500)}1`, { error: true }],
    ['a long flat sum', `=${'1+'.repeat(900)}1`, { value: 901 }],
  ])('%s answers at once', (_case, formula, result) => {
    const results = timed(() => table([['1', '2', '3'], [formula, '=A1*2', 'x']]));
    expect(results[1]![0]).toEqual(result);
    expect(results[1]![1]).toEqual({ value: 2 });
  });

  it('keeps the nesting an ordinary formula uses', () => {
    expect(single(nested(40))).toEqual({ value: 1 });
  });

  it('caps the cells one formula visits, with ranges clamped first', () => {
    const wide = Array.from({ length: 300 }, (_row, index) => Array.from({ length: 100 }, (_cell, column) => String(index + column)));
    const results = table([...wide, ['=COUNT(A1:CV200)', '=COUNT(A1:CV300)', '=COUNT(A1:CV200, A1:CV1)', '=COUNT(A1:ZZZ1)']]);
    expect(results[300]).toEqual([{ value: 20_000 }, { error: true }, { error: true }, { value: 100 }]);
  });

  it('follows long chains of references without running out of stack', () => {
    // Each cell of column C adds one to the cell below it, so the first waits on all the others; columns A and B
    // hold a loop through every row, which makes each of their cells an error and leaves column C alone.
    const rows = 5_000;
    const grid = Array.from({ length: rows }, (_row, index) => [
      `=A${((index + 1) % rows) + 1}+1`, `=A${index + 1}`, index === rows - 1 ? '1' : `=C${index + 2}+1`,
    ]);
    const results = table(grid);
    expect(results.slice(0, -1).map((row) => row[2])).toEqual(Array.from({ length: rows - 1 }, (_row, index) => ({ value: rows - index })));
    expect(results.flatMap((row) => row.slice(0, 2)).filter((result) => result === null || !('error' in result))).toEqual([]);
    const closed = table(grid.map((row, index) => [index === rows - 1 ? '=C1' : row[2]!]));
    expect(closed.flat().filter((result) => result === null || !('error' in result))).toEqual([]);
  });
});

describe('display', () => {
  it.each([
    [1234.56789, 'en-US', '1,234.5679'],
    [0.1 + 0.2, 'en-US', '0.3'],
    [2.5, 'de-DE', '2,5'],
    // Formatted values are remembered: the same number in another locale, and zero's sign, stay apart.
    [2.5, 'en-US', '2.5'],
    [0, 'en-US', '0'],
    [-0, 'en-US', new Intl.NumberFormat('en-US').format(-0)],
    [1234.5, 'en-US', '1,234.5'],
    [2.5, '@@ not a locale', new Intl.NumberFormat().format(2.5)],
  ])('%d in %s', (value, locale, text) => {
    expect(formatFormulaValue(value, locale)).toBe(text);
  });

  it.each([
    ['1,234.5', 1234.5],
    ['12,34', null],
    ['£ 3', 3],
    ['3¥', 3],
    ['-$2', -2],
    ['abc', null],
    ['1e5', null],
  ])('reads cell %s', (text, value) => {
    expect(cellNumber(text)).toBe(value);
  });
});
