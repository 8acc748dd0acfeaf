import { describe, expect, it } from 'vitest';
import { readReminder } from '../../../syntax/reminders';
import { readTaskPriority } from '../../../syntax/taskTokens';
import { NOT_TODOIST, NO_TASKS, projectTitle, todoistImport } from './todoist';

const HEADER = 'TYPE,CONTENT,DESCRIPTION,PRIORITY,INDENT,AUTHOR,RESPONSIBLE,DATE,DATE_LANG,TIMEZONE,DURATION,DURATION_UNIT,DEADLINE,REMINDER_DATE';
type Row = Partial<Record<'type' | 'content' | 'description' | 'priority' | 'indent' | 'date' | 'duration' | 'unit' | 'deadline' | 'reminder', string>>;
const quote = (value: string) => (/[",\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value);
const csv = (rows: Row[]) =>
  [HEADER, ...rows.map((row) => [row.type ?? 'task', row.content ?? '', row.description ?? '', row.priority ?? '4', row.indent ?? '1', '', '', row.date ?? '', 'en', '', row.duration ?? '', row.unit ?? '', row.deadline ?? '', row.reminder ?? ''].map(quote).join(','))].join('\n');

const NOW = Date.UTC(2025, 5, 1);
const run = (files: { name: string; text: string }[], single = files.length === 1) => todoistImport(files, single, () => {}, null, NOW);
const linesOf = (rows: Row[]) => run([{ name: 'Home.csv', text: csv(rows) }]).notes[0]!.body.split('\n');

describe('Todoist task lines', () => {
  it.each([
    ['priority 4 has no mark', { content: 'Call mum', priority: '4' }, null, '- [ ] Call mum'],
    ['priority 1 ends with its mark', { content: 'Call mum', priority: '1' }, 1, '- [ ] Call mum :p[1]'],
    ['priority 3', { content: 'Call mum', priority: '3' }, 3, '- [ ] Call mum :p[3]'],
  ])('%s', (_name, row, priority, line) => {
    const [first] = linesOf([row]);
    expect(first).toBe(line);
    expect(readTaskPriority(first!)).toBe(priority);
  });

  it('turns a due date without a reminder into a reminder on that day and writes no due text', () => {
    const [line] = linesOf([{ content: 'Pay rent', date: '2025-03-01' }]);
    expect(line).not.toContain('due:');
    expect(readReminder(line!)).toEqual({ day: '2025-03-01' });
  });

  it('keeps the due text when the reminder comes from the reminder date, 09:00 when it has no time', () => {
    const [line] = linesOf([{ content: 'Pay rent', date: 'every month', reminder: '2025-03-04', duration: '30', unit: 'minute', deadline: '2025-03-05', priority: '2' }]);
    expect(line).toBe('- [ ] Pay rent :p[2] (due: every month) (30 minute) (deadline: 2025-03-05) :remind[2025-03-04 09:00]');
    const counted = run([{ name: 'A.csv', text: csv([{ content: 'x', reminder: 'tomorrow' }]) }]);
    expect(counted.warnings.join(' ')).toContain('1 task had a Todoist reminder');
  });

  it('escapes task text so it cannot make its own priority, reminder or link', () => {
    const [line] = linesOf([{ content: 'Read [docs](https://x.test) :p[1] :remind[2025-01-01]\nnow' }]);
    expect(readTaskPriority(line!)).toBeNull();
    expect(readReminder(line!)).toBeNull();
    expect(line).not.toContain('\n');
    expect(line).toContain('\\[docs\\]');
  });

  it('nests by indent, writes sections, bold non-checkable lines, descriptions and comments', () => {
    const lines = linesOf([
      { type: 'project_note', content: 'About this list', date: '2025-01-02' },
      { type: 'section', content: 'Kitchen' },
      { content: 'Clean', indent: '1', description: 'Use the **green** cloth' },
      { content: 'Oven', indent: '2' },
      { type: 'note', content: 'Done half', date: '2025-01-03' },
      { content: '* Notes for later', indent: '1' },
    ]);
    expect(lines).toEqual([
      '> **2025-01-02**: About this list',
      '',
      '## Kitchen',
      '',
      '- [ ] Clean',
      '',
      '  Use the **green** cloth',
      '',
      '  - [ ] Oven',
      '    > **Comment** (2025-01-03): Done half',
      '- **Notes for later**',
    ]);
  });
});

describe('Todoist projects', () => {
  it('titles a list by its file name without the bracketed number', () => {
    expect.soft(projectTitle('Groceries [2].csv')).toBe('Groceries');
    expect.soft(projectTitle('backup/Work.CSV')).toBe('Work');
    expect.soft(projectTitle('.csv')).toBe('Todoist project');
  });

  it('gives labels as tags and dates from the comments, skips and counts empty projects', () => {
    const parsed = run([
      { name: 'Empty.csv', text: csv([]) },
      { name: 'Trip [1].csv', text: csv([{ content: 'Pack @travel and `@code`' }, { type: 'note', content: 'a', date: '2025-02-01' }, { type: 'note', content: 'b', date: '2025-02-03' }]) },
      { name: 'notes.txt.csv', text: 'a,b\n1,2' },
    ], false);
    expect(parsed.notes.map((note) => [note.title, note.tags, note.createdAt, note.updatedAt, note.type])).toEqual([['Trip', ['travel'], '2025-02-01T00:00:00.000Z', '2025-02-03T00:00:00.000Z', 'task']]);
    expect(parsed.warnings).toContain('Skipped 1 empty project with no tasks.');
    expect(parsed.transforms).toEqual(['Imported 1 project as a task list (1 tasks).', 'Kept 2 comments.']);
  });

  it.each([
    ['a single file without the columns', [{ name: 'x.csv', text: 'a,b\n1,2' }], true, NOT_TODOIST],
    ['a zip where no file has the columns', [{ name: 'x.csv', text: 'a,b\n1,2' }, { name: 'y.csv', text: 'c\n1' }], false, NOT_TODOIST],
    ['projects with nothing in them', [{ name: 'x.csv', text: csv([{ type: 'meta', content: 'view_style=list' }]) }], true, NO_TASKS],
  ])('fails for %s', (_name, files, single, message) => {
    expect(() => run(files, single)).toThrow(message);
  });
});
