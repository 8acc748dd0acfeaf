// The settings search, loaded on first use with its texts: the registry search over the
// interface's texts, the result list and the jump to a chosen row.
import i18n, { ensureSettingsSearchLoaded } from '../../i18n';
import { CATEGORY_IDS, categoryLabelKey, SETTING_ENTRIES, type CategoryId, type SettingsConditions } from './settingEntries';
import { runSettingsSearch as searchRegistry, tabOf as tabOfIn, type SearchTexts, type SettingsHit } from './settingsSearch';

export { SettingsSearchResults } from './SettingsSearchResults';
export { jumpToSetting } from './jumpToSetting';
export { resultOptionId } from './settingsSearch';
export type { SettingsHit };

/** The interface's texts as stored per language, so a text missing in one language reads as missing. */
export function i18nSearchTexts(): SearchTexts {
  return {
    language: i18n.resolvedLanguage ?? i18n.language,
    text(key, language) {
      const at = key.indexOf(':');
      const value: unknown = i18n.getResource(language, key.slice(0, at), key.slice(at + 1));
      return typeof value === 'string' ? value : null;
    },
  };
}

/** The category labels as the rail shows them. */
export function railLabels(touchOnly = false): Record<CategoryId, string> {
  return Object.fromEntries(
    CATEGORY_IDS.map((category) => [category, i18n.t(category === 'hotkeys' && touchOnly ? 'settings:window.hotkeysTouch' : categoryLabelKey(category))]),
  ) as Record<CategoryId, string>;
}

export function runSettingsSearch(query: string, rail: Partial<Record<CategoryId, string>>, conditions: SettingsConditions): SettingsHit[] {
  return searchRegistry(query, rail, { entries: SETTING_ENTRIES, conditions, texts: i18nSearchTexts() });
}

export const tabOf = (hit: SettingsHit): string | null => tabOfIn(hit, i18nSearchTexts());

export const searchTextsReady = ensureSettingsSearchLoaded;
