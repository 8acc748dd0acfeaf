// The Word document writer: the export document prepared for the converter (layout blocks turned
// into tables, callout carets removed, text direction settled), converted, and written as one A4
// section with the note's page colour and page numbers.
import { AlignmentType, Document as WordDocument, Footer, Packer, PageNumber, Paragraph, TextRun } from 'docx';
import type { PageNumbers } from '../../settings/pagePrefs';
import { convertHtml } from './convert';
import type { PictureSource } from './pictures';
import { browserRasterizer, redrawPictures, type Rasterizer } from './redraw';

export const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

/** Sub- and superscripts aligned as Word aligns them; callout carets hidden. */
const EXTRA_STYLESHEET = 'sub { vertical-align: sub } sup { vertical-align: super } .zq-callout-caret { display: none }';
const LARGEST_PICTURE_WIDTH = 600;
const A4 = { width: 11_906, height: 16_838 };
const MARGIN = 1_080;

export interface DocxOptions {
  title: string;
  pageBg?: string | null;
  pageNumbers?: PageNumbers | null;
  images?: ReadonlyMap<string, PictureSource>;
  /** Who redraws the pictures Word cannot show; the browser's canvas when not given. */
  rasterizer?: Rasterizer | null;
}

function rtlText(text: string): boolean {
  const strong = /[A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF]|([\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF])/u.exec(text);
  return !!strong?.[1];
}

function percent(value: number): string {
  return `${Math.round(value * 10) / 10}%`;
}

function layoutTable(doc: Document, cells: HTMLElement[], tableStyle: string): HTMLTableElement {
  const table = doc.createElement('table');
  table.className = 'zq-docx-layout';
  table.setAttribute('style', tableStyle);
  const body = doc.createElement('tbody');
  const row = doc.createElement('tr');
  for (const cell of cells) row.append(cell);
  body.append(row);
  table.append(body);
  return table;
}

function columnsToTable(doc: Document, block: HTMLElement): void {
  const columns = [...block.children].filter((c): c is HTMLElement => c.classList.contains('zq-columns-col'));
  if (!columns.length) return;
  const style = block.style;
  const fr = (block.getAttribute('style') ?? '').match(/grid-template-columns\s*:\s*([^;]+)/i)?.[1]?.match(/[0-9.]+fr/g)?.map((v) => parseFloat(v)) ?? [];
  const total = fr.reduce((a, b) => a + b, 0);
  const widths = fr.length === columns.length && total > 0 ? fr.map((v) => percent((v / total) * 100)) : columns.map(() => percent(100 / columns.length));
  const bw = style.getPropertyValue('--zq-col-bw').trim() || '1px';
  const bs = style.getPropertyValue('--zq-col-bs').trim() || 'solid';
  const bc = style.getPropertyValue('--zq-col-bc').trim() || '#cccccc';
  const bg = style.getPropertyValue('--zq-col-bg').trim() || 'transparent';
  const line = `${bw} solid ${bc}`;
  const mode = block.dataset.border ?? block.getAttribute('data-border-style') ?? bs;
  let tableStyle = 'width: 100%; margin: 10px 0;';
  const cells = columns.map((column, index) => {
    const cell = doc.createElement('td');
    cell.append(...column.childNodes);
    let cellStyle = `width: ${widths[index]}; vertical-align: top;`;
    const edge = index === 0 ? '2px 10px 2px 0' : index === columns.length - 1 ? '2px 0 2px 10px' : '2px 10px';
    if (mode === 'boxes') cellStyle += ` border: ${line}; padding: 8px 10px; background-color: ${bg};`;
    else if (mode === 'frame') cellStyle += `${index > 0 ? ` border-left: ${line};` : ''} padding: 8px 10px; background-color: ${bg};`;
    else if (mode === 'divider') cellStyle += `${index > 0 ? ` border-left: ${line};` : ''} padding: ${edge};`;
    else cellStyle += ` padding: ${edge};`;
    cell.setAttribute('style', cellStyle);
    return cell;
  });
  if (mode === 'boxes') tableStyle += ' border-collapse: separate; border-spacing: 8px 0;';
  if (mode === 'frame') tableStyle += ` border: ${line};${bg !== 'transparent' ? ` background-color: ${bg};` : ''}`;
  block.replaceWith(layoutTable(doc, cells, tableStyle));
}

function kanbanToTable(doc: Document, board: HTMLElement): void {
  const columns = [...board.children].filter((c): c is HTMLElement => c.classList.contains('zq-callout-column'));
  if (!columns.length) return;
  const width = percent(100 / columns.length);
  const cells = columns.map((column) => {
    const cell = doc.createElement('td');
    cell.append(...column.childNodes);
    const s = column.style;
    const border = s.border || '1px solid #d4d4d4';
    let cellStyle = `width: ${width}; vertical-align: top; padding: 6px 8px; border: ${border};`;
    if (s.borderTop) cellStyle += ` border-top: ${s.borderTop};`;
    if (s.backgroundColor) cellStyle += ` background-color: ${s.backgroundColor};`;
    cell.setAttribute('style', cellStyle);
    const dir = column.getAttribute('dir');
    if (dir) cell.setAttribute('dir', dir);
    return cell;
  });
  board.replaceWith(layoutTable(doc, cells, 'width: 100%; border-collapse: separate; border-spacing: 6px 0; margin: 6px 0;'));
}

function rowsToTable(doc: Document, list: HTMLElement): void {
  const table = doc.createElement('table');
  table.className = 'zq-docx-layout';
  table.setAttribute('style', 'width: 100%; border-collapse: collapse; margin: 4px 0 8px;');
  const body = doc.createElement('tbody');
  const rows = list.querySelectorAll(':scope > div, :scope > .contact-row, :scope > .tracker-row');
  const pairs: [Element | null, Element | null, string | null][] = rows.length
    ? [...rows].map((row) => [row.querySelector('dt'), row.querySelector('dd'), row.getAttribute('dir')])
    : [...list.querySelectorAll(':scope > dt')].map((dt) => [dt, dt.nextElementSibling?.tagName === 'DD' ? dt.nextElementSibling : null, null]);
  for (const [term, value, dir] of pairs) {
    const tr = doc.createElement('tr');
    const label = doc.createElement('td');
    label.setAttribute('style', 'width: 28%; padding: 4px 10px 4px 0; border-bottom: 1px solid #eceae6; color: #6b6660; font-weight: 600;');
    if (term) label.append(...term.childNodes);
    const cell = doc.createElement('td');
    cell.setAttribute('style', 'width: 72%; padding: 4px 0; border-bottom: 1px solid #eceae6; color: #0a0a0a;');
    const ownDir = dir ?? value?.getAttribute('dir');
    if (ownDir) cell.setAttribute('dir', ownDir);
    if (value) cell.append(...value.childNodes);
    tr.append(label, cell);
    body.append(tr);
  }
  table.append(body);
  list.replaceWith(table);
}

const DIRECTED = 'p, h1, h2, h3, h4, h5, h6, li, blockquote, td, th, .note-folder, .contact-role';

function settleDirections(doc: Document): void {
  for (const element of doc.querySelectorAll<HTMLElement>(DIRECTED)) {
    const own = element.getAttribute('dir')?.toLowerCase();
    if (own === 'rtl' || own === 'ltr') continue;
    const explicitAncestor = element.parentElement?.closest('[dir="rtl"], [dir="ltr"]');
    if (own !== 'auto' && explicitAncestor) continue;
    if (rtlText(element.textContent ?? '')) element.setAttribute('dir', 'rtl');
    else if (own === 'auto') element.removeAttribute('dir');
  }
}

/** The export document made ready for the converter: the layout blocks as tables, directions settled. */
export function prepareDocument(html: string): Document {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  for (const caret of doc.querySelectorAll('.zq-callout-caret')) caret.remove();
  for (const block of [...doc.querySelectorAll<HTMLElement>('.zq-columns')].reverse()) columnsToTable(doc, block);
  for (const board of [...doc.querySelectorAll<HTMLElement>('.zq-kanban-body')].reverse()) kanbanToTable(doc, board);
  for (const list of doc.querySelectorAll<HTMLElement>('dl.contact-rows, dl.tracker-list')) rowsToTable(doc, list);
  settleDirections(doc);
  return doc;
}

const serialized = (doc: Document): string => `<!doctype html>\n${doc.documentElement.outerHTML}`;

function backgroundColour(pageBg: string | null | undefined): string | null {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(pageBg?.trim() ?? '')?.[1];
  if (!hex) return null;
  const full = (hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex).toUpperCase();
  return full === 'FFFFFF' ? null : full;
}

function pageNumberFooter(prefs: PageNumbers | null | undefined): { default: Footer } | undefined {
  if (!prefs || !prefs.print || prefs.placement === 'off') return undefined;
  const alignment = prefs.placement === 'left' ? AlignmentType.LEFT : prefs.placement === 'right' ? AlignmentType.RIGHT : AlignmentType.CENTER;
  const run = { color: '6B6660', size: 18 };
  const children = prefs.format === 'of'
    ? [new TextRun({ ...run, children: [PageNumber.CURRENT] }), new TextRun({ ...run, text: ' / ' }), new TextRun({ ...run, children: [PageNumber.TOTAL_PAGES] })]
    : [new TextRun({ ...run, children: [PageNumber.CURRENT] })];
  return { default: new Footer({ children: [new Paragraph({ alignment, children })] }) };
}

/** The Word document of an export document (prepared here), as bytes. */
export async function renderHtmlToDocxBytes(html: string, options: DocxOptions): Promise<Uint8Array> {
  const doc = prepareDocument(html);
  const rasterizer = options.rasterizer === undefined ? browserRasterizer() : options.rasterizer;
  const images = new Map(options.images ?? []);
  if (rasterizer) for (const [key, picture] of await redrawPictures(doc, rasterizer)) images.set(key, picture);
  const converted = convertHtml(serialized(doc), { stylesheet: EXTRA_STYLESHEET, images, maxImageWidth: LARGEST_PICTURE_WIDTH });
  const background = backgroundColour(options.pageBg);
  const document = new WordDocument({
    title: options.title.trim() || 'Untitled',
    creator: 'Tessellarium',
    background: background ? { color: background } : undefined,
    numbering: { config: converted.numbering },
    footnotes: converted.footnotes,
    endnotes: converted.endnotes,
    sections: [
      {
        properties: { page: { size: A4, margin: { top: MARGIN, right: MARGIN, bottom: MARGIN, left: MARGIN } } },
        footers: pageNumberFooter(options.pageNumbers),
        children: converted.blocks.length ? converted.blocks : [new Paragraph({})],
      },
    ],
  });
  return Packer.pack(document, 'uint8array');
}

/** The same, as a blob of the Word type. */
export async function renderHtmlToDocxBlob(html: string, options: DocxOptions): Promise<Blob> {
  return new Blob([(await renderHtmlToDocxBytes(html, options)) as BlobPart], { type: DOCX_MIME });
}
