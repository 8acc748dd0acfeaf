import { describe, expect, it } from 'vitest';
import { exportSlug, isUntitledTitle, uniqueExportSlugs, vaultFieldsMarkdown, windowsSafeName } from './exportNames';

describe('export names', () => {
  it.each([
    ['Notes: 2024/05', 'notes-2024-05'],
    ['   ', 'untitled'],
    ['会議のメモ', 'untitled'],
    ['CON', 'con_'],
    ['com1', 'com1_'],
    ['com10', 'com10'],
    ['--Hello, World!--', 'hello-world'],
    ['x'.repeat(100), 'x'.repeat(60)],
  ])('slug of %j is %j', (title, slug) => {
    expect(exportSlug(title)).toBe(slug);
  });

  it('numbers repeated slugs from 2 and keeps the first bare', () => {
    expect(uniqueExportSlugs([{ title: 'a' }, { title: 'A' }, { title: 'a' }, { title: 'a-2' }, { title: '' }, { title: ' ' }])).toEqual([
      'a',
      'a-2',
      'a-3',
      'a-2-2',
      'untitled',
      'untitled-2',
    ]);
  });

  it.each([
    ['aux.tar.gz', 'aux_.tar.gz'],
    ['report. . ', 'report'],
    ['Con', 'Con_'],
    ['console.md', 'console.md'],
    ['notes.md', 'notes.md'],
  ])('windows-safe %j is %j', (name, safe) => {
    expect(windowsSafeName(name)).toBe(safe);
  });

  it.each([
    ['', true],
    ['  ', true],
    ['Untitled', true],
    ['untitled 3', true],
    ['UNTITLED_-.12', true],
    ['untitled note', false],
    ['Untitled3x', false],
  ])('untitled %j: %s', (title, untitled) => {
    expect(isUntitledTitle(title)).toBe(untitled);
  });
});

describe('vault fields as Markdown', () => {
  it('fences each value past its own backticks, multi-line values in blocks, then notes and files', () => {
    const markdown = vaultFieldsMarkdown({
      fields: [
        { label: 'User *name*', value: 'ada', secret: false, mono: false },
        { label: 'Password', value: 'a``b', secret: true, mono: true },
        { label: 'Code', value: '`x', secret: true, mono: true },
        { label: 'Private key', value: 'line 1\n```\nline 3', secret: true, mono: true },
      ],
      notes: 'Some _notes_',
      notesLabel: 'Notes',
      files: ['a_b.pdf'],
      filesLabel: 'Files',
    });
    expect(markdown).toBe(
      [
        '**User \\*name\\*:** `ada`',
        '**Password:** ```a``b```',
        '**Code:** `` `x ``',
        '**Private key:**\n\n````\nline 1\n```\nline 3\n````',
        '**Notes:**\n\nSome _notes_',
        '**Files:**\n\n- a\\_b.pdf',
      ].join('\n\n'),
    );
  });
});
