// The notes view's way into the settings window: the sidebar's Settings button and design menu, the
// tray's "Settings" item, the settings shortcut and every `openSettings` request open it; the backup reminders that lead
// into its Backup category stay mounted while it is closed.
import { Gear } from '@phosphor-icons/react';
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { OPEN_AUTOMATIC_BACKUP_EVENT } from '../../backup/backupEvents';
import { TRAY_SETTINGS_EVENT } from '../../desktop/trayMode';
import { DmsReturnModal } from '../../sync/DmsReturnModal';
import { useFinePointer } from '../../ui/mediaQuery';
import { isDesktop, operatingSystem } from '../../platform/platform';
import { settingsCategories, type PaneSlots } from './categories';
import { settingsConditions } from './conditions';
import { useAvailableVersion } from '../../updates/updates';
import { onSettingsClose, onSettingsRequest, openSettings, type SettingsRequest } from './settingsRequests';

const SettingsWindow = lazy(() => import('./SettingsWindow').then((module) => ({ default: module.SettingsWindow })));
const AutoBackupToast = lazy(() => import('../../backup/AutoBackupToast').then((module) => ({ default: module.AutoBackupToast })));
const TOAST_MS = 4_000;

const AppearanceSheet = lazy(() => import('../panes/AppearanceSheet').then((module) => ({ default: module.AppearanceSheet })));

export function SettingsHost({ demo, slots }: { demo: boolean; slots?: PaneSlots }) {
  const { t, i18n } = useTranslation(['settings', 'shell']);
  const [request, setRequest] = useState<(SettingsRequest & { serial: number }) | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const designButton = useRef<HTMLButtonElement>(null);
  const [designMenu, setDesignMenu] = useState(false);
  const finePointer = useFinePointer();
  const touchOnly = !finePointer && typeof window !== 'undefined' && 'ontouchstart' in window;
  const desktop = isDesktop();

  // A request while the window is open starts it afresh on what was asked for.
  useEffect(() => onSettingsRequest((next) => setRequest((previous) => ({ ...next, serial: (previous?.serial ?? 0) + 1 }))), []);
  useEffect(() => onSettingsClose(() => setRequest(null)), []);
  useEffect(() => {
    const fromTray = () => openSettings();
    const automatic = () => openSettings({ category: 'backup', tab: 'automatic' });
    window.addEventListener(TRAY_SETTINGS_EVENT, fromTray);
    window.addEventListener(OPEN_AUTOMATIC_BACKUP_EVENT, automatic);
    return () => {
      window.removeEventListener(TRAY_SETTINGS_EVENT, fromTray);
      window.removeEventListener(OPEN_AUTOMATIC_BACKUP_EVENT, automatic);
    };
  }, []);
  useEffect(() => {
    if (toast === null) return undefined;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const conditions = useMemo(() => settingsConditions({ desktop, os: operatingSystem, touchOnly, demo, ownStorageOpen: desktop }), [desktop, touchOnly, demo]);
  const language = i18n.language;
  const updateAvailable = useAvailableVersion() !== null;
  // Built again when the language changes, so the rail follows it.
  const categories = useMemo(
    () => (request ? settingsCategories({ t: (key) => i18n.t(key, { lng: language }), conditions, locale: language, onImported: setToast, updateAvailable, ...(slots ? { slots } : {}) }) : []),
    [request, conditions, i18n, language, slots, updateAvailable],
  );

  return (
    <>
      <button ref={designButton} type="button" className="zq-sidebar-security" data-appearance-trigger="" aria-expanded={designMenu} onClick={() => setDesignMenu((open) => !open)}>
        {t('settings:panes.menu.title')}
      </button>
      {designMenu && (
        <Suspense fallback={null}>
          <AppearanceSheet anchorRef={designButton} onClose={() => setDesignMenu(false)} onOpenAll={(pane, setting) => openSettings({ category: pane, ...(setting ? { setting } : {}) })} />
        </Suspense>
      )}
      <button type="button" className="zq-sidebar-security" data-open-settings="" onClick={() => openSettings()}>
        <Gear aria-hidden="true" /> {t('shell:contextMenu.settings')}
      </button>
      <Suspense fallback={null}>
        <AutoBackupToast onSettings={() => openSettings({ category: 'backup', tab: 'automatic' })} />
      </Suspense>
      <DmsReturnModal onBackup={() => openSettings({ category: 'backup', tab: 'manual' })} hidden={request !== null} />
      {request && (
        <Suspense fallback={null}>
          <SettingsWindow
            key={request.serial}
            categories={categories}
            conditions={conditions}
            {...(request.category ? { initialCategory: request.category } : {})}
            {...(request.setting ? { initialSetting: { id: request.setting, ...(request.tab ? { tab: request.tab } : {}) } } : request.tab ? { initialSetting: { id: `section.${request.category ?? ''}`, tab: request.tab, flash: false } } : {})}
            solo={request.solo ?? false}
            onClose={() => setRequest(null)}
          />
        </Suspense>
      )}
      {toast !== null && (
        <div className="zq-toast" role="status" data-import-toast="">
          {toast}
        </div>
      )}
    </>
  );
}
