// Test helpers and the documents the Word tests make: each case is converted and checked on its
// XML by the converter tests, and every one of them is opened in LibreOffice by the file check.
import { Document, Math as WordMath, Packer, Paragraph, type MathComponent } from 'docx';
import { strFromU8, unzipSync } from 'fflate';
import type { MediaSource } from '../../backup/fullBackup';
import type { SaveResult } from '../../backup/saveFile';
import type { NoteRecord } from '../../notes/noteRecord';
import { item } from '../../notesView/testItems';
import { memorySink } from '../../backup/zipWriter';
import { prepareRender } from '../../markdown/render';
import { normalizePageNumbers } from '../../settings/pagePrefs';
import { buildNoteHtmlDocument } from '../noteDocument';
import type { ExportEnv } from '../noteExports';
import { contactSheetOf, vaultItemFields, type FieldWords } from '../vaultFields';
import type { WordExportDeps } from './wordExports';
import { renderHtmlToDocxBytes, type DocxOptions } from './exportDocx';
import { latexToMath } from './latex';
import type { MathPart } from './mathObjects';

/** The text of one part of a packed Word file ("word/document.xml" by default). */
export function docxPart(bytes: Uint8Array, part = 'word/document.xml'): string {
  const file = unzipSync(bytes)[part];
  if (!file) throw new Error(`no ${part} in the package`);
  return strFromU8(file);
}

/** A Word file holding one paragraph with one equation of these parts. */
export function equationDocx(parts: readonly MathPart[]): Promise<Uint8Array> {
  const document = new Document({ sections: [{ children: [new Paragraph({ children: [new WordMath({ children: parts as MathComponent[] })] })] }] });
  return Packer.pack(document, 'uint8array');
}

const REAL_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

function page(body: string, head = ''): string {
  return `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;
}

/** A real PNG of any size: the 1×1 picture with its IHDR size rewritten (LibreOffice opens it all the same). */
export function pngOfSize(width: number, height: number): string {
  const bytes = Uint8Array.from(atob(REAL_PNG.split(',')[1]!), (c) => c.charCodeAt(0));
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return `data:image/png;base64,${btoa(String.fromCharCode(...bytes))}`;
}

export const PICTURE = 'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee';
export const GONE = 'ffffffff-bbbb-cccc-dddd-eeeeeeeeeeee';
const pictureBytes = Uint8Array.from(atob(pngOfSize(40, 20).split(',')[1]!), (c) => c.charCodeAt(0));

const fieldWords: FieldWords = {
  label: (key) => key, customField: 'Custom', notes: 'Notes', files: 'Files', yes: 'Yes', no: 'No',
  addressLines: (address) => [address.street], labelled: (group, label) => `${group} (${label})`, language: 'en',
};

/** A save guard and an export environment in memory, whose documents are the app's own page builder. */
export function wordDeps(result: SaveResult = { ok: true, path: '/home/u/out' }): WordExportDeps & { saved: { name: string; bytes: Uint8Array }[] } {
  const saved: { name: string; bytes: Uint8Array }[] = [];
  const media: MediaSource = {
    picture: async (id) => (id === PICTURE ? pictureBytes : null),
    attachment: async () => null,
  };
  const env: ExportEnv = {
    media,
    saveBlob: async (blob, name) => {
      saved.push({ name, bytes: new Uint8Array(await blob.arrayBuffer()) });
      return result;
    },
    saveStream: async (name, writer) => {
      const sink = memorySink();
      await writer(sink);
      saved.push({ name, bytes: sink.bytes() });
      return result;
    },
    folders: [],
    vaultFields: (entry) => vaultItemFields(entry, fieldWords),
    pageBackground: (entry) => (entry.tags.includes('tinted') ? '#fef6d5' : '#ffffff'),
    document: async (entry, body, bare) => {
      await prepareRender(body);
      return buildNoteHtmlDocument({
        item: { ...entry, body }, folderPath: [], bare, pageBackground: entry.tags.includes('tinted') ? '#fef6d5' : '#ffffff',
        settings: {
          language: 'en', lineSpacing: 'normal', nestedNumbers: 'flat', pageNumbers: normalizePageNumbers(undefined), noteFont: 'sans', checkedTasks: 'fade-strike',
          formatTime: () => '', scheduleLine: null, untitled: 'Untitled',
          vaultFields: entry.type === 'contact' ? null : vaultItemFields(entry, fieldWords),
          contactSheet: entry.type === 'contact' ? contactSheetOf(entry.title, entry.body, fieldWords) : null,
        },
      });
    },
    now: () => new Date('2026-05-01T10:00:00Z'),
  };
  return { saved, env, pageNumbers: null, today: () => '2026-05-01', rasterizer: null };
}

/** The notes of the archive tests: two of one title, a drawing and a template left out, a missing picture. */
export const ARCHIVE_ITEMS: readonly NoteRecord[] = [
  item({ title: 'Trip', body: `Photo ![p](zq:img/${PICTURE})` }),
  item({ title: 'Trip', body: `Lost ![p](zq:img/${GONE})` }),
  item({ title: 'Sketch', type: 'drawing' }),
  item({ title: 'Form', type: 'template' }),
];
/** The text LibreOffice reads back from each archive entry. */
export const ARCHIVE_TEXT: Readonly<Record<string, string[]>> = { 'trip.docx': ['Trip', 'Photo'], 'trip-2.docx': ['Trip', 'Lost'] };

export const SINGLE_ITEM: NoteRecord = item({ title: 'Meeting notes', body: '# Agenda\n\n- one\n\nShare $\\frac{a}{b}$ each' });
export const SINGLE_TEXT = ['Meeting notes', 'Agenda', 'one'];
const nested = (depth: number) => `${'<span style="color:#FF0000">'.repeat(depth)}deep text${'</span>'.repeat(depth)}`;

/** The documents of the converter tests: the HTML, and the text LibreOffice must read back. */
export const CONVERTER_CASES = {
  lineHeightNumber: { html: page('<p style="line-height: 1.2">single</p>'), text: ['single'] },
  lineHeightPercent: { html: page('<p style="line-height: 150%">one and a half</p>'), text: ['one and a half'] },
  lineHeightLength: { html: page('<p style="line-height: 18pt">at least</p>'), text: ['at least'] },
  marks: { html: page('<p><span style="background: #FFFF00">yellow</span> and <span style="background-color: #FFFF01">almost</span></p>'), text: ['yellow and almost'] },
  unsafeLink: { html: page('<p><a href=" javascript:alert(1)">click me</a> or <a href="https://example.org/a">visit</a></p>'), text: ['click me or visit'] },
  rowspanZero: {
    html: page('<table><tbody><tr><td rowspan="0">tall</td><td>r1</td></tr><tr><td>r2</td></tr><tr><td>r3</td></tr></tbody></table>'),
    text: ['tall', 'r1', 'r2', 'r3'],
  },
  lists: {
    html: page('<ol start="5"><li>fifth</li><li>sixth</li></ol><p>between</p><ol><li>first again</li></ol>'),
    text: ['5. fifth', '6. sixth', 'between', '1. first again'],
  },
  pictures: {
    html: page(`<p>before<img src="data:image/webp;base64,UklGRiQAAABXRUJQVlA4IBgAAAAwAQCdASoBAAEAAwA0JaQAA3AA/vuUAAA=" alt="webp">after</p><p><img src="${pngOfSize(2000, 1000)}" alt="wide"></p>`),
    text: ['beforeafter'],
  },
  deepSpans: { html: page(`<p>${nested(600)}</p>`), text: ['deep text'] },
  fontStack: { html: page('<p style="font-family: system-ui, -apple-system, BlinkMacSystemFont, \'Segoe UI\', sans-serif">system font</p>'), text: ['system font'] },
  deepSpansShallow: { html: page('<p><span style="color:#FF0000">deep text</span></p>'), text: ['deep text'] },
  tinted: { html: page('<p>tinted page</p>'), text: ['tinted page'], options: { pageBg: '#fe9', pageNumbers: { placement: 'right', format: 'of', print: true, fullScreen: false, editor: false } } },
  plain: { html: page('<p>plain page</p>'), text: ['plain page'], options: { pageBg: '#ffffff', pageNumbers: { placement: 'off', format: 'of', print: true, fullScreen: false, editor: false } } },
  notes: {
    html: page('<p>Body text<sup class="footnote-ref"><a href="#fn1-1" id="fn1-ref-1-1">1</a></sup> goes on.</p><section class="footnotes" role="doc-endnotes"><hr><ol><li id="fn1-1"><p>The note itself. <a href="#fn1-ref-1-1" class="footnote-backref" role="doc-backlink">↩︎</a></p></li></ol></section>'),
    text: ['Body text', 'goes on.'],
  },
  formulas: {
    html: page('<p>Area <span data-latex="\\frac{a}{b}"></span> and <span data-latex="\\frac{a"></span> end</p>'),
    text: ['Area', '\\frac{a end'],
  },
} as const;

/**
 * Every formula the equation tests write into a Word file, with a piece of the StarMath text
 * LibreOffice reads back from it. `equationXml` refuses formulas that are not listed here.
 */
export const EQUATION_CASES: Readonly<Record<string, string>> = {
  '\\frac{a}{b}': '{a} over {b}',
  'a \\over b': '{a} over {b}',
  '{n \\choose k}': 'binom',
  '$$x$$': 'x',
  'x': 'x',
  '\\[x+1\\]': 'x',
  'x+1': 'x',
  '\\sum_{i=1}^n i^2 = x': 'sum from {i=1} to {n}',
  '\\int_0^1 f': 'int',
  '\\int\\limits_0^1 f': 'int',
  '\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\\\ \\end{pmatrix}': 'matrix',
  '\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}': 'matrix',
  '\\begin{align} a &= b \\tag{1} \\end{align}': 'stack',
  '\\text{if } x > 0': 'if',
  '\\not\\in': '∉',
  '\\notin': '∉',
  '\\not\\approx': '≉',
};

/** The `m:oMath` element of an equation file of a listed formula. */
export async function equationXml(latex: string): Promise<string> {
  if (!(latex in EQUATION_CASES)) throw new Error(`list ${latex} in EQUATION_CASES, so that LibreOffice opens its file too`);
  const xml = docxPart(await equationDocx(latexToMath(latex)));
  return /<m:oMath>.*<\/m:oMath>/s.exec(xml)?.[0] ?? '';
}

/** The Word file of a converter case. */
export function caseDocx(name: keyof typeof CONVERTER_CASES): Promise<Uint8Array> {
  const { html, options } = CONVERTER_CASES[name] as { html: string; options?: Partial<DocxOptions> };
  return renderHtmlToDocxBytes(html, { title: name, rasterizer: null, ...options });
}
