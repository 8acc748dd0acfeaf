import { describe, expect, it } from 'vitest';
import type { ParsedImport } from '../../importTypes';
import { buildZip } from '../../zipTesting';
import { BACKUP_FILE, checklistToMarkdown, readStandardNotes, sheetsToMarkdown, standardNotesTexts } from './standardNotes';
import { superToMarkdown } from './superNote';

type Row = Record<string, unknown>;
const note = (uuid: string, title: string, text: string, content: Row = {}, item: Row = {}): Row => ({
  uuid,
  content_type: 'Note',
  created_at: '2022-01-02T03:04:05.000Z',
  updated_at: '2022-02-03T04:05:06.000Z',
  content: { title, text, references: [], ...content },
  ...item,
});
const tag = (uuid: string, title: string, notes: string[], parent?: string): Row => ({
  uuid,
  content_type: 'Tag',
  content: {
    title,
    references: [...notes.map((id) => ({ uuid: id, content_type: 'Note' })), ...(parent ? [{ uuid: parent, content_type: 'Tag', reference_type: 'TagToParentTag' }] : [])],
  },
});

const text = (paragraph: string, format = 0) => ({ type: 'text', text: paragraph, format });
const SUPER = JSON.stringify({
  root: {
    type: 'root',
    children: [
      { type: 'heading', tag: 'h2', children: [text('Plan')] },
      { type: 'paragraph', children: [text('Bold', 1), text(' and '), text('code', 16), { type: 'link', url: 'https://example.com', children: [text('site')] }] },
      {
        type: 'list',
        listType: 'check',
        children: [
          { type: 'listitem', checked: true, children: [text('done')] },
          { type: 'listitem', checked: false, children: [text('open')] },
        ],
      },
      {
        type: 'table',
        children: [
          { type: 'tablerow', children: [{ type: 'tablecell', children: [{ type: 'paragraph', children: [text('A')] }] }, { type: 'tablecell', children: [{ type: 'paragraph', children: [text('B|C')] }] }] },
          { type: 'tablerow', children: [{ type: 'tablecell', children: [{ type: 'paragraph', children: [text('1')] }] }] },
        ],
      },
      { type: 'snfile', fileUuid: 'file-1' },
    ],
  },
});
const SHEET = JSON.stringify({ sheets: [{ name: 'Budget', rows: [{ index: 0, cells: [{ index: 0, value: 'Item' }, { index: 1, value: 'Cost' }] }, { index: 1, cells: [{ index: 0, value: 'Tea' }, { index: 1, value: 3 }] }] }] });

const BACKUP = {
  version: '004',
  items: [
    note('n-plain', 'Plain', 'just text', { appData: { 'org.standardnotes.sn': { pinned: true, client_updated_at: '2023-01-01T00:00:00.000Z' } } }),
    note('n-super', 'Super', SUPER, { noteType: 'super' }),
    note('n-picture', 'Picture', JSON.stringify({ root: { children: [{ type: 'paragraph', children: [{ type: 'image', src: `data:image/png;base64,${btoa('\x89PNG-bytes')}`, altText: 'dot' }] }, { type: 'image', src: 'javascript:alert(1)' }] } }), { noteType: 'super' }),
    note('n-code', 'Code', 'const a = 1;\n', { noteType: 'code' }),
    note('n-sheet', 'Sheet', SHEET, { noteType: 'spreadsheet' }),
    note('n-rich', 'Rich', '<p><b>Hi</b> <i>there</i></p>', { noteType: 'rich-text' }),
    note('n-task', 'Tasks', JSON.stringify({ schemaVersion: '1.0.0', groups: [{ name: 'Home', tasks: [{ description: 'Sweep', completed: true }, { description: 'Cook', completed: false }] }] }), { noteType: 'task' }),
    note('n-badtask', 'Odd list', 'buy milk', { noteType: 'task' }),
    note('n-auth', 'Codes', JSON.stringify([{ service: 'Mail', account: 'me@example.com', secret: 'JBSWY3DPEHPK3PXP', notes: '' }]), { noteType: 'authentication' }),
    note('n-locked', 'Locked', 'secret plan', { trashed: true, archived: true, appData: { 'org.standardnotes.sn': { locked: true } } }),
    note('n-gone', 'Gone', 'deleted', {}, { deleted: true }),
    { uuid: 'file-1', content_type: 'SN|File', content: { name: 'scan.pdf', references: [] } },
    { uuid: 'file-2', content_type: 'SN|File', content: { name: 'photo.jpg', references: [{ uuid: 'n-plain', content_type: 'Note' }] } },
    tag('t-work', 'Work', []),
    tag('t-proj', 'Projects', ['n-super'], 't-work'),
    tag('t-misc', 'misc', ['n-plain']),
    tag('t-empty', 'Unused', []),
    { uuid: 'c-1', content_type: 'SN|Component', content: { name: 'Editor' } },
  ],
};

const backupFile = (data: unknown, name = 'backup.txt') => new File([typeof data === 'string' ? data : JSON.stringify(data)], name);
const byTitle = (result: ParsedImport, title: string) => result.notes.find((entry) => entry.title === title)!;

describe('superToMarkdown', () => {
  it('writes headings, formatting, links, check lists, tables and file markers', () => {
    const { markdown, files } = superToMarkdown(SUPER, (id) => `[file ${id}]`);
    expect(markdown).toBe(
      ['## Plan', '**Bold** and `code`[site](https://example.com)', '- [x] done\n- [ ] open', '| A | B\\|C |\n| --- | --- |\n| 1 |   |', '[file file-1]'].join('\n\n'),
    );
    expect(files).toEqual(['file-1']);
  });

  it('keeps only the text of a tree nested past its depth limit, and rejects what is no document', () => {
    let deep: Record<string, unknown> = text('bottom');
    for (let level = 0; level < 200; level += 1) deep = { type: 'paragraph', children: [deep] };
    expect(superToMarkdown(JSON.stringify({ root: { children: [deep] } }), () => '').markdown).toBe('bottom');
    expect(() => superToMarkdown('{"nodes": []}', () => '')).toThrow();
    expect(() => superToMarkdown('plain words', () => '')).toThrow();
  });
});

describe('note formats', () => {
  it('turns each sheet into a table and checklist texts into tasks', () => {
    expect(sheetsToMarkdown(SHEET)).toBe('| Item | Cost |\n| --- | --- |\n| Tea | 3 |');
    expect(checklistToMarkdown('- [ ] one\n- [X] two\n')).toBe('- [ ] one\n- [x] two');
    expect(() => checklistToMarkdown('one\ntwo')).toThrow();
    expect(() => sheetsToMarkdown('[]')).toThrow();
  });
});

describe('readStandardNotes', () => {
  it('reads every note type with tags, nested-tag folders, flags and file markers', async () => {
    const steps: string[] = [];
    const result = await readStandardNotes(backupFile(BACKUP), (step) => steps.push(step));
    expect(steps).toEqual(['Reading file…', 'Parsing JSON…', 'Mapping tags…']);
    expect(result.source).toBe('standard-notes');

    const plain = byTitle(result, 'Plain');
    expect(plain).toMatchObject({ body: 'just text\n\n[File "photo.jpg" - not in the backup]', tags: ['misc'], starred: 1, updatedAt: '2023-01-01T00:00:00.000Z', createdAt: '2022-01-02T03:04:05.000Z' });
    const superNote = byTitle(result, 'Super');
    expect(superNote.tags).toEqual(['Projects']);
    expect(superNote.body).toContain('[File "scan.pdf" - not in the backup]');
    expect(result.folders!.find((folder) => folder.id === superNote.folderId)!.name).toBe('Projects');
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Projects', 'Work']);
    expect(byTitle(result, 'Picture').body).toBe('![dot](snfile:000001)');
    expect(new TextDecoder('latin1').decode(result.blobs!.get('snfile:000001')!.data)).toBe('\x89PNG-bytes');
    expect(byTitle(result, 'Code').body).toBe('```\nconst a = 1;\n```');
    expect(byTitle(result, 'Sheet').body).toContain('| Tea | 3 |');
    expect(byTitle(result, 'Rich').body).toBe('**Hi** *there*');
    expect(byTitle(result, 'Tasks').body).toBe('## Home\n\n- [x] Sweep\n- [ ] Cook');
    expect(byTitle(result, 'Odd list').body).toBe('buy milk');
    expect(byTitle(result, 'Locked')).toMatchObject({ locked: 1, trashed: 1, archived: 1 });
    expect(result.notes.some((entry) => entry.title === 'Gone' || entry.title === 'Codes')).toBe(false);
    const login = byTitle(result, 'Mail');
    expect(login.type).toBe('login');
    expect(JSON.parse(login.body)).toMatchObject({ username: 'me@example.com', totp: 'JBSWY3DPEHPK3PXP' });

    expect(result.transforms).toEqual([
      'Kept 1 pinned note pinned.',
      'Restored 1 trashed note into the trash.',
      'Kept 1 archived note in the archive.',
      'Kept the tags on 2 notes.',
      'Rebuilt 2 folders from your nested tags.',
      'Converted 1 checklist into tasks you can tick off.',
      'Converted 2 Super notes, with headings, lists, tables and formatting kept.',
      'Kept 1 code note as a code block.',
      'Converted 1 spreadsheet into tables.',
      'Converted 1 rich-text note with its formatting.',
      'Moved 1 authenticator entry into the Vault as a login.',
      'Kept 1 locked note read-only.',
      'Imported 1 embedded file.',
    ]);
    expect(result.warnings).toEqual([
      "1 checklist used a format we don't recognize. It was imported as plain text so nothing is lost.",
      '2 uploaded files are not in the backup, because Standard Notes backups never include file contents. Each note marks where a file was. Download the files from Standard Notes and add them again.',
      'Skipped 1 tag with no notes. Tags in Tessellarium only appear once a note carries them.',
    ]);
  });

  it('reads the backup file inside the export zip and warns on another format version', async () => {
    const zip = buildZip([{ name: `Standard Notes Backup/${BACKUP_FILE}`, data: JSON.stringify({ ...BACKUP, version: '003' }) }]);
    const result = await readStandardNotes(new File([zip as Uint8Array<ArrayBuffer>], 'export.zip'), () => undefined);
    expect(result.warnings[0]).toBe('Unexpected backup format version "003" (expected "004"). Parsing anyway.');
    expect(byTitle(result, 'Plain').body).toContain('just text');
  });

  it.each([
    ['a zip without the backup file', new File([buildZip([{ name: 'notes.txt', data: '{}' }]) as Uint8Array<ArrayBuffer>], 'export.zip'), standardNotesTexts.noBackupFile(BACKUP_FILE)],
    ['text that is not JSON', backupFile('not json at all'), standardNotesTexts.notJson()],
    ['JSON without items', backupFile({ version: '004' }), standardNotesTexts.noItems()],
    ['an encrypted backup', backupFile({ version: '004', items: [{ uuid: 'a', content_type: 'Note', content: '004:abc:def', enc_item_key: '004:x' }] }), standardNotesTexts.encrypted()],
    ['a backup with only tags', backupFile({ version: '004', items: [tag('t', 'Tag', [])] }), standardNotesTexts.noNotes()],
  ])('fails on %s', async (_label, file, message) => {
    await expect(readStandardNotes(file, () => undefined)).rejects.toThrow(message);
  });
});
