// Row "anything else" of the routes: the account state decides the screen. Screens that later
// modules provide are loaded lazily; until they exist the root shows an honest notice.
import { lazy, Suspense, useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { LoadingIndicator } from '../boot/LoadingIndicator';
import { deployment } from '../boot/config';
import { localeFromPath } from '../i18n/locales';
import { desktopServices } from '../desktop/nativeServices';
import { isDesktop } from '../platform/platform';
import { currentAccountProvider, subscribeAccountProvider, useAccountState } from './account';
import { DmsReturnModal } from '../sync/DmsReturnModal';
import { installSignInProvider } from './signInProvider';
import { IdleLockHost } from '../lock/IdleLockHost';
import { chooseAppScreen, type AppScreen } from './appScreen';
import { readLockFacts, startsLocked, unlockForOnboarding } from '../boot/lockAtStart';
import { SettingsSaveNotice } from './SettingsSaveNotice';
import { NewVersionNotice } from './NewVersionNotice';
import { installUnlockEnvironment } from './unlockEnvironment';
import { installLockDrops } from '../lock/lockDrops';
import { preloaded } from '../boot/preloaded';
import { OPEN_AUTOMATIC_BACKUP_EVENT } from '../backup/backupEvents';
import type { OnboardingProps } from '../onboarding/Onboarding';

// Before any sign-in: the unlock modules keep their values in the trust-aware storage.
installUnlockEnvironment();
installLockDrops();

// The sign-in layer is the account provider; a test may register another after this.
installSignInProvider();

const loadNotAvailable = () => import('../screens/NotAvailableScreen');
const NotAvailableScreen = lazy(loadNotAvailable);
const PhraseReplacedScreen = lazy(() => import('../screens/PhraseReplacedScreen'));
const onboarding = preloaded<OnboardingProps>(() => import('../onboarding/Onboarding').then((module) => ({ default: module.Onboarding })));
const lockScreen = preloaded(() => import('../lock/LockScreenRoute'));
const Onboarding = onboarding.Component;
const LockScreen = lockScreen.Component;
// States without a screen of their own end on this notice; fetch it beside the root, not after it.
loadNotAvailable().catch(() => {});
/**
 * The first screen's chunk, fetched while the account state is read, not once it is known: the
 * lock screen for a start that begins locked, else onboarding, the first screen of a new device.
 * Settles either way; a failure is left to the render, which meets it again and handles it.
 */
export const firstScreenLoaded: Promise<unknown> = (startsLocked(readLockFacts()) ? lockScreen.load() : onboarding.load()).catch(() => {});
const NotesView = lazy(() => import('../notesView/NotesView'));
const ProtectedItemsGate = lazy(() => import('../lock/ProtectedItemsGate').then((module) => ({ default: module.ProtectedItemsGate })));
const DesignEntry = lazy(() => import('../settings/panes/AppearanceSheet').then((module) => ({ default: module.DesignEntry })));
const SecurityModal = lazy(() => import('../lock/SecurityModal').then((module) => ({ default: module.SecurityModal })));

// The sidebar's entry to the security settings (app lock, PIN, clipboard clearing).
function SecurityEntry() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="zq-sidebar-security" data-open-security="" onClick={() => setOpen(true)}>
        Security
      </button>
      {open && (
        <Suspense fallback={null}>
          <SecurityModal onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}

// The automatic backup's toast shares its runner with the notes view, not with the first screen.
const AutoBackupToast = lazy(() => import('../backup/AutoBackupToast').then((module) => ({ default: module.AutoBackupToast })));
const ImportModal = lazy(() => import('../import/ImportModal'));
const TOAST_MS = 4_000;

// The data window (imports), or its backup section; the settings window takes the entries over later.
function TransferEntry({ section = 'data' }: { section?: 'data' | 'backup' }) {
  const { t } = useTranslation('importExport');
  const [open, setOpen] = useState<boolean | 'automatic'>(false);
  const [toast, setToast] = useState<string | null>(null);
  useEffect(() => {
    if (section !== 'backup') return undefined;
    const openAutomatic = () => setOpen('automatic');
    window.addEventListener(OPEN_AUTOMATIC_BACKUP_EVENT, openAutomatic);
    return () => window.removeEventListener(OPEN_AUTOMATIC_BACKUP_EVENT, openAutomatic);
  }, [section]);
  useEffect(() => {
    if (toast === null) return undefined;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);
  return (
    <>
      <button
        type="button"
        className="zq-sidebar-security"
        {...(section === 'backup' ? { 'data-open-backup': '' } : { 'data-open-transfer': '' })}
        onClick={() => setOpen(true)}
      >
        {section === 'backup' ? t('backupWindow.entry') : t('entry')}
      </button>
      {section === 'backup' && (
        <Suspense fallback={null}>
          <AutoBackupToast onSettings={() => setOpen('automatic')} />
        </Suspense>
      )}
      {section === 'backup' && <DmsReturnModal onBackup={() => setOpen(true)} hidden={open !== false} />}
      {open && (
        <Suspense fallback={null}>
          <ImportModal
            section={section}
            onClose={() => setOpen(false)}
            onImported={(_counts, text) => setToast(text)}
            {...(open === 'automatic' ? { initialBackupTab: 'automatic' as const } : {})}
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

const CommandLinePane = lazy(() => import('../bridge/CommandLinePane').then((module) => ({ default: module.CommandLinePane })));

// The command-line client, local access for agents and paired browsers; the settings window takes it over later.
function CommandLineEntry() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="zq-sidebar-security" data-open-command-line="" onClick={() => setOpen(true)}>
        {t('commandLine.entry')}
      </button>
      {open && (
        <Suspense fallback={null}>
          <CommandLinePane onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}

const OwnStoragePane = lazy(() => import('../ownStorage/OwnStoragePane').then((module) => ({ default: module.OwnStoragePane })));

// Own storage; the settings window takes the entry over later.
function OwnStorageEntry() {
  const { t } = useTranslation('settings');
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="zq-sidebar-security" data-open-own-storage="" onClick={() => setOpen(true)}>
        {t('ownStorageEntry')}
      </button>
      {open && (
        <Suspense fallback={null}>
          <OwnStoragePane onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}

const NOTICE_BY_SCREEN: Record<AppScreen, 'lock' | 'onboarding' | 'notes' | null> = {
  localeOnboarding: 'onboarding',
  busy: null,
  lock: 'lock',
  signInFailed: 'onboarding',
  loading: null,
  onboarding: 'onboarding',
  deviceLimit: 'onboarding',
  phraseReplaced: 'onboarding',
  moveToWebApp: 'notes',
  notes: 'notes',
};

function ChosenScreen({ demo }: { demo: boolean }) {
  const account = useAccountState();
  const [localePrefixAtLoad] = useState(() => localeFromPath(window.location.pathname) !== null);
  const locked =
    account.locked && !unlockForOnboarding(account.locked, account.status, readLockFacts());
  const screen = chooseAppScreen({
    web: !isDesktop(),
    localePrefixActive: localePrefixAtLoad,
    locked,
    lockReloading: account.lockReloading,
    status: account.status,
    phraseCopyStored: account.phraseCopyStored,
    codeInQuery: new URLSearchParams(window.location.search).has('code'),
    demo,
    marketingHost: deployment.marketingHost !== '' && window.location.hostname === deployment.marketingHost,
    notesRequested: false,
  });
  const notice = NOTICE_BY_SCREEN[screen];
  if (screen === 'notes')
    return (
      <>
        <IdleLockHost />
        <ProtectedItemsGate />
        <NotesView
          sidebarFooter={
            <>
              <Suspense fallback={null}>
                <DesignEntry />
              </Suspense>
              <SecurityEntry />
              {isDesktop() && <OwnStorageEntry />}
              <TransferEntry />
              <TransferEntry section="backup" />
              <CommandLineEntry />
            </>
          }
        />
      </>
    );
  if (screen === 'busy') return <div className="zq-busy" aria-busy="true" />;
  if (notice === null) return <LoadingIndicator />;
  if (screen === 'onboarding') return <Onboarding />;
  if (screen === 'lock') return <LockScreen />;
  if (screen === 'phraseReplaced') return <PhraseReplacedScreen />;
  return <NotAvailableScreen part={notice} />;
}

export default function AppRoot({ demo, initiallyLocked }: { demo: boolean; initiallyLocked: boolean }) {
  const Provider = useSyncExternalStore(subscribeAccountProvider, currentAccountProvider);
  // The desktop program's tray, shortcut, capture block and login start settle once per page.
  useEffect(() => {
    void desktopServices()?.startInMain();
  }, []);
  return (
    <Provider initiallyLocked={initiallyLocked}>
      <Suspense fallback={<LoadingIndicator />}>
        <ChosenScreen demo={demo} />
      </Suspense>
      <SettingsSaveNotice />
      <NewVersionNotice />
    </Provider>
  );
}
