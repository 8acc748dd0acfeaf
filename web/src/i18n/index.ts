// Languages: English is part of the entry code, every other locale is fetched on demand, one
// file per locale and namespace. Deferred namespaces are fetched only when their screen needs them.
import i18next, { type Resource, type ResourceLanguage } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { readText, removeKey, writeText } from '../core/storage';
import { FALLBACK_CHAINS, fallbackChain, intlLocale, localeFromPath, normalizeLocale } from './locales';

export * from './locales';

export const LANGUAGE_KEY = 'tessellarium.language';
export const LANGUAGE_EXPLICIT_KEY = 'tessellarium.langExplicit';
export const LANGUAGE_SUGGEST_DISMISSED_KEY = 'tessellarium.langSuggestDismissed';

export const MAIN_NAMESPACES = [
  'auth',
  'common',
  'editor',
  'helpQuestions',
  'hotkeys',
  'importExport',
  'landing',
  'lock',
  'media',
  'notes',
  'notesChrome',
  'onboarding',
  'quickAdd',
  'security',
  'settings',
  'shell',
  'stats',
  'trackers',
] as const;
export const DEFERRED_NAMESPACES = ['looks', 'settingsSearch', 'importLog', 'ownStorage', 'syncStatus', 'vault', 'vedudGuide', 'pdfEditor', 'canvas', 'smartConnections', 'noiseRemoval', 'voice', 'ocr', 'translateNote'] as const;
export type DeferredNamespace = (typeof DEFERRED_NAMESPACES)[number];

type Bundle = Record<string, unknown>;
type BundleLoader = () => Promise<Bundle>;

const englishFiles = import.meta.glob<Bundle>('./bundles/en/*.json', { eager: true, import: 'default' });
const localeFiles = import.meta.glob<Bundle>(['./bundles/*/*.json', '!./bundles/en/*.json'], { import: 'default' });
const deferredFiles = import.meta.glob<Bundle>('./deferred/*/*.json', { import: 'default' });

function fileParts(path: string): { dir: string; name: string } {
  const parts = path.split('/');
  return { dir: parts[parts.length - 2] ?? '', name: (parts[parts.length - 1] ?? '').replace(/\.json$/, '') };
}

/** Loaders per locale, then per namespace. */
export function mainBundleLoaders(locale: string): Array<[string, BundleLoader]> {
  return Object.entries(localeFiles)
    .map(([path, loader]) => ({ ...fileParts(path), loader }))
    .filter((file) => file.dir === locale)
    .map((file) => [file.name, file.loader]);
}

function englishResources(): ResourceLanguage {
  const resources: ResourceLanguage = {};
  for (const [path, bundle] of Object.entries(englishFiles)) resources[fileParts(path).name] = bundle;
  return resources;
}

const i18n = i18next.createInstance();

const loadedLocales = new Set<string>(['en']);
const loadingLocales = new Map<string, Promise<void>>();
const loadedDeferred = new Set<string>();

function browserLanguage(): string {
  try {
    return navigator.language || 'en';
  } catch {
    return 'en';
  }
}

function applyDocumentLanguage(language: string) {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.lang = language;
  root.dir = i18n.dir(language);
}

const urlLocale = typeof location === 'undefined' ? null : localeFromPath(location.pathname);

const initDone = i18n
  .use(LanguageDetector)
  .use(initReactI18next)
  .init({
    resources: { en: englishResources() } as Resource,
    lng: urlLocale ?? undefined,
    fallbackLng: FALLBACK_CHAINS,
    ns: [...MAIN_NAMESPACES],
    defaultNS: 'common',
    interpolation: { escapeValue: false },
    returnNull: false,
    partialBundledLanguages: true,
    detection: {
      order: ['localStorage', 'navigator'],
      lookupLocalStorage: LANGUAGE_KEY,
      caches: ['localStorage'],
      convertDetectedLanguage: (code: string) => normalizeLocale(code),
    },
    react: { useSuspense: false },
  })
  .then(() => undefined);

i18n.on('languageChanged', applyDocumentLanguage);

/** Loads every main namespace of a locale, and of the locales it falls back to. */
export async function ensureLocaleLoaded(code: string): Promise<void> {
  const locale = normalizeLocale(code);
  const chain = [locale, ...fallbackChain(locale)].filter((entry) => entry !== 'en');
  await Promise.all(chain.map(loadOneLocale));
}

function loadOneLocale(locale: string): Promise<void> {
  if (loadedLocales.has(locale)) return Promise.resolve();
  const pending = loadingLocales.get(locale);
  if (pending) return pending;
  const loading = (async () => {
    await initDone;
    const bundles = await Promise.all(
      mainBundleLoaders(locale).map(async ([namespace, loader]) => [namespace, await loader()] as const),
    );
    for (const [namespace, bundle] of bundles) i18n.addResourceBundle(locale, namespace, bundle, true, true);
    loadedLocales.add(locale);
  })().finally(() => loadingLocales.delete(locale));
  loadingLocales.set(locale, loading);
  return loading;
}

// Namespaces a screen has asked for: a language switch brings their texts along before it applies.
const requestedDeferred = new Set<DeferredNamespace>();

async function loadDeferred(namespace: DeferredNamespace, locale: string): Promise<void> {
  const marker = `${namespace}/${locale}`;
  if (loadedDeferred.has(marker)) return;
  const loader = deferredFiles[`./deferred/${namespace}/${locale}.json`];
  if (loader) i18n.addResourceBundle(locale, namespace, await loader(), true, true);
  loadedDeferred.add(marker);
}

async function ensureDeferredLoaded(namespace: DeferredNamespace): Promise<void> {
  await initDone;
  requestedDeferred.add(namespace);
  await Promise.all([...new Set(['en', activeLocale()])].map((locale) => loadDeferred(namespace, locale)));
}

export const ensureLooksLoaded = () => ensureDeferredLoaded('looks');
export const ensureSettingsSearchLoaded = () => ensureDeferredLoaded('settingsSearch');
export const ensureOwnStorageLoaded = () => ensureDeferredLoaded('ownStorage');
export const ensureSyncStatusLoaded = () => ensureDeferredLoaded('syncStatus');
export const ensureImportLogLoaded = () => ensureDeferredLoaded('importLog');
export const ensureVaultLoaded = () => ensureDeferredLoaded('vault');
export const ensureVedudGuideLoaded = () => ensureDeferredLoaded('vedudGuide');
export const ensurePdfEditorLoaded = () => ensureDeferredLoaded('pdfEditor');
export const ensureCanvasLoaded = () => ensureDeferredLoaded('canvas');
export const ensureSmartConnectionsLoaded = () => ensureDeferredLoaded('smartConnections');
export const ensureNoiseRemovalLoaded = () => ensureDeferredLoaded('noiseRemoval');
export const ensureVoiceLoaded = () => ensureDeferredLoaded('voice');
export const ensureOcrLoaded = () => ensureDeferredLoaded('ocr');
export const ensureTranslateNoteLoaded = () => ensureDeferredLoaded('translateNote');

export function preferredLocale(): string {
  return normalizeLocale(browserLanguage());
}

export function activeLocale(): string {
  return normalizeLocale(i18n.resolvedLanguage ?? i18n.language);
}

/** The formatting locale the browser resolves, then the browser's preferred languages. */
export function intlLocaleCandidates(): string[] {
  const resolved = new Intl.DateTimeFormat().resolvedOptions().locale;
  let preferred: readonly string[];
  try {
    preferred = navigator.languages ?? [];
  } catch {
    preferred = [];
  }
  return [resolved, ...preferred];
}

export function startupLocale(): string {
  return normalizeLocale(urlLocale ?? readText(LANGUAGE_KEY) ?? browserLanguage());
}

export const i18nReady: Promise<void> = (async () => {
  await initDone;
  const locale = startupLocale();
  applyDocumentLanguage(i18n.language);
  if (locale === 'en') {
    if (i18n.language !== 'en') await i18n.changeLanguage('en');
    return;
  }
  try {
    await ensureLocaleLoaded(locale);
    await i18n.changeLanguage(locale);
  } catch {
    await i18n.changeLanguage('en');
  }
})();

export function languageSetting(): string {
  if (readText(LANGUAGE_EXPLICIT_KEY) !== '1') return 'system';
  const stored = readText(LANGUAGE_KEY);
  return stored ? normalizeLocale(stored) : 'system';
}

export async function chooseLanguage(value: string): Promise<void> {
  let target: string;
  if (value === 'system') {
    removeKey(LANGUAGE_KEY);
    removeKey(LANGUAGE_EXPLICIT_KEY);
    target = preferredLocale();
  } else {
    target = normalizeLocale(value);
    writeText(LANGUAGE_KEY, target);
    writeText(LANGUAGE_EXPLICIT_KEY, '1');
  }
  try {
    await ensureLocaleLoaded(target);
    await Promise.all([...requestedDeferred].map((namespace) => loadDeferred(namespace, target)));
    await i18n.changeLanguage(target);
    // The detector caches what it resolved; "Automatic" must leave no stored language behind.
    if (value === 'system') removeKey(LANGUAGE_KEY);
  } catch {
    // a locale that cannot load leaves the previous language in place
  }
}

let accountOpen = false;

/** Page metadata follows the active language while no account is open. */
export function setAccountOpen(open: boolean): void {
  accountOpen = open;
  applyPageMetadata();
}

function setMeta(selector: string, value: string) {
  document.head.querySelectorAll<HTMLMetaElement>(selector).forEach((meta) => (meta.content = value));
}

function applyPageMetadata() {
  if (typeof document === 'undefined') return;
  if (accountOpen) {
    document.title = 'Tessellarium';
    return;
  }
  const title = i18n.t('shell:meta.title');
  const description = i18n.t('shell:meta.description');
  document.title = title;
  setMeta('meta[name="description"]', description);
  setMeta('meta[property="og:title"], meta[name="twitter:title"]', title);
  setMeta('meta[property="og:description"], meta[name="twitter:description"]', description);
}

i18n.on('languageChanged', applyPageMetadata);

export { intlLocale };
export default i18n;
