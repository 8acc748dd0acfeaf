import { describe, expect, it } from 'vitest';
import { cellColumnWidth } from './tableColumns';

const cellsOf = (html: string) => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return Array.from(host.querySelectorAll<HTMLElement>('td, th'));
};

describe('table column widths', () => {
  it.each<[string, string, (number[] | null)[]]>([
    ['a cell of its own width', '<table><tr><td colwidth="120,80">a</td><td>b</td></tr></table>', [[120, 80], null]],
    ['the widths of the column group', '<table><colgroup><col width="100"><col></colgroup><tr><th>a</th><th>b</th></tr></table>', [[100], null]],
    ['two column groups in a row', '<table><colgroup><col width="10"></colgroup><colgroup><col width="20"></colgroup><tr><td>a</td><td>b</td></tr></table>', [[10], [20]]],
    ['no column group', '<table><tr><td>a</td><td>b</td></tr></table>', [null, null]],
  ])('reads %s', (_name, html, widths) => {
    expect(cellsOf(html).map(cellColumnWidth)).toEqual(widths);
  });
});
