// The start-up steps in order, then the first render once the language is in place. Everything
// not needed for the first screen is loaded lazily from here.
import { IconContext } from '@phosphor-icons/react';
import { lazy, StrictMode, Suspense, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { installTrustEnvironment } from '../account/trustStorage';
import { registerUnlockRecords } from '../lock/unlockRecords';
import { registerPluginFileCleanup } from '../plugins/pluginStore';
import { registerTranslateSheet } from '../translate/registerTranslateSheet';
import { BootErrorBoundary } from './BootErrorBoundary';
import { deployment } from './config';
import { installDropGuard, storedAppZoom } from './documentHelpers';
import { LoadingIndicator } from './LoadingIndicator';
import { LOADING_DELAY_MS } from './loadingGate';
import { preloaded } from './preloaded';
import { readLockFacts, startsLocked } from './lockAtStart';
import { chooseRoute, externalPageFor, isDemoMode } from './routes';
import { startSealedWrites } from './sealedWrites';
import { startWriterGeneration } from './writerGeneration';
import { canonicalizeDemoUrl, clearFreshDemoCredentials } from '../core/demoMode';
import { sessionStore } from '../core/storage';
import { holdLocalDataLock } from '../db/localDataLock';
import { i18nReady } from '../i18n';
import { operatingSystem, platformKind } from '../platform/platform';
import { currentLooks, mirrorLooks } from '../themes/looks';
import { startThemes } from '../themes/theme';
import { iconWeight, registerIconWeightSource } from '../ui/iconWeight';
import { registerNotesRenderer } from '../ui/notesRendererSlot';
import { registerExternalLinkOpener } from '../ui/externalLinkSlot';
import { capturePendingShortcut, openExternalQuietly } from '../platform/links';

const appRoot = preloaded(() => import('../app/AppRoot'));
const loadAppRoot = appRoot.load;
const loadCatalogue = () => import('../catalogue/Catalogue');
const loadNotAvailable = () => import('../screens/NotAvailableScreen');
const loadAboutWindow = () => import('../about/AboutWindow');
const loadBurnNote = () => import('../burn/BurnNote');
const AppRoot = appRoot.Component;
const Catalogue = lazy(loadCatalogue);
const NotAvailableScreen = lazy(loadNotAvailable);
const AboutWindow = lazy(loadAboutWindow);
const BurnNote = lazy(loadBurnNote);

const root = document.documentElement;
const address = window.location;
const demo = isDemoMode(address, deployment.demoHost);

// Zoom (the theme was painted by the pre-paint script).
const zoom = storedAppZoom();
if (zoom !== 1) root.style.setProperty('zoom', String(zoom));
// The device looks the style sheets read (text size, note font, width) and the icon weight.
mirrorLooks(root);
// The module takes over from the pre-paint script: same choices, now following the system and every change.
startThemes();
void import('../themes/themeEntries').then((module) => module.followCustomThemes());
registerIconWeightSource(() => currentLooks().iconWeight);

// Windows draws flags as letters; its installer is loaded without waiting for it.
if (/Windows/.test(navigator.userAgent)) {
  void import('../platform/flagFont').then((module) => module.installWindowsFlagFont()).catch(() => {});
}

// Demo housekeeping: a new tab session starts the demo over, and a demo address on the web hosts
// is written in its one form before the routes read it.
clearFreshDemoCredentials();
canonicalizeDemoUrl();

// Document-wide helpers.
installDropGuard();
// Note text shown outside the editor is rendered by the safe renderer, fetched on first use.
registerNotesRenderer(() => import('../markdown/notesRenderer').then((module) => module.notesRenderer));
// Links in such text leave the program (or open their note) the one safe way.
registerExternalLinkOpener((url) => void openExternalQuietly(url, { browser: true }));

// The settings store keeps its session-only values where this device's trust choice says.
installTrustEnvironment();
registerUnlockRecords();
registerPluginFileCleanup();
registerTranslateSheet();

// Linux web views draw blur and tiled backgrounds slowly.
const desktopLinux = platformKind === 'desktop' && operatingSystem === 'Linux';
if (desktopLinux) root.dataset.noBlur = 'on';
else root.dataset.lazyTiles = 'on';

// Writer generation, which turns sealing on.
if (!demo) {
  // While this page is open it holds the local data in shared mode: a restore finishing or taking
  // back its writes in another page waits for nobody to hold it.
  void holdLocalDataLock();
  startSealedWrites(() =>
    startWriterGeneration({
      createChannel: typeof BroadcastChannel === 'function' ? (name) => new BroadcastChannel(name) : null,
      session: sessionStore,
      reload: () => window.location.reload(),
    }),
  );
  // Text stashed when the page went away last time is applied once the local key is here (in a
  // vault that syncs, after the first pull); the module is loaded beside the first screen.
  const syncService = deployment.syncServiceUrl !== '' && deployment.syncServiceAnonKey !== '';
  void Promise.all([import('../editor/stashBoot'), import('../sync/localOnly')])
    .then(([stashes, vault]) => stashes.startStashApplying(() => syncService && !vault.isLocalOnly()))
    .catch(() => {});
}

// Test builds expose the database and key ring to the browser tests; the condition is fixed at
// build time, so the production bundle does not contain the module at all.
if (import.meta.env.MODE === 'test' || import.meta.env.DEV) void import('../testing/testHooks');

// Keep demo and web-app pages out of search engines.
if (demo || (deployment.webAppHost !== '' && address.hostname === deployment.webAppHost)) {
  const robots = document.createElement('meta');
  robots.name = 'robots';
  robots.content = 'noindex, nofollow';
  document.head.append(robots);
}

// A recovery phrase in a marketing-page address must not stay in the address bar or history.
let forwarded = false;
if (
  platformKind === 'web' &&
  deployment.marketingHost !== '' &&
  address.hostname === deployment.marketingHost &&
  address.hash.includes('phrase=')
) {
  forwarded = true;
  history.replaceState(null, '', address.pathname + address.search);
  if (deployment.webAppHost) window.location.replace(`https://${deployment.webAppHost}/`);
}

// A web note link ("/note#id") is kept for the notes view, and the address shows "/".
capturePendingShortcut(demo);

// Routes.
const external = externalPageFor(address.pathname, deployment);
if (external) {
  forwarded = true;
  window.location.replace(external);
}
const route = chooseRoute(address, platformKind, deployment.demoHost);

// The route's chunk is fetched while the language loads instead of after it. A failure here is
// left to the render, which meets the same failure and handles it.
const routeLoader = { catalogue: loadCatalogue, about: loadAboutWindow, vedud: loadNotAvailable, burn: loadBurnNote, app: loadAppRoot }[route];
const routeLoaded: Promise<unknown> = forwarded
  ? Promise.resolve()
  : routeLoader().then((module) => ('firstScreenLoaded' in module ? module.firstScreenLoaded : undefined));

function screenFor(): ReactNode {
  switch (route) {
    case 'catalogue':
      return (
        <Suspense fallback={null}>
          <Catalogue />
        </Suspense>
      );
    case 'about':
      return (
        <Suspense fallback={<LoadingIndicator />}>
          <AboutWindow />
        </Suspense>
      );
    case 'vedud':
      return (
        <Suspense fallback={<LoadingIndicator />}>
          <NotAvailableScreen part="window" />
        </Suspense>
      );
    case 'burn':
      return (
        <Suspense fallback={<LoadingIndicator />}>
          <BurnNote />
        </Suspense>
      );
    case 'app':
      return (
        <Suspense fallback={<LoadingIndicator />}>
          <AppRoot demo={demo} initiallyLocked={startsLocked(readLockFacts())} />
        </Suspense>
      );
  }
}

// First render once the start-up language is in place and, for as long as a loading indicator
// would stay invisible anyway, the first screen's chunks: the first frame then shows the screen
// itself instead of an empty one that React replaces only after a delay of its own.
const firstScreenChunks = Promise.race([routeLoaded.catch(() => {}), new Promise((resolve) => setTimeout(resolve, LOADING_DELAY_MS))]);
void Promise.allSettled([i18nReady, firstScreenChunks]).then(() => {
  if (forwarded) return;
  const container = document.getElementById('root');
  if (!container) return;
  createRoot(container).render(
    <StrictMode>
      <BootErrorBoundary>
        <IconContext.Provider value={{ weight: iconWeight(), size: 20 }}>{screenFor()}</IconContext.Provider>
      </BootErrorBoundary>
    </StrictMode>,
  );
  // The style sheet is live now; the pre-paint surface colour has done its job.
  requestAnimationFrame(() => root.style.removeProperty('background-color'));
});
