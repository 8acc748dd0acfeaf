// Row "anything else" of the routes: the account state decides the screen. Screens that later
// modules provide are loaded lazily; until they exist the root shows an honest notice.
import { lazy, Suspense, useEffect, useState, useSyncExternalStore } from 'react';
import { LoadingIndicator } from '../boot/LoadingIndicator';
import { deployment } from '../boot/config';
import { localeFromPath } from '../i18n/locales';
import { desktopServices } from '../desktop/nativeServices';
import { isDesktop } from '../platform/platform';
import { currentAccountProvider, subscribeAccountProvider, useAccountState } from './account';
import { installSignInProvider } from './signInProvider';
import { IdleLockHost } from '../lock/IdleLockHost';
import { chooseAppScreen, type AppScreen } from './appScreen';
import { readLockFacts, startsLocked, unlockForOnboarding } from '../boot/lockAtStart';
import { SettingsSaveNotice } from './SettingsSaveNotice';
import { NewVersionNotice } from './NewVersionNotice';
import { UpdateToast } from '../updates/UpdateToast';
import { updatesEnabled } from '../updates/updates';
import { SeasonalEffect } from '../themes/SeasonalEffect';
import { installUnlockEnvironment } from './unlockEnvironment';
import { installLockDrops } from '../lock/lockDrops';
import { preloaded } from '../boot/preloaded';
import { SettingsHost } from '../settings/window/SettingsHost';
import { openSettings } from '../settings/window/settingsRequests';
import type { OnboardingProps } from '../onboarding/Onboarding';
import { routeLinkClick } from '../platform/links';
import { isApple } from '../editor/linkClicks';
import { currentLooks } from '../themes/looks';
import { startSignInLinkHandler } from '../account/desktopSignIn';
import { layerSnapshot } from '../account/signInLayer';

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
          sidebarFooter={<SettingsHost demo={demo} />}
          onOpenSettings={() => openSettings()}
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
  // In the program no link opens a second web view or leaves except the one safe way.
  useEffect(() => {
    if (!isDesktop()) return;
    const onClick = (event: MouseEvent) =>
      routeLinkClick(event, {
        isTouch: event instanceof PointerEvent && event.pointerType === 'touch',
        linkModifier: currentLooks().linkModifier,
        isModifier: (click) => (isApple() ? click.metaKey : click.ctrlKey),
      });
    document.addEventListener('click', onClick, true);
    return () => document.removeEventListener('click', onClick, true);
  }, []);
  // A provider's sign-in link completes only a sign-in started here and still waiting.
  useEffect(() => startSignInLinkHandler(() => layerSnapshot().account !== null), []);
  return (
    <Provider initiallyLocked={initiallyLocked}>
      <Suspense fallback={<LoadingIndicator />}>
        <ChosenScreen demo={demo} />
      </Suspense>
      <SettingsSaveNotice />
      <NewVersionNotice />
      {updatesEnabled() && <UpdateToast />}
      <SeasonalEffect />
    </Provider>
  );
}
