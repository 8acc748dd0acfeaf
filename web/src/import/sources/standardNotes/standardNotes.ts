// Standard Notes: the decrypted backup, one JSON file of items (bare, or inside the export zip).
// Notes carry their editor's type; tags are items that reference their notes (and a parent tag
// when nested). Uploaded files never travel in a backup, so their places are marked and counted.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import { importLogTexts } from '../../importLogTexts';
import { type ImportBlob, type ImportItem, type ImportProgress, type ParsedImport, placeholderKey } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip } from '../../zipReader';
import { VaultImportBuilder } from '../vault/builder';
import { superToMarkdown } from './superNote';

const { say, counted } = importLogTexts('standardNotes');

export const BACKUP_FILE = 'Standard Notes Backup and Import File.txt';

export const standardNotesTexts = {
  readingFile: () => say('readingFile', 'Reading file…'),
  parsingJson: () => say('parsingJson', 'Parsing JSON…'),
  mappingTags: () => say('mappingTags', 'Mapping tags…'),
  noBackupFile: (name: string) => say('noBackupFile', 'This zip doesn\'t contain a "{{name}}" file. Make sure you picked the Standard Notes export zip.', { name }),
  notJson: () => say('notJson', 'That file is not valid JSON. Make sure you exported as "Decrypted", not "Encrypted".'),
  noItems: () => say('noItems', 'That file is missing the expected "items" array. Not a Standard Notes backup.'),
  encrypted: () =>
    say(
      'encrypted',
      'That backup is encrypted. In Standard Notes, export again and pick "Decrypted" - we never receive your Standard Notes password, so we cannot unlock this file.',
    ),
  noNotes: () => say('noNotes', 'No notes found in that backup. Make sure you exported your notes from Standard Notes as "Decrypted".'),
  version: (version: string) => say('version', 'Unexpected backup format version "{{version}}" (expected "004"). Parsing anyway.', { version }),
  fileMarker: (name: string) => say('fileMarker', '[File "{{name}}" - not in the backup]', { name }),
  unnamedFile: () => say('unnamedFile', 'attachment'),
  checklists: (count: number) => counted('checklists', count, 'Converted {{count}} checklist into tasks you can tick off.', 'Converted {{count}} checklists into tasks you can tick off.'),
  superNotes: (count: number) =>
    counted('superNotes', count, 'Converted {{count}} Super note, with headings, lists, tables and formatting kept.', 'Converted {{count}} Super notes, with headings, lists, tables and formatting kept.'),
  codeNotes: (count: number) => counted('codeNotes', count, 'Kept {{count}} code note as a code block.', 'Kept {{count}} code notes as code blocks.'),
  spreadsheets: (count: number) => counted('spreadsheets', count, 'Converted {{count}} spreadsheet into tables.', 'Converted {{count}} spreadsheets into tables.'),
  richText: (count: number) => counted('richText', count, 'Converted {{count}} rich-text note with its formatting.', 'Converted {{count}} rich-text notes with their formatting.'),
  authenticator: (count: number) =>
    counted('authenticator', count, 'Moved {{count}} authenticator entry into the Vault as a login.', 'Moved {{count}} authenticator entries into the Vault as logins.'),
  embedded: (count: number) => counted('embedded', count, 'Imported {{count}} embedded file.', 'Imported {{count}} embedded files.'),
  locked: (count: number) => counted('locked', count, 'Kept {{count}} locked note read-only.', 'Kept {{count}} locked notes read-only.'),
  folders: (count: number) => counted('folders', count, 'Rebuilt {{count}} folder from your nested tags.', 'Rebuilt {{count}} folders from your nested tags.'),
  badChecklists: (count: number) =>
    counted(
      'badChecklists',
      count,
      '{{count}} checklist used a format we don\'t recognize. It was imported as plain text so nothing is lost.',
      '{{count}} checklists used a format we don\'t recognize. They were imported as plain text so nothing is lost.',
    ),
  badSuper: (count: number) =>
    counted(
      'badSuper',
      count,
      '{{count}} Super note could not be read. It was imported as plain text so nothing is lost.',
      '{{count}} Super notes could not be read. They were imported as plain text so nothing is lost.',
    ),
  badSpreadsheets: (count: number) =>
    counted(
      'badSpreadsheets',
      count,
      '{{count}} spreadsheet could not be read. It was imported as plain text so nothing is lost.',
      '{{count}} spreadsheets could not be read. They were imported as plain text so nothing is lost.',
    ),
  badAuthenticator: (count: number) =>
    counted(
      'badAuthenticator',
      count,
      '{{count}} authenticator note could not be read. It was imported as plain text so nothing is lost.',
      '{{count}} authenticator notes could not be read. They were imported as plain text so nothing is lost.',
    ),
  missingFiles: (count: number) =>
    counted(
      'missingFiles',
      count,
      '{{count}} uploaded file is not in the backup, because Standard Notes backups never include file contents. Its note marks where the file was. Download the file from Standard Notes and add it again.',
      '{{count}} uploaded files are not in the backup, because Standard Notes backups never include file contents. Each note marks where a file was. Download the files from Standard Notes and add them again.',
    ),
  emptyTags: (count: number) =>
    counted(
      'emptyTags',
      count,
      'Skipped {{count}} tag with no notes. Tags in Tessellarium only appear once a note carries them.',
      'Skipped {{count}} tags with no notes. Tags in Tessellarium only appear once a note carries them.',
    ),
};

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const APP_DATA = 'org.standardnotes.sn';

type NoteType = 'plain' | 'super' | 'code' | 'spreadsheet' | 'rich-text' | 'task' | 'authentication';

const EDITORS: Readonly<Record<string, NoteType>> = {
  'org.standardnotes.code-editor': 'code',
  'org.standardnotes.standard-sheets': 'spreadsheet',
  'org.standardnotes.sheets': 'spreadsheet',
  'org.standardnotes.plus-editor': 'rich-text',
  'org.standardnotes.bold-editor': 'rich-text',
  'org.standardnotes.simple-task-editor': 'task',
  'org.standardnotes.advanced-checklist': 'task',
  'org.standardnotes.token-vault': 'authentication',
};
const NOTE_TYPES: Readonly<Record<string, NoteType>> = {
  super: 'super',
  code: 'code',
  spreadsheet: 'spreadsheet',
  'rich-text': 'rich-text',
  task: 'task',
  authentication: 'authentication',
};

function noteTypeOf(content: Row): NoteType {
  return NOTE_TYPES[text(content.noteType)] ?? EDITORS[text(content.editorIdentifier)] ?? 'plain';
}

const time = (value: unknown): string | null => {
  const parsed = typeof value === 'string' || typeof value === 'number' ? new Date(value).getTime() : NaN;
  return Number.isFinite(parsed) && parsed > 0 ? new Date(parsed).toISOString() : null;
};

/** A spreadsheet document (sheets of rows of indexed cells) as one Markdown table per sheet. */
export function sheetsToMarkdown(json: string): string {
  const parsed: unknown = JSON.parse(json);
  if (!isRow(parsed) || !Array.isArray(parsed.sheets)) throw new Error('not a spreadsheet');
  const sheets = parsed.sheets.filter(isRow);
  const blocks: string[] = [];
  for (const sheet of sheets) {
    const grid: string[][] = [];
    for (const [rowAt, row] of (Array.isArray(sheet.rows) ? sheet.rows.filter(isRow) : []).entries()) {
      const rowIndex = typeof row.index === 'number' ? row.index : rowAt;
      if (!Number.isInteger(rowIndex) || rowIndex < 0 || rowIndex > 100_000) continue;
      const cells: string[] = (grid[rowIndex] = grid[rowIndex] ?? []);
      for (const [cellAt, cell] of (Array.isArray(row.cells) ? row.cells.filter(isRow) : []).entries()) {
        const index = typeof cell.index === 'number' ? cell.index : cellAt;
        if (!Number.isInteger(index) || index < 0 || index > 1_000) continue;
        const value = cell.value === undefined || cell.value === null ? '' : String(cell.value);
        cells[index] = value.replace(/\r?\n/g, ' ').replace(/\|/g, '\\|').trim();
      }
    }
    const rows = Array.from(grid, (row) => Array.from(row ?? [], (cell) => cell ?? ''));
    while (rows.length > 0 && rows[rows.length - 1]!.every((cell) => cell === '')) rows.pop();
    if (rows.length === 0) continue;
    const width = Math.max(1, ...rows.map((row) => row.length));
    const line = (row: string[]): string => `| ${Array.from({ length: width }, (_, index) => row[index] || ' ').join(' | ')} |`;
    const table = [line(rows[0]!), line(Array<string>(width).fill('---')), ...rows.slice(1).map(line)].join('\n');
    blocks.push(sheets.length > 1 ? `## ${text(sheet.name) || `Sheet ${blocks.length + 1}`}\n\n${table}` : table);
  }
  return blocks.join('\n\n');
}

/**
 * A checklist note: the task editor's JSON (groups of tasks) or its older text of "- [ ]" lines.
 * Fails on anything else.
 */
export function checklistToMarkdown(source: string): string {
  const trimmed = source.trim();
  if (trimmed.startsWith('{')) {
    const parsed: unknown = JSON.parse(trimmed);
    if (!isRow(parsed) || !Array.isArray(parsed.groups)) throw new Error('not a checklist');
    return parsed.groups
      .filter(isRow)
      .map((group) => {
        const tasks = (Array.isArray(group.tasks) ? group.tasks.filter(isRow) : []).map(
          (task) => `- [${task.completed === true ? 'x' : ' '}] ${text(task.description).replace(/\s+/g, ' ').trim()}`,
        );
        const name = text(group.name).trim();
        return [name === '' ? '' : `## ${name}`, tasks.join('\n')].filter((part) => part !== '').join('\n\n');
      })
      .filter((part) => part !== '')
      .join('\n\n');
  }
  const lines = trimmed.split(/\r?\n/).filter((line) => line.trim() !== '');
  if (lines.length === 0 || !lines.every((line) => /^\s*- \[[ xX]\] /.test(line))) throw new Error('not a checklist');
  return lines.map((line) => line.replace(/^\s*- \[[xX]\] /, '- [x] ')).join('\n');
}

interface Entry {
  service: string;
  account: string;
  secret: string;
  password: string;
  notes: string;
}

/** The authenticator editor's entries; fails when the text is not a list of them. */
export function authenticatorEntries(source: string): Entry[] {
  const parsed: unknown = JSON.parse(source);
  const list = Array.isArray(parsed) ? parsed : isRow(parsed) && Array.isArray(parsed.entries) ? parsed.entries : null;
  if (list === null || list.length === 0 || !list.every(isRow)) throw new Error('not an authenticator list');
  return list.map((entry) => ({ service: text(entry.service), account: text(entry.account), secret: text(entry.secret), password: text(entry.password), notes: text(entry.notes) }));
}

class Counts {
  pinned = 0;
  trashed = 0;
  archived = 0;
  tagged = 0;
  checklists = 0;
  superNotes = 0;
  codeNotes = 0;
  spreadsheets = 0;
  richText = 0;
  authenticator = 0;
  locked = 0;
  badChecklists = 0;
  badSuper = 0;
  badSpreadsheets = 0;
  badAuthenticator = 0;
  missingFiles = 0;
  emptyTags = 0;
  embedded = 0;
  overCap = 0;
}

async function backupText(file: File, budget: ImportBudget): Promise<string> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  if (!(/\.zip$/i.test(file.name) || (head[0] === 0x50 && head[1] === 0x4b))) return file.text();
  const archive = await openZip(file, budget);
  const entry = archive.entries.find((candidate) => candidate.name === BACKUP_FILE);
  if (!entry) throw new Error(standardNotesTexts.noBackupFile(BACKUP_FILE));
  return archive.text(entry);
}

interface Tag {
  title: string;
  parent: string | null;
  notes: string[];
}

/** The tag's names from the top, stopping at a loop. */
function tagPath(tags: ReadonlyMap<string, Tag>, id: string): string[] {
  const names: string[] = [];
  const seen = new Set<string>();
  for (let at: string | null = id; at !== null && !seen.has(at); at = tags.get(at)?.parent ?? null) {
    seen.add(at);
    const tag = tags.get(at);
    if (!tag) break;
    names.unshift(tag.title);
  }
  return names;
}

export async function readStandardNotes(file: File, progress: ImportProgress, budget: ImportBudget = new ImportBudget()): Promise<ParsedImport> {
  progress(standardNotesTexts.readingFile());
  const raw = await backupText(file, budget);
  progress(standardNotesTexts.parsingJson());
  let data: unknown;
  try {
    data = JSON.parse(raw.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(standardNotesTexts.notJson());
  }
  if (!isRow(data) || !Array.isArray(data.items)) throw new Error(standardNotesTexts.noItems());
  const items = data.items.filter(isRow);
  if (items.some((item) => typeof item.content === 'string' || text(item.enc_item_key) !== '')) throw new Error(standardNotesTexts.encrypted());
  const warnings: string[] = [];
  const version = typeof data.version === 'string' || typeof data.version === 'number' ? String(data.version) : null;
  if (version !== null && version !== '004') warnings.push(standardNotesTexts.version(version));

  progress(standardNotesTexts.mappingTags());
  const live = items.filter((item) => item.deleted !== true && isRow(item.content));
  const notes = live.filter((item) => item.content_type === 'Note');
  const noteIds = new Set(notes.map((note) => text(note.uuid)));
  const tags = new Map<string, Tag>();
  for (const item of live) {
    if (item.content_type !== 'Tag') continue;
    const content = item.content as Row;
    const references = Array.isArray(content.references) ? content.references.filter(isRow) : [];
    const parent = references.find((reference) => reference.content_type === 'Tag');
    tags.set(text(item.uuid), {
      title: text(content.title).trim(),
      parent: parent ? text(parent.uuid) : null,
      notes: references.filter((reference) => reference.content_type === 'Note' && noteIds.has(text(reference.uuid))).map((reference) => text(reference.uuid)),
    });
  }
  const counts = new Counts();
  const tagsOf = new Map<string, string[]>();
  const folderOf = new Map<string, string[]>();
  const used = new Set<string>();
  for (const [id, tag] of tags) {
    if (tag.title === '' || tag.notes.length === 0) continue;
    const path = tagPath(tags, id);
    for (const step of path.keys()) used.add(path.slice(0, step + 1).join('/'));
    for (const note of tag.notes) {
      tagsOf.set(note, [...(tagsOf.get(note) ?? []), tag.title]);
      if (path.length > 1 && !folderOf.has(note)) folderOf.set(note, path);
    }
  }
  for (const id of tags.keys()) if (!used.has(tagPath(tags, id).join('/'))) counts.emptyTags += 1;

  const fileNames = new Map<string, string>();
  const filesOfNote = new Map<string, string[]>();
  for (const item of live) {
    if (item.content_type !== 'SN|File') continue;
    const id = text(item.uuid);
    const content = item.content as Row;
    fileNames.set(id, text(content.name));
    for (const reference of Array.isArray(content.references) ? content.references.filter(isRow) : []) {
      if (reference.content_type === 'Note') filesOfNote.set(text(reference.uuid), [...(filesOfNote.get(text(reference.uuid)) ?? []), id]);
    }
  }
  const marker = (id: string): string => standardNotesTexts.fileMarker(fileNames.get(id) || standardNotesTexts.unnamedFile());

  const blobs = new Map<string, ImportBlob>();
  /** A picture a Super note carries as a data address, stored once under its own key; null past the media cap or when unreadable. */
  const embed = (dataUrl: string): string | null => {
    const match = /^data:(image\/[\w.+-]+)(?:;[^,;]*)*;base64,([\s\S]*)$/i.exec(dataUrl);
    if (!match) return null;
    const encoded = match[2]!.replace(/\s+/g, '');
    if (encoded.length * 0.75 > budget.limits.mediaBytes) {
      counts.overCap += 1;
      return null;
    }
    let data: Uint8Array;
    try {
      data = Uint8Array.from(atob(encoded), (character) => character.charCodeAt(0));
    } catch {
      return null;
    }
    const key = placeholderKey('snfile', blobs.size + 1);
    const mime = match[1]!.toLowerCase();
    blobs.set(key, { name: `picture.${mime.slice(6).replace(/\+.*$/, '')}`, mime, data });
    counts.embedded += 1;
    return key;
  };
  const vault = new VaultImportBuilder();
  const result: ImportItem[] = [];
  for (const note of notes) {
    const content = note.content as Row;
    const appData = isRow(content.appData) && isRow(content.appData[APP_DATA]) ? content.appData[APP_DATA] : {};
    const id = text(note.uuid);
    const title = text(content.title).trim();
    const source = text(content.text);
    const createdAt = time(note.created_at) ?? new Date().toISOString();
    const updatedAt = time(appData.client_updated_at) ?? time(note.updated_at) ?? createdAt;
    const noteTags = [...new Set(tagsOf.get(id) ?? [])];
    const starred = content.pinned === true || appData.pinned === true || content.starred === true || appData.starred === true;
    const archived = content.archived === true || appData.archived === true;

    const type = noteTypeOf(content);
    if (type === 'authentication') {
      try {
        for (const entry of authenticatorEntries(source)) {
          vault.login({ title: entry.service || title, username: entry.account, password: entry.password, totp: entry.secret, notes: entry.notes, tags: noteTags, created: createdAt, changed: updatedAt });
          counts.authenticator += 1;
        }
        continue;
      } catch {
        counts.badAuthenticator += 1;
      }
    }
    let body = source;
    const shownFiles = new Set<string>();
    try {
      if (type === 'super') {
        const converted = superToMarkdown(source, marker, embed);
        body = converted.markdown;
        for (const file of converted.files) shownFiles.add(file);
        counts.superNotes += 1;
      } else if (type === 'code') {
        const fence = '`'.repeat(Math.max(3, ...[...source.matchAll(/`+/g)].map((match) => match[0].length + 1)));
        body = `${fence}\n${source.replace(/\n$/, '')}\n${fence}`;
        counts.codeNotes += 1;
      } else if (type === 'spreadsheet') {
        body = sheetsToMarkdown(source);
        counts.spreadsheets += 1;
      } else if (type === 'rich-text') {
        body = richHtmlToMarkdown(source).markdown;
        counts.richText += 1;
      } else if (type === 'task') {
        body = checklistToMarkdown(source);
        counts.checklists += 1;
      }
    } catch {
      if (type === 'super') counts.badSuper += 1;
      else if (type === 'spreadsheet') counts.badSpreadsheets += 1;
      else if (type === 'task') counts.badChecklists += 1;
      body = source;
    }
    const elsewhere = (filesOfNote.get(id) ?? []).filter((file) => !shownFiles.has(file));
    counts.missingFiles += shownFiles.size + elsewhere.length;
    if (elsewhere.length > 0) body = [body.replace(/\s+$/, ''), elsewhere.map(marker).join('\n')].filter((part) => part !== '').join('\n\n');

    const item: ImportItem = { title, body, tags: noteTags, createdAt, updatedAt };
    if (noteTags.length > 0) counts.tagged += 1;
    const path = folderOf.get(id);
    if (path) item.folderPath = path;
    if (starred) {
      item.starred = 1;
      counts.pinned += 1;
    }
    if (content.trashed === true) {
      item.trashed = 1;
      counts.trashed += 1;
    }
    if (archived) {
      item.archived = 1;
      counts.archived += 1;
    }
    if (content.locked === true || appData.locked === true) {
      item.locked = 1;
      counts.locked += 1;
    }
    result.push(item);
  }
  const vaultItems = counts.authenticator > 0 ? vault.result('standard-notes', standardNotesTexts.noNotes()).notes : [];
  if (result.length === 0 && vaultItems.length === 0) throw new Error(standardNotesTexts.noNotes());
  const { folders } = fileByPath(result);

  const transforms: string[] = [];
  const add = (list: string[], count: number, say: (count: number) => string): void => {
    if (count > 0) list.push(say(count));
  };
  add(transforms, counts.pinned, sharedTexts.pinned);
  add(transforms, counts.trashed, sharedTexts.trashed);
  add(transforms, counts.archived, sharedTexts.archived);
  add(transforms, counts.tagged, sharedTexts.tags);
  add(transforms, folders.length, standardNotesTexts.folders);
  add(transforms, counts.checklists, standardNotesTexts.checklists);
  add(transforms, counts.superNotes, standardNotesTexts.superNotes);
  add(transforms, counts.codeNotes, standardNotesTexts.codeNotes);
  add(transforms, counts.spreadsheets, standardNotesTexts.spreadsheets);
  add(transforms, counts.richText, standardNotesTexts.richText);
  add(transforms, counts.authenticator, standardNotesTexts.authenticator);
  add(transforms, counts.locked, standardNotesTexts.locked);
  add(transforms, counts.embedded, standardNotesTexts.embedded);
  add(warnings, counts.badChecklists, standardNotesTexts.badChecklists);
  add(warnings, counts.badSuper, standardNotesTexts.badSuper);
  add(warnings, counts.badSpreadsheets, standardNotesTexts.badSpreadsheets);
  add(warnings, counts.badAuthenticator, standardNotesTexts.badAuthenticator);
  add(warnings, counts.missingFiles, standardNotesTexts.missingFiles);
  add(warnings, counts.emptyTags, standardNotesTexts.emptyTags);
  if (counts.overCap > 0) warnings.push(skippedMediaWarning(counts.overCap));
  return { notes: [...result, ...vaultItems], warnings, transforms, source: 'standard-notes', ...(folders.length > 0 ? { folders } : {}), ...(blobs.size > 0 ? { blobs } : {}) };
}
