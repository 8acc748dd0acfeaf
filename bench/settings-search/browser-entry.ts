// Runs in Chromium: the settings search as a person types, one search per keystroke over every
// text of the registry (labels, choices, keywords, in French with the English fallback), beside
// fuse.js searching the same texts for the same keystrokes.
import Fuse from 'fuse.js';
import { conditionHolds, keywordKey, SETTING_ENTRIES, type SettingsConditions } from '../../web/src/settings/window/settingEntries';
import { runSettingsSearch, type SearchTexts } from '../../web/src/settings/window/settingsSearch';
import englishSearch from '../../web/src/i18n/deferred/settingsSearch/en.json';
import frenchSearch from '../../web/src/i18n/deferred/settingsSearch/fr.json';
import englishSettings from '../../web/src/i18n/bundles/en/settings.json';
import frenchSettings from '../../web/src/i18n/bundles/fr/settings.json';

type Tree = { [key: string]: string | Tree };
const bundles: Record<string, Record<string, Tree>> = {
  en: { settingsSearch: englishSearch as Tree, settings: englishSettings as Tree },
  fr: { settingsSearch: frenchSearch as Tree, settings: frenchSettings as Tree },
};

function lookup(key: string, language: string): string | null {
  const at = key.indexOf(':');
  let node: string | Tree | undefined = bundles[language]?.[key.slice(0, at)];
  for (const part of key.slice(at + 1).split('.')) node = typeof node === 'object' ? node[part] : undefined;
  return typeof node === 'string' ? node : null;
}

const texts: SearchTexts = { language: 'fr', text: lookup };
const desktop: SettingsConditions = { touchOnly: false, demo: false, desktopApp: true, captureBlock: false, clearClipboard: true, plugins: true, phoneApp: false, ownStorageOpen: true };
const rail = {};

// The same texts for fuse.js: every label, choice and keyword an entry has in either language.
const documents = SETTING_ENTRIES.filter((entry) => conditionHolds(entry.shownOn, desktop)).map((entry) => {
  const all = (key: string) => ['fr', 'en'].map((language) => lookup(key, language)).filter((text): text is string => text !== null);
  return {
    id: entry.id,
    label: entry.brand ? [entry.label] : all(entry.label),
    options: (entry.options ?? []).flatMap(all),
    keywords: entry.keywords ? all(keywordKey(entry.id)).flatMap((list) => list.split(',').map((word) => word.trim())) : [],
  };
});
const fuse = new Fuse(documents, { keys: ['label', 'options', 'keywords'], threshold: 0.3, ignoreLocation: true });

const QUERIES = ['line spacing', 'zoom', 'interligne', 'raccourci clavier', 'mot de passe', 'backup', 'notion', 'dark mode', 'sauvegarde', 'pin'];
const keystrokes = QUERIES.flatMap((query) => Array.from({ length: query.length }, (_, index) => query.slice(0, index + 1)));

/** Milliseconds per keystroke over every prefix of the queries, best of `repeat` passes. */
function measure(kind: 'ours' | 'fuse', repeat: number): { msPerKeystroke: number; hits: number } {
  let best = Infinity;
  let hits = 0;
  for (let pass = 0; pass < repeat; pass += 1) {
    hits = 0;
    const started = performance.now();
    for (const query of keystrokes) {
      hits += kind === 'ours' ? runSettingsSearch(query, rail, { entries: SETTING_ENTRIES, conditions: desktop, texts }).length : fuse.search(query).length;
    }
    best = Math.min(best, performance.now() - started);
  }
  return { msPerKeystroke: best / keystrokes.length, hits };
}

declare global {
  interface Window {
    settingsSearchMeasure: typeof measure;
    settingsSearchTexts: number;
  }
}
window.settingsSearchMeasure = measure;
window.settingsSearchTexts = documents.reduce((sum, doc) => sum + doc.label.length + doc.options.length + doc.keywords.length, 0);
