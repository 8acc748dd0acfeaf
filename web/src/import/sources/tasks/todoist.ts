// Todoist's project CSVs (one file, or the backup zip of them all) to task lists: one item per
// project, its tasks as task lines nested by their indent, sections as headings, comments quoted.
import type { ReminderSpec } from '../../../syntax/reminders';
import { ImportBudget } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { openZip } from '../../zipReader';
import { csvRecords } from './csvRows';
import { dayAndTime, indentBlock, priorityMark, quoteLines, reminderMark, taskText, writeTaskLine } from './taskLines';
import { plural } from './texts';

export const NOT_TODOIST = 'This does not look like a Todoist export. In Todoist, download a backup .zip from Settings > Backups, or export a project as CSV from its menu.';
export const NO_CSV = 'No .csv project file found inside this zip. Pick a Todoist backup .zip or a single project .csv.';
export const NO_TASKS = 'No tasks or notes found in this Todoist export.';
const MAX_CSV_BYTES = 67_108_864;
const DAY_MS = 86_400_000;

export type ProjectFile = { name: string; text: string };

/** The list's title: the file name without ".csv" and a trailing bracketed number ("Groceries [2].csv" is "Groceries"). */
export function projectTitle(fileName: string): string {
  const base = fileName.replace(/^.*[\\/]/, '').replace(/\.csv$/i, '').replace(/\s*\[\d+\]$/, '').trim();
  return base === '' ? 'Todoist project' : base;
}

/** The @labels of a task's text (outside code), as the list's tags. */
export function contentLabels(content: string): string[] {
  const plain = content.replace(/```[\s\S]*?```|`[^`\n]*`/g, ' ');
  return [...plain.matchAll(/(?:^|\s)@([\p{L}\p{N}_-]{1,64})(?=\s|$)/gu)].map((match) => match[1]!);
}

interface Counts {
  tasks: number;
  sections: number;
  comments: number;
  reminders: number;
  lostReminders: number;
}

interface Project {
  body: string;
  tags: string[];
  dates: number[];
  hasContent: boolean;
}

/** One project file's rows as a task list body; null when the file lacks the type and content columns. */
export function convertProject(text: string, counts: Counts, now: number): Project | null {
  const records = csvRecords(text, ['type', 'content']);
  if (records === null) return null;
  const top: string[] = [];
  const lines: string[] = [];
  const tags = new Set<string>();
  const dates: number[] = [];
  let hasContent = false;
  let lastDepth: number | null = null;
  const noteDate = (value: string) => {
    const parsed = dayAndTime(value);
    if (!parsed) return null;
    const ms = Date.parse(`${parsed.day}T${parsed.time ?? '00:00'}:00Z`);
    if (ms <= now + DAY_MS) dates.push(ms);
    return parsed.day;
  };
  const blankBefore = () => {
    if (lines.length > 0 && lines[lines.length - 1] !== '') lines.push('');
  };
  for (const record of records) {
    const type = (record.type ?? '').trim().toLowerCase();
    const content = record.content ?? '';
    if (type === 'project_note') {
      hasContent = true;
      counts.comments += 1;
      const day = noteDate(record.date ?? '');
      if (top.length > 0) top.push('>');
      top.push(...quoteLines(taskText(content), 0, day ? `**${day}**:` : ''));
    } else if (type === 'section') {
      hasContent = true;
      counts.sections += 1;
      blankBefore();
      lines.push(`## ${taskText(content)}`, '');
      lastDepth = null;
    } else if (type === 'task') {
      hasContent = true;
      counts.tasks += 1;
      const indent = Math.min(9, Math.max(1, Number.parseInt(record.indent ?? '1', 10) || 1));
      const depth = indent - 1;
      for (const label of contentLabels(content)) tags.add(label);
      if (content.startsWith('* ')) {
        lines.push(`${'  '.repeat(depth)}- **${taskText(content.slice(2))}**`);
      } else {
        const due = dayAndTime(record.date ?? '');
        const reminderText = (record.reminder_date ?? '').trim();
        const fromReminder = dayAndTime(reminderText);
        let reminder: ReminderSpec | null = null;
        if (fromReminder) reminder = { day: fromReminder.day, time: fromReminder.time ?? '09:00' };
        else if (due) reminder = due.time ? { day: due.day, time: due.time } : { day: due.day };
        if (reminder) counts.reminders += 1;
        else if (reminderText !== '') counts.lostReminders += 1;
        const dueText = (record.date ?? '').trim();
        const duration = (record.duration ?? '').trim();
        const deadline = (record.deadline ?? '').trim();
        const dueAnnotation = dueText !== '' && !(reminder && !fromReminder) ? `(due: ${taskText(dueText)})` : '';
        lines.push(writeTaskLine({
          depth, done: false, text: taskText(content),
          annotations: [
            priorityMark(Number.parseInt(record.priority ?? '', 10)),
            dueAnnotation,
            duration === '' ? '' : `(${taskText(`${duration} ${(record.duration_unit ?? '').trim()}`.trim())})`,
            deadline === '' ? '' : `(deadline: ${taskText(deadline)})`,
            reminder ? reminderMark(reminder) : '',
          ],
        }));
      }
      lastDepth = depth;
      const description = (record.description ?? '').trim();
      if (description !== '') lines.push('', ...indentBlock(description, depth + 1), '');
    } else if (type === 'note') {
      hasContent = true;
      counts.comments += 1;
      const day = noteDate(record.date ?? '');
      const depth = lastDepth === null ? 0 : lastDepth + 1;
      lines.push(...quoteLines(taskText(content), depth, `**Comment**${day ? ` (${day})` : ''}:`));
    }
  }
  while (lines[lines.length - 1] === '') lines.pop();
  const body = [...top, ...(top.length > 0 && lines.length > 0 ? [''] : []), ...lines].join('\n');
  return { body, tags: [...tags], dates, hasContent };
}

/** The task lists of Todoist project files; `fileDate` dates lists without dated comments. */
export function todoistImport(files: readonly ProjectFile[], single: boolean, progress: ImportProgress, fileDate: number | null, now: number = Date.now()): ParsedImport {
  const counts: Counts = { tasks: 0, sections: 0, comments: 0, reminders: 0, lostReminders: 0 };
  const notes: ImportItem[] = [];
  let readable = 0;
  let empty = 0;
  files.forEach((file, index) => {
    progress(`Reading project ${index + 1} of ${files.length}...`);
    const project = convertProject(file.text, counts, now);
    if (project === null) {
      if (single) throw new Error(NOT_TODOIST);
      return;
    }
    readable += 1;
    if (!project.hasContent) {
      empty += 1;
      return;
    }
    const fallback = new Date(fileDate ?? now).toISOString();
    const created = project.dates.length > 0 ? new Date(Math.min(...project.dates)).toISOString() : fallback;
    const updated = project.dates.length > 0 ? new Date(Math.max(...project.dates)).toISOString() : fallback;
    notes.push({ title: projectTitle(file.name), body: project.body, tags: project.tags, createdAt: created, updatedAt: updated, type: 'task' });
  });
  if (readable === 0) throw new Error(NOT_TODOIST);
  if (notes.length === 0) throw new Error(NO_TASKS);
  const transforms = [
    plural(notes.length, 'Imported {{count}} project as a task list ({{tasks}} tasks).', 'Imported {{count}} projects as task lists ({{tasks}} tasks).').replace('{{tasks}}', String(counts.tasks)),
  ];
  if (counts.sections > 0) transforms.push(plural(counts.sections, 'Kept {{count}} section as a heading.', 'Kept {{count}} sections as headings.'));
  if (counts.comments > 0) transforms.push(plural(counts.comments, 'Kept {{count}} comment.', 'Kept {{count}} comments.'));
  if (counts.reminders > 0) transforms.push(plural(counts.reminders, 'Kept {{count}} Todoist reminder.', 'Kept {{count}} Todoist reminders.'));
  const warnings: string[] = [];
  if (empty > 0) warnings.push(plural(empty, 'Skipped {{count}} empty project with no tasks.', 'Skipped {{count}} empty projects with no tasks.'));
  if (counts.lostReminders > 0) {
    warnings.push(plural(counts.lostReminders, '{{count}} task had a Todoist reminder. Reminders on individual checklist lines are not carried over.', '{{count}} tasks had Todoist reminders. Reminders on individual checklist lines are not carried over.'));
  }
  return { notes, warnings, transforms, source: 'todoist' };
}

export async function readTodoistFile(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress('Reading Todoist export...');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) {
    if (file.size > MAX_CSV_BYTES) throw new Error(NOT_TODOIST);
    return todoistImport([{ name: file.name, text: await file.text() }], true, progress, null);
  }
  let archive;
  try {
    archive = await openZip(file, new ImportBudget());
  } catch {
    throw new Error(NOT_TODOIST);
  }
  const entries = archive.entries.filter((entry) => /\.csv$/i.test(entry.name)).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  if (entries.length === 0) throw new Error(NO_CSV);
  const files: ProjectFile[] = [];
  for (const entry of entries) files.push({ name: entry.name, text: await archive.text(entry) });
  return todoistImport(files, false, progress, Number.isFinite(file.lastModified) && file.lastModified > 0 ? file.lastModified : null);
}
