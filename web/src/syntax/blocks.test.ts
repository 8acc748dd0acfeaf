import { describe, expect, it } from 'vitest';
import {
  calloutColor, cellFill, columnMeta, columnsStyleText, delimiterRow, fenceInfoText, fenceSize, isCompletedFold, kanbanMeta, kanbanOptions,
  longerFence, normalizeColumnWidths, parseCalloutHeader, parseColumnHead, parseColumnsStyle, parseFenceInfo, parseTableFill, parseTableWidth,
  splitTableRow, tableColumnWidths, tableFillComment,
} from './blocks';

describe('callouts', () => {
  it.each([
    ['[!WARN] Careful', { keyword: 'WARN', kind: 'warning', meta: null, collapsed: false, title: 'Careful' }],
    ['[!mystery]', { keyword: 'mystery', kind: 'info', meta: null, collapsed: false, title: '' }],
    ['[!fold|completed]-', { keyword: 'fold', kind: 'fold', meta: 'completed', collapsed: true, title: '' }],
    ['[!columns]', null],
    ['[!col|30] a', null],
    ['[!bad name]', null],
  ])('reads %s', (line, header) => {
    expect(parseCalloutHeader(line)).toEqual(header);
  });

  it('derives colours and options from META', () => {
    expect(calloutColor('danger')).toEqual({ color: '#e03131', rgb: '224 49 49' });
    expect(calloutColor('fold')).toBeNull();
    expect(calloutColor('column', 'done-Teal-red')).toEqual({ color: '#0c8599', rgb: '12 133 153' });
    expect(isCompletedFold('fold', 'Completed')).toBe(true);
    expect(kanbanOptions('check-nosync')).toEqual({ checkboxes: true, syncDone: false });
    expect(kanbanMeta({ checkboxes: false, syncDone: true }, 'check-x')).toBe('x');
    expect(kanbanMeta({ checkboxes: false, syncDone: true }, 'check')).toBeNull();
    expect(columnMeta('green', true, 'done-red-wip')).toBe('green-wip-done');
  });
});

describe('column layouts', () => {
  it.each([
    ['frame-dotted-thick-blue-tint', 'frame-dotted-thick-blue-tint'],
    ['tint-blue-boxes-divider', 'divider-blue'],
    ['blue-tint', null],
    ['', null],
  ])('style %j', (text, canonical) => {
    expect(columnsStyleText(parseColumnsStyle(text))).toBe(canonical);
  });

  it('reads column heads', () => {
    expect(parseColumnHead('[!col|30] First line')).toEqual({ width: 30, lead: 'First line' });
    expect(parseColumnHead('[!col]')).toEqual({ width: null, lead: '' });
    expect(parseColumnHead('[!colx]')).toBeNull();
  });

  it.each([
    [[6, 3], [67, 33]],
    [[1, 1, 1], null],
    [[50, null, 100], [22, 33, 45]],
    [[98, 1, 1], [80, 10, 10]],
    [[], null],
    [[null, 0], null],
    [[33, 33, 34], null],
  ])('normalises %j', (widths, result) => {
    expect(normalizeColumnWidths(widths)).toEqual(result);
  });
});

describe('tables', () => {
  it.each([
    ['| a | b |', '|---|---|', null],
    ['| a | b |', '| ------ | --- |', [67, 33]],
    ['| name | b |', '| ---- | --- |', null],
  ])('%s over %s', (header, delimiter, widths) => {
    expect(tableColumnWidths(header, delimiter)).toEqual(widths);
  });

  it('writes widths that read back and do not mirror the header', () => {
    const row = delimiterRow('| a | b |', [67, 33], ['left', 'right']);
    expect(tableColumnWidths('| a | b |', row)).toEqual([67, 33]);
    expect(row).toMatch(/-:\s\|$/);
    expect(delimiterRow('| a | b |', null, ['center', 'left'])).toBe('| :---: | --- |');
  });

  it('splits cells on unescaped bars', () => {
    expect(splitTableRow('| a \\| b | c |')).toEqual(['a \\| b', 'c']);
  });

  it('reads widths and fills', () => {
    expect(parseTableWidth('<!-- table-width: 60% -->')).toBe(60);
    expect(parseTableWidth('<!-- table-width: 100% -->')).toBeNull();
    const fill = parseTableFill('<!-- table-fill: r0=blue r1c2=red bad r1=green -->');
    expect([cellFill(fill, 0, 5), cellFill(fill, 1, 2), cellFill(fill, 1, 0), cellFill(fill, 2, 0)]).toEqual(['blue', 'red', 'green', null]);
    expect(tableFillComment([['blue', 'blue'], [null, 'red']])).toBe('<!-- table-fill: r0=blue r1c1=red -->');
    expect(tableFillComment([[null]])).toBeNull();
  });
});

describe('fence info', () => {
  it.each([
    ['js title="My `file`.js" fold', { language: 'js', title: 'My file.js', folded: true }],
    ["fold title='x'", { language: '', title: 'x', folded: true }],
    ['abc tab', { language: 'abc', title: null, folded: false }],
  ])('%s', (info, parsed) => {
    expect(parseFenceInfo(info)).toEqual(parsed);
  });

  it('writes info, sizes and longer fences', () => {
    expect(fenceInfoText('j s`', 'a"b', true)).toBe('js title="ab" fold');
    expect(fenceSize('doodle height=300 width=12345')).toEqual({ width: null, height: 300 });
    expect(longerFence('a\n````\n``')).toBe('`````');
    expect(longerFence('plain')).toBe('```');
  });
});
