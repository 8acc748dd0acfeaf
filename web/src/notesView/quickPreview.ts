// The live reading of a quick-switcher line: its title and chips (day and time, alerts, priority,
// tags, folder, space, type; a list to append to; a day, span or address to jump to) and, where
// shorthand was used, the same line in plain words.
import { describeRepeat, formatSchedule, type ShellTranslator } from '../calendar/formatSchedule';
import { intlLocale } from '../i18n/locales';
import { parseQuickAdd, plainWordsHint, replaceShorthandWithPlain, type QuickAddContext, type QuickAddResult } from '../quickAdd';
import { asWebAddress, dayOfQuery, readSwitcherQuery, spanOfQuery, splitAppend, type SwitcherWords } from './switcherQuery';

export type ChipTone = 'info' | 'warning' | 'danger' | 'success' | 'neutral';
export type PreviewChip = { text: string; tone: ChipTone };
export type QuickPreview = { title: string; chips: PreviewChip[]; plain?: string };

type Translate = (key: string, values?: Record<string, unknown>) => string;
export type PreviewDeps = { context: QuickAddContext; translate: Translate; shell: ShellTranslator; language: string; switcher: SwitcherWords };

const priorityTone = (priority: number): ChipTone => (priority === 1 ? 'danger' : priority === 2 ? 'warning' : 'info');

/** The day-and-time chip: a repeat's sentence, else the day (or span) and the time (or range), joined by " · ". */
function whenChip(parsed: QuickAddResult, deps: PreviewDeps): PreviewChip | null {
  if (!parsed.day) return null;
  if (parsed.repeat) return { text: describeRepeat({ ...parsed.repeat }, parsed.day, deps.shell, deps.language), tone: 'info' };
  return { text: formatSchedule({ day: parsed.day, end: parsed.end, time: parsed.time, timeEnd: parsed.timeEnd }, deps.shell, deps.language), tone: 'info' };
}

function itemChips(parsed: QuickAddResult, deps: PreviewDeps, folderName: (id: string) => string | undefined): PreviewChip[] {
  const chips: PreviewChip[] = [];
  const when = whenChip(parsed, deps);
  if (when) chips.push(when);
  if (parsed.alerts.length > 0) chips.push({ text: deps.translate('notes:quickSwitcher.alerts', { count: parsed.alerts.length }), tone: 'warning' });
  if (parsed.priority) chips.push({ text: `P${parsed.priority}`, tone: priorityTone(parsed.priority) });
  for (const tag of parsed.tags) chips.push({ text: `#${tag}`, tone: 'neutral' });
  const folder = parsed.folderId ? folderName(parsed.folderId) : undefined;
  if (folder) chips.push({ text: `/${folder}`, tone: 'neutral' });
  if (parsed.space) chips.push({ text: `@${parsed.space}`, tone: 'neutral' });
  if (parsed.type) chips.push({ text: deps.translate(`notes:quickSwitcher.types.${parsed.type}`), tone: 'neutral' });
  return chips;
}

const plainOf = (text: string, parsed: QuickAddResult) => (plainWordsHint(parsed) ? replaceShorthandWithPlain(text, parsed) : undefined);

/** The preview of a typed line, or null for an empty one. */
export function previewQuickLine(text: string, deps: PreviewDeps): QuickPreview | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const { translate } = deps;
  const query = readSwitcherQuery(trimmed, deps.switcher);
  const folderName = (id: string) => deps.context.folders?.find((folder) => folder.id === id)?.name;
  const appending = splitAppend(query.mode === 'create' ? query.text : trimmed);
  if (appending) {
    const parsed = parseQuickAdd(appending.add, { ...deps.context, as: 'event' });
    const chips: PreviewChip[] = [];
    const when = whenChip(parsed, deps);
    if (when) chips.push(when);
    if (parsed.priority) chips.push({ text: `P${parsed.priority}`, tone: priorityTone(parsed.priority) });
    chips.push({ text: `→ ${appending.target}`, tone: 'success' });
    const plain = plainOf(appending.add, parsed);
    return { title: parsed.title || appending.add, chips, ...(plain ? { plain: `${plain} >> ${appending.target}` } : {}) };
  }
  if (query.mode === 'create' && query.text !== '') {
    const parsed = parseQuickAdd(query.text, deps.context);
    const plain = plainOf(query.text, parsed);
    return { title: parsed.title || query.text, chips: itemChips(parsed, deps, folderName), ...(plain ? { plain: `+${plain}` } : {}) };
  }
  if (query.mode === 'commands') return { title: query.text || translate('notes:quickSwitcher.modes.commands'), chips: [{ text: translate('notes:quickSwitcher.chips.command'), tone: 'info' }] };
  if (query.mode === 'tags') return { title: `#${query.text}`, chips: [{ text: translate('notes:quickSwitcher.modes.tags'), tone: 'info' }] };
  if (query.mode === 'folders') return { title: `/${query.text}`, chips: [{ text: translate('notes:quickSwitcher.modes.folders'), tone: 'info' }] };
  const parsed = parseQuickAdd(query.text, deps.context);
  const locale = intlLocale(deps.language);
  const dayMonth = (day: string) => new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', timeZone: 'UTC' }).format(Date.parse(`${day}T00:00:00Z`));
  const span = spanOfQuery(parsed);
  if (span) return { title: `${dayMonth(span.from)} - ${dayMonth(span.to)}`, chips: [{ text: translate('notes:quickSwitcher.modes.span'), tone: 'info' }] };
  const day = dayOfQuery(parsed, deps.context.today);
  if (day) return { title: new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(Date.parse(`${day}T00:00:00Z`)), chips: [{ text: translate('notes:quickSwitcher.day'), tone: 'info' }] };
  const address = asWebAddress(query.text);
  if (address) return { title: address, chips: [{ text: translate('notes:quickSwitcher.link'), tone: 'info' }] };
  if (parsed.day || parsed.time || parsed.priority) {
    const plain = plainOf(query.text, parsed);
    return { title: parsed.title || query.text, chips: itemChips(parsed, deps, folderName), ...(plain ? { plain } : {}) };
  }
  return { title: query.text, chips: [{ text: translate('notes:quickSwitcher.chips.find'), tone: 'neutral' }] };
}
