// The names of exported and backed-up files named after an item, and the vault field list's
// Markdown form. The exports, the backups and the drawing exports all name files through here.

const RESERVED_DEVICE = /^(con|prn|aux|nul|com\d|lpt\d)$/;

/** A file-name slug of a title: lower-case a–z and 0–9 joined by "-", at most 60, "untitled" when empty. */
export function exportSlug(title: string): string {
  const slug = title
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60);
  if (slug === '') return 'untitled';
  return RESERVED_DEVICE.test(slug) ? `${slug}_` : slug;
}

/** One slug per item in list order; a slug already taken gets "-2", "-3" and so on. */
export function uniqueExportSlugs(items: ReadonlyArray<{ title: string }>): string[] {
  const taken = new Set<string>();
  const counts = new Map<string, number>();
  return items.map(({ title }) => {
    const slug = exportSlug(title);
    let name = slug;
    let count = counts.get(slug) ?? 1;
    while (taken.has(name)) {
      count += 1;
      name = `${slug}-${count}`;
    }
    counts.set(slug, count);
    taken.add(name);
    return name;
  });
}

/** A name Windows can hold: no trailing dots or spaces, and a device-name stem gets "_" after it. */
export function windowsSafeName(name: string): string {
  const trimmed = name.replace(/[. ]+$/, '');
  const dot = trimmed.indexOf('.');
  const stem = dot === -1 ? trimmed : trimmed.slice(0, dot);
  if (!RESERVED_DEVICE.test(stem.toLowerCase())) return trimmed;
  return `${stem}_${trimmed.slice(stem.length)}`;
}

/** True for a blank title and for "untitled" with an optional number behind it, in any case. */
export function isUntitledTitle(title: string): boolean {
  const trimmed = title.trim();
  return trimmed === '' || /^untitled(?:[\s._-]*\d+)?$/i.test(trimmed);
}

export interface VaultField {
  label: string;
  value: string;
  secret: boolean;
  mono: boolean;
}

export interface VaultFieldList {
  fields: VaultField[];
  notes: string;
  notesLabel: string;
  files: string[];
  filesLabel: string;
}

function escapeLabel(text: string): string {
  return text.replace(/\s+/g, ' ').replace(/[\\`*_[\]<>#|~]/g, (char) => `\\${char}`);
}

function longestBacktickRun(value: string): number {
  let longest = 0;
  for (const run of value.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

function fieldMarkdown(field: VaultField): string {
  const label = `**${escapeLabel(field.label)}:**`;
  const run = longestBacktickRun(field.value);
  if (/[\r\n]/.test(field.value)) {
    const fence = '`'.repeat(Math.max(3, run + 1));
    return `${label}\n\n${fence}\n${field.value}\n${fence}`;
  }
  const fence = '`'.repeat(run + 1);
  const pad = field.value.startsWith('`') || field.value.endsWith('`') ? ' ' : '';
  return `${label} ${fence}${pad}${field.value}${pad}${fence}`;
}

/** The field list as Markdown blocks: fields, then the notes, then the file names. Secrets in full. */
export function vaultFieldsMarkdown(list: VaultFieldList): string {
  const blocks = list.fields.map(fieldMarkdown);
  if (list.notes) blocks.push(`**${escapeLabel(list.notesLabel)}:**\n\n${list.notes}`);
  if (list.files.length > 0) {
    blocks.push(`**${escapeLabel(list.filesLabel)}:**\n\n${list.files.map((name) => `- ${escapeLabel(name)}`).join('\n')}`);
  }
  return blocks.join('\n\n');
}
