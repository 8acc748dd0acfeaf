import { describe, expect, it } from 'vitest';
import { readReminder } from '../../../syntax/reminders';
import { readTaskPriority } from '../../../syntax/taskTokens';
import { buildZip } from '../../zipTesting';
import { NOT_MICROSOFT_TO_DO, NO_JSON, NO_TASKS, exportWall, htmlNote, readMicrosoftToDoFile, readRecurrence, toDoImport } from './microsoftToDo';

const exportOf = (tasks: unknown[], extra: Record<string, unknown> = {}) => ({ exportedTimeZone: 'Europe/Berlin', lists: [{ displayName: 'Errands', tasks }], ...extra });
const firstLine = async (task: Record<string, unknown>) => (await toDoImport(exportOf([task]), null, () => {})).notes[0]!.body.split('\n')[0]!;

describe('Microsoft To Do dates and repeats', () => {
  it.each([
    ['UTC late evening moves to the next day in Berlin', { dateTime: '2025-03-01T23:00:00.0000000', timeZone: 'UTC' }, 'Europe/Berlin', { day: '2025-03-02', time: '00:00' }],
    ['a Z time likewise', '2025-03-01T23:00:00Z', 'Europe/Berlin', { day: '2025-03-02', time: '00:00' }],
    ['a time stored in its own zone stays as written', { dateTime: '2025-03-01T23:00:00', timeZone: 'W. Europe Standard Time' }, 'Europe/Berlin', { day: '2025-03-01', time: '23:00' }],
    ['a day without time', '2025-03-01', 'America/New_York', { day: '2025-03-01', time: null }],
    ['an unreadable value', { dateTime: 'soon' }, 'Europe/Berlin', null],
  ])('%s', (_name, value, zone, wall) => {
    expect(exportWall(value, zone)).toEqual(wall);
  });

  it('is due on 2025-03-02 for a task due 2025-03-01T23:00 UTC exported from Europe/Berlin', async () => {
    const line = await firstLine({ title: 'Taxes', dueDateTime: { dateTime: '2025-03-01T23:00:00.0000000', timeZone: 'UTC' } });
    expect(readReminder(line)).toEqual({ day: '2025-03-02' });
  });

  it.each([
    ['weekly Monday and Friday every 2 weeks', { type: 'weekly', interval: 2, daysOfWeek: ['friday', 'monday', 'monday'] }, { mode: 'schedule', interval: 2, unit: 'w', weekdays: [1, 5] }, 'every 2 weeks monday, friday'],
    ['daily', { Type: 'daily', Interval: 1 }, { mode: 'schedule', interval: 1, unit: 'd' }, 'daily'],
    ['absolute yearly, interval capped', { type: 'absoluteYearly', interval: 5000 }, { mode: 'schedule', interval: 999, unit: 'y' }, 'every 999 years'],
    ['relative monthly, text only', { type: 'relativeMonthly', interval: 1, index: 'first', daysOfWeek: ['tuesday'] }, null, 'monthly first tuesday'],
  ])('reads %s', (_name, pattern, rule, text) => {
    expect(readRecurrence({ pattern })).toEqual({ rule, text });
  });

  it('puts the weekly rule on the reminder and writes no repeats text; a relative one is text', async () => {
    const weekly = await firstLine({ title: 'Gym', dueDateTime: '2025-03-03', recurrence: { pattern: { type: 'weekly', interval: 2, daysOfWeek: ['monday', 'friday'] } } });
    expect(readReminder(weekly)?.repeat).toEqual({ mode: 'schedule', interval: 2, unit: 'w', weekdays: [1, 5] });
    expect(weekly).not.toContain('repeats');
    const relative = await firstLine({ title: 'Board', dueDateTime: '2025-03-03', recurrence: { pattern: { type: 'relativeMonthly', interval: 1, index: 'last', daysOfWeek: ['friday'] } } });
    expect(relative).toContain('(repeats monthly last friday)');
    expect(readReminder(relative)?.repeat).toBeUndefined();
  });

  it('takes an on reminder in the export zone, 09:00 without a time, and keeps the due text then', async () => {
    const line = await firstLine({ title: 'Call', isReminderOn: true, reminderDateTime: { dateTime: '2025-03-01T08:30:00', timeZone: 'UTC' }, dueDateTime: '2025-03-04' });
    expect(readReminder(line)).toEqual({ day: '2025-03-01', time: '09:30' });
    expect(line).toContain('(due 2025-03-04)');
  });
});

describe('Microsoft To Do lists', () => {
  it('writes done state, importance, status, categories, steps and notes', async () => {
    const parsed = await toDoImport({
      ExportedTimeZone: 'UTC',
      Lists: [
        { DisplayName: '', Tasks: [
          { Title: 'Plan [trip]', Status: 'inProgress', Importance: 'high', Categories: ['Red *category*'], ChecklistItems: [{ DisplayName: 'Book', IsChecked: true }, { DisplayName: 'Pack' }],
            Body: { Content: 'Bring\npassport', ContentType: 'text' }, LinkedResources: [{ ApplicationName: 'Outlook', WebUrl: 'https://outlook.test/m/1' }] },
          { Title: '', Status: 'completed' },
        ] },
        { DisplayName: 'Empty', Tasks: [] },
      ],
    }, null, () => {});
    expect(parsed.notes).toHaveLength(1);
    const [note] = parsed.notes;
    expect(note!.title).toBe('Microsoft To Do list');
    expect(note!.tags).toEqual(['Red *category*']);
    expect(note!.body.split('\n')).toEqual([
      '- [ ] Plan \\[trip\\] :p[1] [In progress] [Red \\*category\\*]',
      '  - [x] Book',
      '  - [ ] Pack',
      '',
      '  Bring',
      '  passport',
      '  [Outlook](<https://outlook.test/m/1>)',
      '',
      '- [x] Untitled task',
    ]);
    expect(readTaskPriority(note!.body.split('\n')[0]!)).toBe(1);
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Kept 1 completed task checked off.', 'Kept 2 subtask steps.']));
    expect(parsed.warnings).toContain('Skipped 1 empty Microsoft To Do list with no tasks.');
  });

  it('counts attachments a bare JSON cannot hold', async () => {
    const parsed = await toDoImport(exportOf([{ title: 'Scan', attachments: [{ name: 'receipt.pdf' }, { name: 'x', sourceUrl: 'https://drive.test/x' }] }]), null, () => {});
    expect(parsed.notes[0]!.body).toContain('Attachment not included: receipt.pdf');
    expect(parsed.notes[0]!.body).toContain('[Cloud attachment](<https://drive.test/x>)');
    expect(parsed.warnings.join(' ')).toContain('1 Microsoft To Do attachment was listed, but a bare .json holds no files.');
  });

  it('brings attachments from the zip: pictures as pictures, others as files, missing ones by name', async () => {
    const json = JSON.stringify(exportOf([{ title: 'Scan', attachments: [{ name: 'shot.png' }, { name: 'notes.pdf' }, { name: 'gone.txt' }] }]));
    const zip = buildZip([{ name: 'todo/export.json', data: json }, { name: 'todo/attachments/shot.png', data: 'png bytes' }, { name: 'todo/attachments/notes.pdf', data: '%PDF' }]);
    const parsed = await readMicrosoftToDoFile(new File([zip as Uint8Array<ArrayBuffer>], 'todo.zip'), () => {});
    const body = parsed.notes[0]!.body;
    const keys = [...parsed.blobs!.keys()];
    expect(body).toContain(`![shot.png](<${keys[0]}>)`);
    expect(body).toContain(`[notes.pdf](<${keys[1]}>)`);
    expect(parsed.blobs!.get(keys[1]!)?.file).toBe(true);
    expect(body).toContain('Attachment not included: gone.txt');
    expect(parsed.transforms).toContain('Imported 2 task attachments.');
    expect(parsed.warnings).toContain('1 Microsoft To Do attachment was not included in the zip and kept its file name only.');
    await expect(readMicrosoftToDoFile(new File([buildZip([{ name: 'readme.txt', data: 'x' }]) as Uint8Array<ArrayBuffer>], 'todo.zip'), () => {})).rejects.toThrow(NO_JSON);
  });

  it.each([
    ['no lists', { tasks: [] }, NOT_MICROSOFT_TO_DO],
    ['only empty lists', { lists: [{ displayName: 'A', tasks: [] }] }, NO_TASKS],
  ])('fails for %s', async (_name, json, message) => {
    await expect(toDoImport(json, null, () => {})).rejects.toThrow(message);
  });
});

describe('Microsoft To Do HTML notes', () => {
  it('drops frames, unsafe links and non-web pictures, and folds innermost details', () => {
    const markdown = htmlNote(
      '<p>Hi <a href="javascript:alert(1)">bad</a> <a href="https://ok.test/">good</a></p><iframe src="https://evil.test"></iframe>' +
      '<img src="file:///etc/passwd"><details open><summary>More</summary><details><summary>Inner</summary><p>deep</p></details></details>',
    );
    expect(markdown).not.toMatch(/javascript|evil|passwd/);
    expect(markdown).toContain('[good](https://ok.test/)');
    expect(markdown).toContain('> [!fold]- Inner\n> deep');
  });
});
