// Page numbers, calendar alerts and check-in preferences of the settings record.

export type PagePlacement = 'off' | 'left' | 'center' | 'right';
export interface PageNumbers {
  placement: PagePlacement;
  format: 'of' | 'number';
  print: boolean;
  fullScreen: boolean;
  editor: boolean;
}
export interface AlertAt {
  days: number;
  at: string;
}
export interface CalendarPrefs {
  alertTimed: number | null;
  alertAllDay: AlertAt | null;
  alertBirthday: AlertAt | null;
  alertVaultExpiry: AlertAt | null;
  weekNumbers: boolean;
  hourStart: string;
  hourEnd: string;
  reminderTitles: boolean;
  reminderTitleKinds: { notes: boolean; tasks: boolean; birthdays: boolean; vault: boolean; medications: boolean };
  privateVaultReminders: boolean;
}
export interface CheckInPrefs {
  all: boolean;
  askTrackers: boolean;
  showTextless: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const PLACEMENTS: readonly PagePlacement[] = ['off', 'left', 'center', 'right'];
const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

export function normalizePageNumbers(value: unknown): PageNumbers {
  const input = isRecord(value) ? value : {};
  const flag = (key: string): boolean => (typeof input[key] === 'boolean' ? (input[key] as boolean) : true);
  return {
    placement: PLACEMENTS.includes(input.placement as PagePlacement) ? (input.placement as PagePlacement) : 'center',
    format: input.format === 'number' ? 'number' : 'of',
    print: flag('print'),
    fullScreen: flag('fullScreen'),
    editor: flag('editor'),
  };
}

export function pageNumberText(prefs: PageNumbers, page: number, total: number): string {
  const all = Math.max(1, total);
  const current = Math.min(all, Math.max(1, page));
  return prefs.format === 'number' ? String(current) : `${current} / ${all}`;
}

export function nextPagePlacement(placement: PagePlacement): PagePlacement {
  return PLACEMENTS[(PLACEMENTS.indexOf(placement) + 1) % PLACEMENTS.length] ?? 'off';
}

export function toggleEditorPageNumbers(prefs: PageNumbers): PageNumbers {
  if (prefs.placement !== 'off' && prefs.editor) return { ...prefs, editor: false };
  return { ...prefs, editor: true, placement: prefs.placement === 'off' ? 'center' : prefs.placement };
}

export function pagePosition(offset: number, pageHeight: number, contentHeight: number): { page: number; total: number } {
  if (!(pageHeight > 0) || contentHeight <= pageHeight + 2) return { page: 1, total: 1 };
  const total = Math.ceil(contentHeight / pageHeight);
  if (offset + pageHeight >= contentHeight - 2) return { page: total, total };
  const page = Math.floor((offset + 0.35 * pageHeight) / pageHeight) + 1;
  return { page: Math.min(total, Math.max(1, page)), total };
}

const MARGIN_BOXES = { left: '@bottom-left', center: '@bottom-center', right: '@bottom-right' } as const;
const ALL_BOXES = ['@top-left', '@top-center', '@top-right', '@bottom-left', '@bottom-center', '@bottom-right'];

/** The print style sheet of an A4 page with the page number in its bottom margin. */
export function printPageStyle(prefs: PageNumbers, background = '#ffffff'): string {
  const backgroundRule = background.toLowerCase() === '#ffffff' ? '' : ` background: ${background};`;
  if (prefs.placement === 'off' || !prefs.print) {
    return `@page { size: A4; margin: 0;${backgroundRule} } body { padding: 20mm; }`;
  }
  const box = MARGIN_BOXES[prefs.placement];
  const content = prefs.format === 'number' ? 'counter(page)' : 'counter(page) " / " counter(pages)';
  const empty = ALL_BOXES.filter((name) => name !== box).map((name) => ` ${name} { content: none; }`).join('');
  return `@page { size: A4; margin: 18mm 20mm 20mm 20mm;${backgroundRule} ${box} { content: ${content}; font-size: 9pt; color: #6a6a6a; padding-top: 5mm; }${empty} }`;
}

/** What a print job asks of the printer: the placement and format, or null when no page numbers are printed. */
export function printPageNumbers(prefs: PageNumbers): { placement: Exclude<PagePlacement, 'off'>; format: PageNumbers['format'] } | null {
  return prefs.print && prefs.placement !== 'off' ? { placement: prefs.placement, format: prefs.format } : null;
}

/**
 * The rules of sheets laid out by script, for engines that cannot style page margins: each sheet is
 * one printed page of the given size with the page label drawn in its footer.
 */
export function sheetPageStyle(prefs: PageNumbers, paper: { css: string; width: number; height: number; body: number }, background = '#ffffff'): string {
  const align = prefs.placement === 'left' || prefs.placement === 'right' ? prefs.placement : 'center';
  return [
    `@page { size: ${paper.css}; margin: 0; }`,
    'html, body { margin: 0; padding: 0; }',
    `.zq-sheet { position: relative; box-sizing: border-box; width: ${paper.width}mm; min-height: ${paper.height}mm; padding: 18mm 20mm 20mm 20mm; background: ${background}; break-after: page; overflow: visible; }`,
    '.zq-sheet:last-child { break-after: auto; }',
    `.zq-sheet-body.page { box-sizing: border-box; width: ${paper.body}mm; max-width: none; margin: 0; padding: 0; display: flow-root; }`,
    `.zq-sheet-foot { position: absolute; left: 20mm; right: 20mm; bottom: 9mm; text-align: ${align}; font: 9pt system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; color: #6a6a6a; font-variant-numeric: tabular-nums; line-height: 1.2; }`,
  ].join('\n');
}

function alert(value: unknown, maxDays: number, fallback: AlertAt | null): AlertAt | null {
  if (value === null) return null;
  if (!isRecord(value)) return fallback;
  const days = value.days;
  const at = value.at;
  if (typeof days !== 'number' || !Number.isInteger(days) || days < 0 || days > maxDays) return fallback;
  if (typeof at !== 'string' || !TIME.test(at)) return fallback;
  return { days, at };
}

export function normalizeCalendarPrefs(value: unknown): CalendarPrefs {
  const input = isRecord(value) ? value : {};
  const flag = (key: string, fallback: boolean): boolean => (typeof input[key] === 'boolean' ? (input[key] as boolean) : fallback);
  const timed = input.alertTimed;
  const alertTimed =
    timed === null ? null : typeof timed === 'number' && Number.isInteger(timed) && timed >= 0 && timed <= 40_320 ? timed : 10;
  const kindsInput = isRecord(input.reminderTitleKinds) ? input.reminderTitleKinds : null;
  const privateFlag = flag('privateVaultReminders', true);
  const kind = (key: string, fallback: boolean): boolean =>
    kindsInput && typeof kindsInput[key] === 'boolean' ? (kindsInput[key] as boolean) : fallback;
  // The private-vault switch and the vault title kind are one choice stored twice.
  const vault = kind('vault', !privateFlag);
  return {
    alertTimed,
    alertAllDay: Object.hasOwn(input, 'alertAllDay') ? alert(input.alertAllDay, 28, { days: 0, at: '09:00' }) : { days: 0, at: '09:00' },
    alertBirthday: Object.hasOwn(input, 'alertBirthday') ? alert(input.alertBirthday, 28, { days: 1, at: '09:00' }) : { days: 1, at: '09:00' },
    alertVaultExpiry: Object.hasOwn(input, 'alertVaultExpiry') ? alert(input.alertVaultExpiry, 365, { days: 7, at: '09:00' }) : { days: 7, at: '09:00' },
    weekNumbers: flag('weekNumbers', false),
    hourStart: typeof input.hourStart === 'string' && TIME.test(input.hourStart) ? input.hourStart : '07:00',
    hourEnd: typeof input.hourEnd === 'string' && TIME.test(input.hourEnd) ? input.hourEnd : '22:00',
    reminderTitles: flag('reminderTitles', true),
    reminderTitleKinds: {
      notes: kind('notes', true),
      tasks: kind('tasks', true),
      birthdays: kind('birthdays', true),
      vault,
      medications: kind('medications', false),
    },
    privateVaultReminders: !vault,
  };
}

export function calendarAlertDefaults(record: { calendar: CalendarPrefs }): { timed: { before: number }[]; allDay: AlertAt[] } {
  const { alertTimed, alertAllDay } = record.calendar;
  return { timed: alertTimed === null ? [] : [{ before: alertTimed }], allDay: alertAllDay === null ? [] : [{ ...alertAllDay }] };
}

export function normalizeCheckInPrefs(value: unknown): CheckInPrefs {
  const input = isRecord(value) ? value : {};
  return {
    all: typeof input.all === 'boolean' ? input.all : true,
    askTrackers: typeof input.askTrackers === 'boolean' ? input.askTrackers : true,
    showTextless: typeof input.showTextless === 'boolean' ? input.showTextless : false,
  };
}
