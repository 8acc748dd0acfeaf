// Microsoft To Do exports (the JSON, or the zip with attachments, that the To Do export tool
// writes) to task lists: one item per list, steps as nested task lines, notes under each task.
import { knownZone, wallAt } from '../../../calendar/zones';
import { deployment } from '../../../boot/config';
import { isImportableAddress } from '../../../markdown/linkSafety';
import type { RepeatRule, ReminderSpec } from '../../../syntax/reminders';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { openZip, type ZipArchive } from '../../zipReader';
import { dayAndTime, indentBlock, priorityMark, reminderMark, taskText, writeTaskLine } from './taskLines';
import { plural } from './texts';

const TOOL = deployment.microsoftToDoExportTool;
export const TOO_LARGE = 'This Microsoft To Do JSON file is too large to read.';
export const NO_JSON = `This .zip holds no Microsoft To Do export. Export your lists with the To Do export tool (${TOOL}) and drop the .zip or .json here.`;
export const NOT_MICROSOFT_TO_DO = `This is not a Microsoft To Do export. Export your lists with the To Do export tool (${TOOL}) and drop the .zip or .json here.`;
export const NO_TASKS = 'No tasks found in this Microsoft To Do export.';
const MAX_JSON_BYTES = 67_108_864;
const MAX_FOLDS = 100;

type Json = Record<string, unknown>;
const isRecord = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);

/** A member by its camel-case name or the same name in Pascal case. */
function get(object: unknown, key: string): unknown {
  if (!isRecord(object)) return undefined;
  return key in object ? object[key] : object[key[0]!.toUpperCase() + key.slice(1)];
}
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** A date-time of the export, as its wall day and time; times stored in UTC are moved into the export's zone first. */
export function exportWall(value: unknown, zone: string | null): { day: string; time: string | null } | null {
  const raw = isRecord(value) ? text(get(value, 'dateTime')) : text(value);
  const storedZone = isRecord(value) ? text(get(value, 'timeZone')) : '';
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?$/.exec(raw.trim());
  if (!match || !dayAndTime(`${match[1]}-${match[2]}-${match[3]}`)) return null;
  const [, year, month, day, hour, minute, , offset] = match;
  const utc = hour !== undefined && (offset === 'Z' || storedZone.toUpperCase() === 'UTC' || (offset === undefined && storedZone === ''));
  if (utc && zone) {
    const ms = Date.UTC(Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute));
    const wall = wallAt(zone, ms);
    const pad = (number: number) => String(number).padStart(2, '0');
    return { day: `${wall.year}-${pad(wall.month)}-${pad(wall.day)}`, time: `${pad(wall.hour)}:${pad(wall.minute)}` };
  }
  return { day: `${year}-${month}-${day}`, time: hour === undefined ? null : `${hour}:${minute}` };
}

const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

export interface ReadRepeat {
  /** The rule a reminder can carry, or null for patterns only kept as text. */
  rule: RepeatRule | null;
  text: string;
}

/** A task's recurrence: daily, weekly (with weekdays), absolute monthly and yearly as rules; the relative ones as text. */
export function readRecurrence(recurrence: unknown): ReadRepeat | null {
  const pattern = get(recurrence, 'pattern') ?? recurrence;
  const type = text(get(pattern, 'type')).trim();
  if (type === '') return null;
  const interval = Math.min(999, Math.max(1, Math.floor(Number(get(pattern, 'interval')) || 1)));
  const weekdays = [...new Set(list(get(pattern, 'daysOfWeek')).map((day) => WEEKDAYS.indexOf(text(day).toLowerCase())).filter((day) => day >= 0))].sort((a, b) => a - b);
  const index = text(get(pattern, 'index')).trim().toLowerCase();
  const lower = type.toLowerCase();
  const unit = lower === 'daily' ? 'd' : lower === 'weekly' ? 'w' : lower.endsWith('monthly') ? 'm' : lower.endsWith('yearly') ? 'y' : null;
  if (unit === null) return null;
  const names = { d: ['daily', 'days'], w: ['weekly', 'weeks'], m: ['monthly', 'months'], y: ['yearly', 'years'] } as const;
  const relative = lower.startsWith('relative');
  const parts = [interval === 1 ? names[unit][0] : `every ${interval} ${names[unit][1]}`];
  if (relative && index !== '') parts.push(index);
  if (weekdays.length > 0 && (unit === 'w' || relative)) parts.push(weekdays.map((day) => WEEKDAYS[day]).join(', '));
  const rule: RepeatRule | null = relative ? null : { mode: 'schedule', interval, unit, ...(unit === 'w' && weekdays.length > 0 ? { weekdays } : {}) };
  return { rule, text: parts.join(' ') };
}

const STATUS: Record<string, string> = { inprogress: 'In progress', waitingonothers: 'Waiting on others', deferred: 'Deferred' };

/** An HTML note as Markdown: frames and objects gone, unsafe links and pictures dropped, innermost details as fold callouts. */
export function htmlNote(html: string): string {
  const document = new DOMParser().parseFromString(html, 'text/html');
  for (const element of [...document.querySelectorAll('iframe, frame, frameset, object, embed')]) element.remove();
  for (const link of [...document.querySelectorAll('a[href]')]) if (!isImportableAddress(link.getAttribute('href') ?? '')) link.removeAttribute('href');
  for (const picture of [...document.querySelectorAll('img')]) if (!/^https?:\/\//i.test((picture.getAttribute('src') ?? '').trim())) picture.remove();
  const folds: string[] = [];
  for (const details of [...document.querySelectorAll('details')].filter((element) => element.querySelector('details') === null).slice(0, MAX_FOLDS)) {
    const summary = [...details.children].find((child) => child.tagName.toLowerCase() === 'summary');
    const title = (summary?.textContent ?? '').replace(/\s+/g, ' ').trim();
    summary?.remove();
    const inner = richHtmlToMarkdown(details).markdown;
    const head = `> [!fold]${details.hasAttribute('open') ? '+' : '-'}${title === '' ? '' : ` ${title}`}`;
    folds.push([head, ...inner.split('\n').map((line) => (line === '' ? '>' : `> ${line}`))].join('\n'));
    const marker = document.createElement('p');
    marker.textContent = `zqfoldmarker${folds.length - 1}end`;
    details.replaceWith(marker);
  }
  const markdown = richHtmlToMarkdown(document.body).markdown;
  return markdown.replace(/zqfoldmarker(\d+)end/g, (_whole, index: string) => folds[Number(index)] ?? '');
}

interface Counts {
  tasks: number;
  done: number;
  steps: number;
  reminders: number;
  lostReminders: number;
  attachments: number;
  attachmentsListed: number;
  attachmentsMissing: number;
  overCap: number;
}

const PICTURE = /\.(?:png|jpe?g|gif|webp|bmp|avif|heic)$/i;

interface Context {
  zone: string | null;
  archive: ZipArchive | null;
  blobs: Map<string, ImportBlob>;
  counts: Counts;
  progress: ImportProgress;
  /** The attachments all lists name, for the progress text. */
  attachmentTotal: number;
}

async function attachmentLines(task: unknown, context: Context, depth: number): Promise<string[]> {
  const lines: string[] = [];
  for (const attachment of list(get(task, 'attachments'))) {
    const name = text(get(attachment, 'name')).trim() || 'attachment';
    const cloud = text(get(attachment, 'sourceUrl')) || text(get(attachment, 'webUrl')) || text(get(attachment, 'url'));
    if (cloud !== '' && /^https?:\/\//i.test(cloud.trim())) {
      lines.push(`[Cloud attachment](<${cloud.trim()}>)`);
      continue;
    }
    context.counts.attachmentsListed += 1;
    const entry = context.archive?.entries.find((candidate) => candidate.name === name || candidate.path.endsWith(`/${name}`));
    if (entry && context.archive) context.progress(`Reading Microsoft To Do attachment ${context.counts.attachmentsListed} of ${context.attachmentTotal}...`);
    const data = entry && context.archive ? await context.archive.media(entry) : null;
    if (!data) {
      // Past the media cap the file is there but left out; the cap's own warning names that.
      if (entry) context.counts.overCap += 1;
      else if (context.archive) context.counts.attachmentsMissing += 1;
      lines.push(`Attachment not included: ${taskText(name)}`);
      continue;
    }
    context.counts.attachments += 1;
    const key = `todo-attachment:${context.blobs.size + 1}/${name}`;
    const picture = PICTURE.test(name);
    context.blobs.set(key, { name, data, ...(picture ? {} : { file: true }) });
    lines.push(`${picture ? '!' : ''}[${taskText(name)}](<${key}>)`);
  }
  return lines.flatMap((line) => indentBlock(line, depth));
}

async function taskBlock(task: unknown, context: Context): Promise<string[]> {
  const { counts, zone } = context;
  counts.tasks += 1;
  const done = text(get(task, 'status')).toLowerCase() === 'completed';
  if (done) counts.done += 1;
  const repeat = readRecurrence(get(task, 'recurrence'));
  const due = exportWall(get(task, 'dueDateTime'), zone);
  let reminder: ReminderSpec | null = null;
  let reminderFromDue = false;
  const reminderOn = get(task, 'isReminderOn') === true;
  if (reminderOn) {
    const at = exportWall(get(task, 'reminderDateTime'), zone);
    if (at) reminder = { day: at.day, time: at.time ?? '09:00' };
  }
  if (!reminder && due) {
    reminder = { day: due.day };
    reminderFromDue = true;
  }
  if (reminder && repeat?.rule) reminder.repeat = repeat.rule;
  if (reminder) counts.reminders += 1;
  else if (reminderOn) counts.lostReminders += 1;
  const status = STATUS[text(get(task, 'status')).toLowerCase()];
  const categories = list(get(task, 'categories')).map(text).filter((name) => name.trim() !== '');
  const line = writeTaskLine({
    depth: 0, done, text: taskText(text(get(task, 'title'))) || 'Untitled task',
    annotations: [
      text(get(task, 'importance')).toLowerCase() === 'high' ? priorityMark(1) : '',
      status ? `[${status}]` : '',
      due && !reminderFromDue ? `(due ${due.day})` : '',
      repeat && !(reminder && repeat.rule) ? `(repeats ${repeat.text})` : '',
      ...categories.map((name) => `[${taskText(name)}]`),
      reminder ? reminderMark(reminder) : '',
    ],
  });
  const lines = [line];
  for (const step of list(get(task, 'checklistItems'))) {
    counts.steps += 1;
    lines.push(writeTaskLine({ depth: 1, done: get(step, 'isChecked') === true, text: taskText(text(get(step, 'displayName'))) || 'Untitled task', annotations: [] }));
  }
  const body = get(task, 'body');
  const content = text(get(body, 'content')).trim();
  const note = content === '' ? '' : text(get(body, 'contentType')).toLowerCase() === 'html' ? htmlNote(content) : content;
  const extra: string[] = [];
  if (note.trim() !== '') extra.push(...indentBlock(note.trim(), 1));
  for (const resource of list(get(task, 'linkedResources'))) {
    const address = text(get(resource, 'webUrl')).trim();
    const name = taskText(text(get(resource, 'displayName')) || text(get(resource, 'applicationName')) || 'Linked item');
    extra.push(...indentBlock(isImportableAddress(address) ? `[${name}](<${address}>)` : name, 1));
  }
  extra.push(...(await attachmentLines(task, context, 1)));
  if (extra.length > 0) lines.push('', ...extra, '');
  return lines;
}

/** The task lists of an export's JSON; `archive` is the zip it came in, for attachments. */
export async function toDoImport(json: unknown, archive: ZipArchive | null, progress: ImportProgress): Promise<ParsedImport> {
  const lists = get(json, 'lists');
  if (!isRecord(json) || !Array.isArray(lists)) throw new Error(NOT_MICROSOFT_TO_DO);
  const zone = knownZone(text(get(json, 'exportedTimeZone'))) ?? null;
  const counts: Counts = { tasks: 0, done: 0, steps: 0, reminders: 0, lostReminders: 0, attachments: 0, attachmentsListed: 0, attachmentsMissing: 0, overCap: 0 };
  const attachmentTotal = lists.reduce((sum: number, entry) => sum + list(get(entry, 'tasks')).reduce((inner: number, task) => inner + list(get(task, 'attachments')).length, 0), 0);
  const context: Context = { zone, archive, blobs: new Map(), counts, progress, attachmentTotal };
  const notes: ImportItem[] = [];
  let empty = 0;
  const now = new Date().toISOString();
  for (const [index, entry] of lists.entries()) {
    progress(`Reading Microsoft To Do list ${index + 1} of ${lists.length}...`);
    const tasks = list(get(entry, 'tasks'));
    if (tasks.length === 0) {
      empty += 1;
      continue;
    }
    const lines: string[] = [];
    for (const task of tasks) lines.push(...(await taskBlock(task, context)));
    while (lines[lines.length - 1] === '') lines.pop();
    const tags = [...new Set(tasks.flatMap((task) => list(get(task, 'categories')).map(text).map((name) => name.trim()).filter((name) => name !== '')))];
    const title = text(get(entry, 'displayName')).trim() || 'Microsoft To Do list';
    notes.push({ title, body: lines.join('\n').replace(/\n{3,}/g, '\n\n'), tags, createdAt: now, updatedAt: now, type: 'task' });
  }
  if (notes.length === 0) throw new Error(NO_TASKS);
  const transforms = [plural(notes.length, 'Imported {{count}} Microsoft To Do list as a task list ({{tasks}} tasks).', 'Imported {{count}} Microsoft To Do lists as task lists ({{tasks}} tasks).').replace('{{tasks}}', String(counts.tasks))];
  if (counts.done > 0) transforms.push(plural(counts.done, 'Kept {{count}} completed task checked off.', 'Kept {{count}} completed tasks checked off.'));
  if (counts.steps > 0) transforms.push(plural(counts.steps, 'Kept {{count}} subtask step.', 'Kept {{count}} subtask steps.'));
  if (counts.reminders > 0) transforms.push(plural(counts.reminders, 'Kept {{count}} task reminder.', 'Kept {{count}} task reminders.'));
  if (counts.attachments > 0) transforms.push(plural(counts.attachments, 'Imported {{count}} task attachment.', 'Imported {{count}} task attachments.'));
  const warnings: string[] = [];
  if (empty > 0) warnings.push(plural(empty, 'Skipped {{count}} empty Microsoft To Do list with no tasks.', 'Skipped {{count}} empty Microsoft To Do lists with no tasks.'));
  if (counts.lostReminders > 0) {
    warnings.push(plural(counts.lostReminders, '{{count}} task had a Microsoft To Do reminder. Reminders on individual checklist lines are not carried over.', '{{count}} tasks had Microsoft To Do reminders. Reminders on individual checklist lines are not carried over.'));
  }
  if (!archive && counts.attachmentsListed > 0) {
    warnings.push(plural(counts.attachmentsListed, '{{count}} Microsoft To Do attachment was listed, but a bare .json holds no files. Drop the .zip export to bring it along.', '{{count}} Microsoft To Do attachments were listed, but a bare .json holds no files. Drop the .zip export to bring them along.'));
  }
  if (archive && counts.attachmentsMissing > 0) {
    warnings.push(plural(counts.attachmentsMissing, '{{count}} Microsoft To Do attachment was not included in the zip and kept its file name only.', '{{count}} Microsoft To Do attachments were not included in the zip and kept their file names only.'));
  }
  if (counts.overCap > 0) warnings.push(skippedMediaWarning(counts.overCap, archive?.budget.limits.mediaBytes));
  return { notes, warnings, transforms, source: 'microsoft-to-do', ...(context.blobs.size > 0 ? { blobs: context.blobs } : {}) };
}

function parseJson(raw: string): unknown {
  try {
    return JSON.parse(raw.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(NOT_MICROSOFT_TO_DO);
  }
}

export async function readMicrosoftToDoFile(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress('Reading Microsoft To Do export...');
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) {
    if (file.size > MAX_JSON_BYTES) throw new Error(TOO_LARGE);
    return toDoImport(parseJson(await file.text()), null, progress);
  }
  const archive = await openZip(file, new ImportBudget());
  const entry = archive.entries.filter((candidate) => /\.json$/i.test(candidate.name)).sort((a, b) => a.path.split('/').length - b.path.split('/').length)[0];
  if (!entry) throw new Error(NO_JSON);
  if (entry.size > MAX_JSON_BYTES) throw new Error(TOO_LARGE);
  return toDoImport(parseJson(await archive.text(entry)), archive, progress);
}
