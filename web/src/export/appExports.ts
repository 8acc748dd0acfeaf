// The exports as the app runs them: this device's pictures and files, the save guard, the settings
// and language of the reader, the PIN, the freshest text of an item still open in the editor, the
// progress and closing notices, and the usage row. Loaded on demand (see exportHooks.ts).
import { serviceClient } from '../app/signInProvider';
import { describeMissing, exportAllMarkdownZip, type ExportOutcome } from '../backup/backupActions';
import { localDateStamp } from '../backup/backupFormat';
import { missingWords } from '../backup/missingWords';
import { folderPathOf, type AttachmentRecord, type MediaSource } from '../backup/fullBackup';
import { saveFailureText, saveFile, saveStream } from '../backup/saveFileNative';
import { invoke } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { readSchedule } from '../calendar/schedule';
import { formatSchedule } from '../calendar/formatSchedule';
import { demoMode } from '../core/demoMode';
import { editorMedia } from '../editor/mediaStore';
import i18n, { ensureVaultLoaded, intlLocale } from '../i18n';
import { itemColor, PALETTE } from '../itemStyles/itemStyles';
import { inlineRenderedFavicons, inlineSameOriginImages } from '../markdown/inlineImages';
import { prepareRender } from '../markdown/lazyModules';
import { getNote } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { listHooks, type ExportFormat } from '../notesView/listHooks';
import { passGateFor } from '../notesView/pinGate';
import { dismissToast, showToast, updateToast } from '../notesView/toasts';
import { loadLocalSettings } from '../settings/settingsStore';
import { currentLooks } from '../themes/looks';
import { parseContactBody } from '../vault/contactBody';
import type { CustomHabit } from '../trackers/factorsAndHabits';
import { entryDay } from '../trackers/journalDay';
import { hasTrackerContent } from '../trackers/trackerContent';
import { memberWords, seriesDisplayName, trackerDayRows } from '../trackers/wellnessExports';
import { liveMedications, seriesRegistry } from '../trackers/wellnessRange';
import { buildNoteHtmlDocument, noteContentHtml, type DocumentSettings } from './noteDocument';
import { renderHtmlToImageBlob } from './exportImage';
import { exportAllHtmlZip, exportSingleHtml, exportSingleImage, exportSingleMarkdown, type ExportEnv, type ExportItem, type ExportProgress } from './noteExports';
import { TOO_LARGE_ERROR } from './media';
import { printNote, type PrintBridge, type PrintHost } from './printNote';
import { devicePaper } from './printPaper';
import { contactSheetOf, vaultItemFields, type FieldWords } from './vaultFields';

type Translate = (key: string, options?: Record<string, unknown>) => string;
const t: Translate = (key, options) => i18n.t(key, options);

/** The pictures and files this device can read, the chunked large files named as such. */
export const appMedia: MediaSource = {
  async picture(id) {
    const blob = await editorMedia().loadPicture(id);
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  },
  async attachment(id): Promise<AttachmentRecord | null> {
    const loaded = await editorMedia().loadAttachment(id);
    if (!loaded) return null;
    if (!('blob' in loaded)) {
      const error = new Error(`${id} is stored in parts`);
      error.name = TOO_LARGE_ERROR;
      throw error;
    }
    const data = new Uint8Array(await loaded.blob.arrayBuffer());
    return { data, meta: { name: loaded.name, mime: loaded.blob.type || 'application/octet-stream', size: data.length } };
  },
};

const FIELD_KEYS_OF_THIS_AREA = new Set(['brand', 'expiry', 'fullName', 'address', 'contact.department', 'contact.address', 'contact.website', 'contact.profile', 'contact.related', 'contact.nickname']);

/** The vault and contact field labels in the reader's language; the vault texts must be loaded. */
export function fieldWords(): FieldWords {
  const language = i18n.language;
  return {
    label: (key) =>
      FIELD_KEYS_OF_THIS_AREA.has(key) ? t(`importExport:exportFields.${key}`) : key === 'contact.date' ? t('vault:contact.date') : t(`vault:field.${key}`),
    customField: t('vault:custom.title'),
    notes: t('vault:field.notes'),
    files: t('vault:files.title'),
    yes: t('vault:custom.yes'),
    no: t('vault:custom.no'),
    addressLines: (address) => [address.street, [address.postal, address.city].filter((part) => part.trim()).join(' '), address.region, address.country].filter((line) => line.trim() !== ''),
    labelled: (group, label) => t('importExport:exportFields.labelled', { group, label }),
    language,
  };
}

const NO_COLOR_PAGE = '#ffffff';

/** The page tint of the item's colour, white when it has none. */
export function pageBackgroundOf(item: Pick<NoteRecord, 'id' | 'tags' | 'folderId'>): string {
  const settings = loadLocalSettings();
  const color = itemColor(item.id, item.tags, item.folderId, settings.itemStyles, settings.tintNotes, { folderId: item.folderId ?? undefined });
  return color ? PALETTE[color] : NO_COLOR_PAGE;
}

/** A journal entry's logged values as the trackers area words them; null when nothing is logged. */
function trackerRowsOf(item: ExportItem): DocumentSettings['trackers'] {
  if (item.type !== 'journal' || !hasTrackerContent(item.trackers)) return null;
  const settings = loadLocalSettings();
  const translate = (key: string) => i18n.t(key);
  const day = { date: entryDay({ createdAt: item.createdAt, trackers: item.trackers }), data: item.trackers! };
  const registry = seriesRegistry({
    trackerSettings: settings.trackerSettings, medications: liveMedications(settings.medications),
    customHabits: settings.customHabits as unknown as CustomHabit[], days: [day], translate,
  });
  const factors = settings.factors.filter((factor): factor is { id: string; name: string } => typeof factor.id === 'string' && typeof factor.name === 'string');
  const rows = trackerDayRows(day, registry, {
    date: '', series: (series) => seriesDisplayName(series, translate), level: memberWords(factors, (key, options) => i18n.t(key, options)), factors, yes: t('trackers:day.yes'), no: t('trackers:day.no'),
  });
  return rows.length > 0 ? { heading: t('trackers:day.title'), rows } : null;
}

function documentSettings(item: ExportItem): DocumentSettings {
  const settings = loadLocalSettings();
  const looks = currentLooks();
  const language = i18n.language;
  const schedule = readSchedule(item.trackers, item.type);
  const showSchedule = schedule !== null && (item.type !== 'journal' || schedule.time !== undefined);
  const shell = Object.assign((key: string, options?: Record<string, unknown>) => i18n.t(`shell:${key}`, options), { lng: language });
  const time = new Intl.DateTimeFormat(intlLocale(language), { dateStyle: 'medium', timeStyle: 'short' });
  return {
    language,
    lineSpacing: settings.lineSpacing,
    nestedNumbers: settings.nestedNumbers,
    pageNumbers: settings.pageNumbers,
    noteFont: looks.customFonts[looks.noteFont]?.trim() || looks.noteFont,
    checkedTasks: settings.checkedTaskStyle,
    formatTime: (iso) => {
      const at = new Date(iso);
      return Number.isNaN(at.getTime()) ? '' : time.format(at);
    },
    scheduleLine: showSchedule ? formatSchedule(schedule, shell, language) : null,
    untitled: t('importExport:exportFields.untitled'),
    trackers: trackerRowsOf(item),
    vaultFields: item.type === 'contact' ? null : vaultItemFields(item, fieldWords()),
    contactSheet: item.type === 'contact' ? contactSheetOf(item.title, item.body, fieldWords()) : null,
  };
}

/** The exports' view of the app. */
export function appExportEnv(): ExportEnv {
  const folders = loadLocalSettings().folders;
  return {
    media: appMedia,
    saveBlob: saveFile,
    saveStream,
    folders,
    vaultFields: (item) => vaultItemFields(item, fieldWords()),
    pageBackground: pageBackgroundOf,
    document: async (item, body, bare) => {
      const inlined = await inlineSameOriginImages(body);
      await prepareRender(inlined);
      const input = { item: { ...item, body: inlined }, folderPath: folderPathOf(folders, item.folderId), bare, pageBackground: pageBackgroundOf(item), settings: documentSettings(item) };
      if (item.type === 'contact') await inlineContactPhoto(input.item);
      return buildNoteHtmlDocument(input, await inlineRenderedFavicons(noteContentHtml(input)));
    },
    now: () => new Date(),
  };
}

// A contact photo at this origin's address travels inside the page; any failure keeps the address.
async function inlineContactPhoto(item: { body: string }): Promise<void> {
  const photo = parseContactBody(item.body).carried.photo;
  if (typeof photo !== 'string' || photo.startsWith('data:')) return;
  const inlined = await inlineSameOriginImages(`![](${photo})`);
  const match = /^!\[\]\((data:image\/[^)]+)\)$/.exec(inlined);
  if (!match) return;
  try {
    const body = JSON.parse(item.body) as Record<string, unknown>;
    body.photo = match[1];
    item.body = JSON.stringify(body);
  } catch {
    // A body that is not JSON has no photo to replace.
  }
}

/** Records a finished export's kind for the usage figures; never waits and never fails the export. */
export function recordExportUsage(source: string): void {
  if (demoMode) return;
  const client = serviceClient();
  if (!client) return;
  void Promise.resolve(client.from('admin_events').insert({ type: 'export', source }))
    .then((answer) => {
      if (answer.error) console.warn('export usage row not recorded', answer.error.message);
    })
    .catch((error: unknown) => console.warn('export usage row not recorded', error));
}

/** The closing text of a finished export, or null when it ended quietly (cancelled). */
export function outcomeText(outcome: ExportOutcome): { text: string; failed: boolean } | null {
  if (outcome.cancelled) return null;
  if (outcome.failed) return { text: saveFailureText(outcome.failed, t('importExport:backupWindow.exportFailed')), failed: true };
  const missing = describeMissing(outcome.missing, missingWords(t));
  return { text: missing || t('importExport:backupWindow.exportComplete'), failed: false };
}

/** The message of an export that threw: its own, else the general one; null for an abort. */
export function errorText(error: unknown): string | null {
  if (error instanceof DOMException && error.name === 'AbortError') return null;
  return error instanceof Error && error.message ? error.message : t('importExport:backupWindow.exportFailed');
}

async function freshItem(item: NoteRecord): Promise<NoteRecord> {
  await listHooks().flushEditingBody(item.id);
  return (await getNote(item.id)) ?? item;
}

export type SingleFormat = 'md' | 'html' | 'png' | 'jpg';

// Pictures record no usage event.
const SINGLE_USAGE: Record<SingleFormat, string | null> = { md: 'md', html: 'html', png: null, jpg: null };

/** An item menu's export: the PIN for a protected item, the freshest text, the notice of the end. */
export async function runSingleExport(item: NoteRecord, format: SingleFormat, lockedSections: readonly string[]): Promise<void> {
  if (!(await passGateFor([item], 'unlock', lockedSections))) {
    showToast(t('notes:bulk.pinRefused'), 4000);
    return;
  }
  await ensureVaultLoaded();
  const toast = showToast(t('importExport:exports.working'));
  try {
    const fresh = await freshItem(item);
    const env = appExportEnv();
    const outcome =
      format === 'md'
        ? await exportSingleMarkdown(fresh, env)
        : format === 'html'
          ? await exportSingleHtml(fresh, env)
          : await exportSingleImage(fresh, format, env, renderHtmlToImageBlob);
    finish(toast, outcome, SINGLE_USAGE[format]);
  } catch (error) {
    const text = errorText(error);
    if (text) updateToast(toast, { text });
    else dismissToast(toast);
  }
}

/** This app's printer: the shell's command or a phone host's bridge, else a frame of this page. */
const appPrintHost = (): PrintHost => ({
  native: inNativeShell,
  bridge: () => (window as Window & { __zqPrint?: PrintBridge }).__zqPrint,
  invoke: (command, args) => invoke(command, args),
  window,
  paper: devicePaper,
});

/** The item menu's Print: the PIN for a protected item, the freshest text, then the printer. */
export async function runPrint(item: NoteRecord, lockedSections: readonly string[]): Promise<void> {
  if (!(await passGateFor([item], 'unlock', lockedSections))) {
    showToast(t('notes:bulk.pinRefused'), 4000);
    return;
  }
  await ensureVaultLoaded();
  try {
    const fresh = await freshItem(item);
    const missing = await printNote(fresh, appExportEnv(), appPrintHost(), {
      bare: false,
      pageNumbers: loadLocalSettings().pageNumbers,
      pageBackground: pageBackgroundOf(fresh),
      untitled: t('importExport:exportFields.untitled'),
    });
    recordExportUsage('pdf');
    if (missing.length > 0) showToast(describeMissing(missing, missingWords(t)), 6000);
  } catch (error) {
    const text = errorText(error);
    if (text) showToast(text, 6000);
  }
}

function finish(toast: number, outcome: ExportOutcome, kind: string | null): void {
  const shown = outcomeText(outcome);
  if (shown === null) {
    dismissToast(toast);
    return;
  }
  if (!shown.failed && kind) recordExportUsage(kind);
  updateToast(toast, { text: shown.text });
  if (!shown.failed && outcome.missing.length === 0) setTimeout(() => dismissToast(toast), 4000);
}

let running: AbortController | null = null;

/** A zip export's own abort controller; starting another zip export stops the one running. */
export function takeZipSlot(): AbortController {
  running?.abort();
  running = new AbortController();
  return running;
}

function stepText(report: Parameters<ExportProgress>[0]): string {
  const step = t(`importExport:backupWindow.steps.${report.step}`);
  return report.total !== undefined ? t('importExport:backupWindow.stepCount', { step, done: (report.done ?? 0) + 1, total: report.total }) : step;
}

/**
 * The selection's archive (PIN asked by the list already): the full Markdown zip or the HTML
 * archive of the selected items, named "tessellarium-selection-" + date.
 */
export async function exportSelection(items: NoteRecord[], format: Exclude<ExportFormat, 'docx'>): Promise<void> {
  await ensureVaultLoaded();
  const slot = takeZipSlot();
  const toast = showToast(t('importExport:exports.working'));
  const progress: ExportProgress = (report) => updateToast(toast, { text: `${t('importExport:exports.working')} ${stepText(report)}` });
  try {
    const fresh = await Promise.all(items.map(freshItem));
    const env = appExportEnv();
    const prefix = 'tessellarium-selection';
    const outcome =
      format === 'markdown'
        ? await exportAllMarkdownZip({ notes: fresh, media: appMedia, folders: env.folders, progress, signal: slot.signal }, `${prefix}-${localDateStamp(env.now())}.zip`, { saveBlob: saveFile, saveStream })
        : await exportAllHtmlZip(fresh, env, progress, slot.signal, prefix);
    finish(toast, outcome, format === 'markdown' ? 'md-zip' : 'html-zip');
  } catch (error) {
    const text = errorText(error);
    if (text) updateToast(toast, { text });
    else dismissToast(toast);
  }
}
