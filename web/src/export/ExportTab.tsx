// The data window's Export tab: one card per kind of file the library can give, each opening a
// panel with its description and an export button, and the export's progress and closing text.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listNotes } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { passGateFor } from '../notesView/pinGate';
import { revealItemInDir } from '../platform/nativeShell';
import { loadLocalSettings } from '../settings/settingsStore';
import { ensureVaultLoaded } from '../i18n';
import type { ExportOutcome } from '../backup/backupActions';
import { localDateStamp } from '../backup/backupFormat';
import { appExportEnv, appMedia, errorText, outcomeText, recordExportUsage, takeZipSlot } from './appExports';
import { exportBookmarksHtml, exportCalendarIcs, exportContactsVcf, exportDrawingsZip, exportPlacesGeoJsonFile, exportVaultBitwarden, placeableItems } from './dataExports';
import { DRAWING_SOURCE, loadDrawingPicture } from '../drawings/drawingFiles';
import { CARD_USAGE, cardItems, shownCards, type ExportCard } from './exportCards';
import { exportAllHtmlZip, exportAllJson, exportNotesMarkdownZip, type ExportProgress } from './noteExports';

type State =
  | { name: 'idle' }
  | { name: 'working'; step: string }
  | { name: 'done'; text: string; path: string | null }
  | { name: 'failed'; text: string };

const ZIP_CARDS = new Set<ExportCard>(['notesMarkdown', 'htmlArchive', 'docxArchive', 'drawings']);
const displayTitle = (item: NoteRecord): string => item.title.trim() || 'Untitled';

export function ExportTab() {
  const { t } = useTranslation('importExport');
  const [items, setItems] = useState<NoteRecord[] | null>(null);
  const [open, setOpen] = useState<ExportCard | null>(null);
  const [state, setState] = useState<State>({ name: 'idle' });
  useEffect(() => {
    let live = true;
    void listNotes().then((found) => live && setItems(found));
    return () => {
      live = false;
    };
  }, []);
  if (items === null) return <p role="status">{t('working')}</p>;
  const cards = shownCards(items, (all) => placeableItems(all, displayTitle).length > 0);

  const run = async (card: ExportCard) => {
    const settings = loadLocalSettings();
    if (!(await passGateFor(cardItems(card, items), 'export', settings.protectedViews))) {
      setState({ name: 'failed', text: t('notes:bulk.pinRefused') });
      return;
    }
    await ensureVaultLoaded();
    setState({ name: 'working', step: t('backupWindow.preparing') });
    const progress: ExportProgress = ({ step, done, total }) => {
      const name = t(`backupWindow.steps.${step}`);
      setState({ name: 'working', step: total !== undefined ? t('backupWindow.stepCount', { step: name, done: (done ?? 0) + 1, total }) : name });
    };
    try {
      const fresh = await listNotes();
      const env = appExportEnv();
      const data = { saveBlob: env.saveBlob, now: env.now };
      let outcome: ExportOutcome | null;
      let closing: string | null = null;
      const signal = ZIP_CARDS.has(card) ? takeZipSlot().signal : undefined;
      switch (card) {
        case 'notesMarkdown':
          outcome = await exportNotesMarkdownZip(fresh, env, progress, signal);
          break;
        case 'htmlArchive':
          outcome = await exportAllHtmlZip(fresh, env, progress, signal);
          break;
        case 'docxArchive': {
          const { exportAllDocxZip } = await import('./docx/wordExports');
          outcome = await exportAllDocxZip(fresh, { env, pageNumbers: settings.pageNumbers, today: () => localDateStamp(env.now()) }, { signal, progress });
          break;
        }
        case 'textBackup':
          outcome = await exportAllJson(fresh, env, {
            itemStyles: settings.itemStyles as unknown as Record<string, unknown>,
            customThemes: settings.customThemes as unknown as Record<string, unknown>,
            factors: settings.factors,
            customHabits: settings.customHabits,
            customIcons: settings.customIcons as unknown as Record<string, unknown>,
            spaceSlots: settings.spaceSlots as unknown as Record<string, unknown>,
          });
          break;
        case 'bookmarks': {
          const result = await exportBookmarksHtml(fresh, settings.folders, data);
          if (result.skipped > 0) closing = t('exports.bookmarksSkipped', { count: result.skipped });
          outcome = result;
          break;
        }
        case 'contacts':
          outcome = await exportContactsVcf(fresh, (id) => appMedia.picture(id), { yes: t('vault:custom.yes'), no: t('vault:custom.no') }, data);
          break;
        case 'calendar':
          outcome = await exportCalendarIcs(fresh, data);
          if (outcome === null) closing = t('exports.nothingScheduled');
          break;
        case 'drawings':
          outcome = await exportDrawingsZip(fresh, loadDrawingPicture, progress, signal, { ...data, source: DRAWING_SOURCE });
          break;
        case 'places':
          outcome = await exportPlacesGeoJsonFile(placeableItems(fresh, displayTitle), data);
          break;
        case 'vault':
          outcome = await exportVaultBitwarden(fresh, settings.folders, data);
          break;
      }
      if (outcome === null) {
        setState({ name: 'done', text: closing ?? '', path: null });
        return;
      }
      const shown = outcomeText(outcome);
      if (shown === null) setState({ name: 'idle' });
      else if (shown.failed) setState({ name: 'failed', text: shown.text });
      else {
        const usage = CARD_USAGE[card];
        if (usage) recordExportUsage(usage);
        setState({ name: 'done', text: closing ?? shown.text, path: outcome.savedPath ?? null });
      }
    } catch (error) {
      const text = errorText(error);
      setState(text === null ? { name: 'idle' } : { name: 'failed', text });
    }
  };

  return (
    <div data-export-tab="">
      <h3>{t('exports.heading')}</h3>
      <p>{t('exports.intro')}</p>
      <ul className="zq-import-cards">
        {cards.map((card) => (
          <li key={card}>
            <button type="button" className="zq-import-card" data-setting={`export.${card}`} data-export-card={card} aria-expanded={open === card} onClick={() => { setOpen(open === card ? null : card); setState({ name: 'idle' }); }}>
              <strong>{t(`exports.cards.${card}.label`)}</strong> <span>{t(`exports.cards.${card}.type`)}</span>
            </button>
          </li>
        ))}
      </ul>
      {open !== null && (
        <div className="zq-import-card" data-export-panel={open}>
          <strong>{`${t(`exports.cards.${open}.label`)} ${t(`exports.cards.${open}.type`)}`}</strong>
          <p>{t(`exports.cards.${open}.description`)}</p>
          <button type="button" className="zq-button zq-button-primary" disabled={state.name === 'working'} data-export-run={open} onClick={() => void run(open)}>
            {t('backupWindow.exportButton')}
          </button>
        </div>
      )}
      {state.name === 'working' && (
        <p role="status" aria-busy="true" data-export-status="working">
          {t('exports.working')} {state.step}
        </p>
      )}
      {state.name === 'done' && (
        <div role="status" data-export-status="done">
          {state.text && <p>{state.text}</p>}
          {state.path !== null && (
            <button type="button" className="zq-button" onClick={() => void revealItemInDir(state.path!).catch(() => undefined)}>
              {t('backupWindow.showInFolder')}
            </button>
          )}
        </div>
      )}
      {state.name === 'failed' && (
        <p role="alert" data-export-status="failed">
          {state.text}
        </p>
      )}
      <p className="zq-modal-subtitle">{t('footer.export')}</p>
    </div>
  );
}

export default ExportTab;
