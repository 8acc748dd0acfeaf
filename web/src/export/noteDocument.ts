// The self-contained web page of one item that the web-page, picture, Word and print exports share:
// the header, the content (the rendered body, a bookmark's text or a vault item's field table), one
// stylesheet with the print and page rules, and a content policy that forbids every fetch.
import type { VaultFieldList } from '../backup/exportNames';
import { keepBlankLines, renderNoteBody } from '../markdown/bodyLayout';
import { escapeHtml } from '../markdown/inline';
import { renderMarkdown } from '../markdown/render';
import type { NoteRecord } from '../notes/noteRecord';
import { printPageStyle, type PageNumbers } from '../settings/pagePrefs';
import { parseLinkBody } from '../vault/bodies';

export const EXPORT_CSP = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'";

const EMOJI_FONTS = '"Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"';
const FONT_STACKS: Record<'sans' | 'serif' | 'mono', string> = {
  sans: 'ui-sans-serif, system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif',
  serif: 'ui-serif, Georgia, Cambria, "Times New Roman", Times, serif',
  mono: 'ui-monospace, SFMono-Regular, Menlo, Consolas, "Liberation Mono", monospace',
};
const NO_CONTENT = new Set(['drawing', 'canvas', 'doodle']);

/** What the document takes from the settings and the interface, so the builder reads no global state. */
export interface DocumentSettings {
  language: string;
  lineSpacing: string;
  nestedNumbers: 'flat' | 'outline';
  pageNumbers: PageNumbers;
  /** "sans", "serif", "mono", or the family name of a font of the device. */
  noteFont: string;
  checkedTasks: 'fade-strike' | 'fade' | 'strike' | 'none';
  /** The item's time as the reader's date and time. */
  formatTime: (iso: string) => string;
  /** The schedule line for the header, or null when the item has none to show. */
  scheduleLine: string | null;
  untitled: string;
  /** The labelled fields of a vault item; null for every other kind. */
  vaultFields: VaultFieldList | null;
  /** A contact's sheet; null for every other kind. */
  contactSheet?: ContactSheet | null;
  /** The item's logged tracker values under their heading; null when it has none. */
  trackers?: { heading: string; rows: readonly { label: string; value: string }[] } | null;
}

/** A contact as the page shows it: groups of labelled rows, the notes, a tile and a role line. */
export interface ContactSheet {
  groups: { title: string; rows: { label: string; value: string; href?: string | null; lines?: boolean }[] }[];
  notes: string;
  notesTitle: string;
  /** A "data:image/" picture, else the initials. */
  photo: string | null;
  initials: string;
  role: string;
}

export interface NoteDocumentInput {
  item: Pick<NoteRecord, 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'editedAt'> & { type?: string };
  folderPath: readonly string[];
  bare: boolean;
  /** The page tint of the item's colour; "#ffffff" for none. */
  pageBackground: string;
  settings: DocumentSettings;
}

// A "<" in a font name could end the style element; CSS reads "\3c " as the same character.
export const cssFontText = (text: string): string => text.replace(/</g, '\\3c ');

function fontStack(choice: string): string {
  if (choice === 'serif' || choice === 'mono' || choice === 'sans') return FONT_STACKS[choice];
  const custom = choice.trim();
  if (custom === '') return FONT_STACKS.sans;
  return `"${custom.replace(/["\\]/g, '')}", ${FONT_STACKS.sans}`;
}

const lineHeightOf = (spacing: string): number => (spacing === 'tight' ? 1.42 : spacing === 'normal' ? 1.65 : 1.62);

function vaultTable(list: VaultFieldList, locale: string): string {
  const rows = list.fields
    .map((field) => `<tr><th scope="row">${escapeHtml(field.label)}</th><td${field.mono ? ' class="mono"' : ''}>${escapeHtml(field.value)}</td></tr>`)
    .join('');
  let html = rows ? `<table class="vault-fields"><tbody>${rows}</tbody></table>` : '';
  if (list.notes.trim()) html += `<div class="vault-notes"><p><strong>${escapeHtml(list.notesLabel)}</strong></p>${renderMarkdown(keepBlankLines(list.notes), locale)}</div>`;
  if (list.files.length > 0) html += `<div class="vault-notes"><p><strong>${escapeHtml(list.filesLabel)}</strong></p><ul>${list.files.map((name) => `<li>${escapeHtml(name)}</li>`).join('')}</ul></div>`;
  return html;
}

function contactGroups(sheet: ContactSheet, locale: string): string {
  const groups = sheet.groups
    .filter((group) => group.rows.length > 0)
    .map((group) => {
      const rows = group.rows.map((row) => {
        const shown = row.lines ? row.value.split('\n').map(escapeHtml).join('<br>') : escapeHtml(row.value);
        const value = row.href ? `<a href="${escapeHtml(row.href)}">${shown}</a>` : shown;
        return `<div class="contact-row"><dt>${escapeHtml(row.label)}</dt><dd dir="auto">${value}</dd></div>`;
      });
      return `<section class="contact-group"><h2>${escapeHtml(group.title)}</h2><dl class="contact-rows">${rows.join('')}</dl></section>`;
    });
  if (sheet.notes.trim()) {
    groups.push(`<section class="contact-group contact-notes" dir="auto"><h2>${escapeHtml(sheet.notesTitle)}</h2>${renderMarkdown(keepBlankLines(sheet.notes), locale)}</section>`);
  }
  return groups.join('');
}

function contactTile(sheet: ContactSheet): string {
  if (sheet.photo?.startsWith('data:image/')) return `<img class="contact-tile" alt="" src="${escapeHtml(sheet.photo)}">`;
  return sheet.initials ? `<div class="contact-tile contact-initials" aria-hidden="true">${escapeHtml(sheet.initials)}</div>` : '';
}

function trackerSection(trackers: DocumentSettings['trackers']): string {
  if (!trackers || trackers.rows.length === 0) return '';
  const rows = trackers.rows.map((row) => `<div class="tracker-row"><dt>${escapeHtml(row.label)}</dt><dd dir="auto">${escapeHtml(row.value)}</dd></div>`);
  return `<section class="trackers"><h2>${escapeHtml(trackers.heading)}</h2><dl class="tracker-list">${rows.join('')}</dl></section>`;
}

function bookmarkMarkdown(body: string): string {
  const link = parseLinkBody(body);
  const address = link.url.trim();
  if (!address) return link.notes;
  return link.notes.trim() ? `<${address}>\n\n${link.notes}` : `<${address}>`;
}

/** The item's content as HTML, before the line-spacing pass. */
function renderedContent(input: NoteDocumentInput): string {
  const { item, settings } = input;
  const type = item.type ?? 'note';
  if (NO_CONTENT.has(type)) return '';
  if (settings.contactSheet) return contactGroups(settings.contactSheet, settings.language);
  if (settings.vaultFields) return vaultTable(settings.vaultFields, settings.language);
  if (type === 'link') return renderMarkdown(bookmarkMarkdown(item.body), settings.language);
  return renderMarkdown(item.body, settings.language);
}

function stylesheet(input: NoteDocumentInput, tinted: boolean): string {
  const { settings } = input;
  const body = cssFontText(`${fontStack(settings.noteFont)}, ${EMOJI_FONTS}`);
  const lineHeight = lineHeightOf(settings.lineSpacing);
  const paragraphGap = settings.lineSpacing === 'normal' ? '0.65em' : '0';
  const border = tinted ? 'rgba(10, 10, 10, 0.14)' : '#e5e5e5';
  const outline = settings.nestedNumbers === 'outline'
    ? 'ol { counter-reset: item; } ol > li { display: block; } ol > li::before { content: counters(item, ".") ". "; counter-increment: item; }'
    : '';
  const checked = {
    'fade-strike': '.task-done { opacity: 0.55; text-decoration: line-through; }',
    fade: '.task-done { opacity: 0.55; }',
    strike: '.task-done { text-decoration: line-through; }',
    none: '',
  }[settings.checkedTasks];
  const tintLayer = tinted ? `html::before { content: ""; position: fixed; inset: 0; z-index: -1; background: ${input.pageBackground}; }` : '';
  const withNumbers = settings.pageNumbers.print && settings.pageNumbers.placement !== 'off';
  const pageRules = printPageStyle(settings.pageNumbers, input.pageBackground).replace(' body { padding: 20mm; }', '');
  return [
    ':root { color-scheme: light; --text: #0a0a0a; --soft: #404040; --muted: #6a6a6a; --accent: #1e40af; --border: ' + border + '; }',
    `html { background: ${input.pageBackground}; }`,
    `body { margin: 0; color: var(--soft); font-family: ${body}; font-size: 15.5px; line-height: ${lineHeight}; }`,
    '.page { max-width: 720px; margin: 0 auto; padding: 48px 32px 64px; }',
    `p { margin: 0 0 ${paragraphGap}; }`,
    '.note-title { color: var(--text); font-size: 2.2rem; font-weight: 700; line-height: 1.2; margin: 0 0 8px; }',
    '.meta, .note-folder, .tags { color: var(--muted); font-size: 13px; margin: 2px 0; }',
    '.tags span { margin-inline-end: 6px; }',
    '.note-head { margin-bottom: 24px; }',
    'h1, h2, h3, h4, h5, h6 { color: var(--text); line-height: 1.3; margin: 1.2em 0 0.4em; }',
    '.content h1 { font-size: 1.452em; } .content h2 { font-size: 1.258em; } .content h3 { font-size: 1.129em; }',
    '.content h4 { font-size: 1.065em; } .content h5 { font-size: 1.032em; } .content h6 { font-size: 1em; }',
    'a { color: var(--accent); }',
    'img, svg, video { max-width: 100%; height: auto; }',
    'table { border-collapse: collapse; margin: 12px 0; } th, td { border: 1px solid var(--border); padding: 6px 10px; text-align: start; vertical-align: top; }',
    'pre { background: rgba(10, 10, 10, 0.04); padding: 12px; border-radius: 6px; overflow-x: auto; } code { font-family: ' + cssFontText(FONT_STACKS.mono) + '; font-size: 0.92em; }',
    'blockquote { border-inline-start: 3px solid var(--border); margin: 12px 0; padding: 0 12px; color: var(--muted); }',
    '.vault-fields th { color: var(--muted); font-weight: 600; width: 32%; } .vault-fields .mono { font-family: ' + cssFontText(FONT_STACKS.mono) + '; word-break: break-all; }',
    '.vault-notes { margin-top: 16px; }',
    '.note-head.has-tile { display: grid; grid-template-columns: 72px 1fr; column-gap: 16px; align-items: center; }',
    '.contact-tile { width: 72px; height: 72px; border-radius: 50%; object-fit: cover; grid-row: span 6; }',
    '.contact-initials { display: flex; align-items: center; justify-content: center; background: #e2e7fe; color: var(--text); font-size: 26px; font-weight: 600; }',
    '.contact-role { color: var(--muted); margin: 0; }',
    '.contact-group h2 { font-size: 1em; color: var(--muted); text-transform: uppercase; letter-spacing: 0.04em; margin-top: 1.4em; }',
    '.contact-rows { margin: 0; } .contact-row { display: grid; grid-template-columns: 28% 1fr; gap: 10px; padding: 4px 0; border-bottom: 1px solid var(--border); }',
    '.contact-row dt { color: var(--muted); font-weight: 600; } .contact-row dd { margin: 0; color: var(--text); }',
    '.trackers { margin: 0 0 24px; } .trackers h2 { font-size: 1em; color: var(--muted); text-transform: uppercase; letter-spacing: 0.04em; margin: 0 0 6px; }',
    '.tracker-list { margin: 0; } .tracker-row { display: grid; grid-template-columns: 28% 1fr; gap: 10px; padding: 4px 0; border-bottom: 1px solid var(--border); }',
    '.tracker-row dt { color: var(--muted); font-weight: 600; } .tracker-row dd { margin: 0; color: var(--text); }',
    outline,
    checked,
    '@media (max-width: 560px) { .zq-columns { display: block !important; } }',
    tintLayer,
    '@media print {',
    '  body { font-size: 10pt; color: #4a4a4a; -webkit-print-color-adjust: exact; print-color-adjust: exact; }',
    '  .zq-spoiler { filter: none !important; color: inherit !important; border: 1px dashed #9a9a9a; border-radius: 999px; padding: 0 6px; }',
    '  a { color: var(--accent); text-decoration: none; }',
    withNumbers ? '' : '  .page { padding: 20mm; max-width: none; }',
    '}',
    pageRules,
  ].filter(Boolean).join('\n');
}

/** The content of the document's article: the rendered body after the line-spacing pass. */
export const noteContentHtml = (input: NoteDocumentInput): string => renderNoteBody(renderedContent(input), input.settings.lineSpacing);

/** The whole document as HTML text, around `content` when it was rendered already (and given its site icons). */
export function buildNoteHtmlDocument(input: NoteDocumentInput, content: string = noteContentHtml(input)): string {
  const { item, settings, bare } = input;
  const title = item.title.trim() || settings.untitled;
  const tinted = input.pageBackground.toLowerCase() !== '#ffffff';
  const sheet = settings.contactSheet ?? null;
  const tile = sheet ? contactTile(sheet) : '';
  const head: string[] = [`${tile}<h1 class="note-title" dir="auto">${escapeHtml(title)}</h1>`];
  if (!bare && settings.scheduleLine) head.push(`<p class="meta schedule">${escapeHtml(settings.scheduleLine)}</p>`);
  if (sheet?.role) head.push(`<p class="contact-role" dir="auto">${escapeHtml(sheet.role)}</p>`);
  if (!bare) {
    head.push(`<p class="meta">${escapeHtml(settings.formatTime(item.editedAt || item.updatedAt))}</p>`);
    if (input.folderPath.length > 0) head.push(`<p class="note-folder" dir="auto">${escapeHtml(input.folderPath.join(' / '))}</p>`);
    if (item.tags.length > 0) head.push(`<p class="tags">${item.tags.map((tag) => `<span>#${escapeHtml(tag)}</span>`).join('')}</p>`);
  }
  const language = escapeHtml(settings.language);
  return [
    '<!doctype html>',
    `<html lang="${language}"${tinted ? ` data-page-bg="${escapeHtml(input.pageBackground)}"` : ''}>`,
    '<head>',
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${EXPORT_CSP}">`,
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(title)}</title>`,
    `<style>\n${stylesheet(input, tinted)}\n</style>`,
    '</head>',
    `<body><div class="page"><header class="note-head${tile ? ' has-tile' : ''}">${head.join('')}</header>${trackerSection(settings.trackers)}<article class="content">${content}</article></div></body>`,
    '</html>',
    '',
  ].join('\n');
}
