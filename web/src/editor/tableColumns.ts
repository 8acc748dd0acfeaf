// A table cell's column width: its own "colwidth" attribute, else the width of its column's <col> in
// the table's <colgroup>. The table library finds that <col> with a selector query that, on a parsed
// long note, costs time in proportion to the whole note for every cell; the column groups are direct
// children of the table, so they are read from there.

export function cellColumnWidth(element: HTMLElement): number[] | null {
  const colwidth = element.getAttribute('colwidth');
  if (colwidth) return colwidth.split(',').map((width) => parseInt(width, 10));
  const row = element.parentElement;
  const table = element.closest('table');
  if (!row || !table) return null;
  const columns: Element[] = [];
  for (const group of Array.from(table.children)) {
    if (group.tagName !== 'COLGROUP') continue;
    for (const column of Array.from(group.children)) if (column.tagName === 'COL') columns.push(column);
  }
  if (columns.length === 0) return null;
  const width = columns[Array.from(row.children).indexOf(element)]?.getAttribute('width');
  return width ? [parseInt(width, 10)] : null;
}

/** The column-width attribute of table cells and headers, read as above. */
export const columnWidthAttribute = { colwidth: { default: null, parseHTML: cellColumnWidth } };
