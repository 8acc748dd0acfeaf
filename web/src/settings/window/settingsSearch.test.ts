// The settings search ranks by what matched and where, keeps the interface language ahead of
// English, and shows each result under the name its pane and the rail use.
import { beforeAll, describe, expect, it } from 'vitest';
import i18n, { ensureSettingsSearchLoaded, i18nReady } from '../../i18n';
import { settingsConditions } from './conditions';
import { keywordKey, SETTING_ENTRIES, settingLabelKey } from './settingEntries';
import { runSettingsSearch as searchWith, type SearchTexts } from './settingsSearch';
import { railLabels, runSettingsSearch } from './search';

const linux = settingsConditions({ desktop: true, os: 'Linux', touchOnly: false, demo: false, ownStorageOpen: true });

function texts(language: string, table: Record<string, Record<string, string>>): SearchTexts {
  return { language, text: (key, lng) => table[lng]?.[key] ?? null };
}

const ids = (hits: { entry: { id: string } }[]) => hits.map((hit) => hit.entry.id);

describe('settings search over the shipped texts', () => {
  beforeAll(async () => {
    await i18nReady;
    await ensureSettingsSearchLoaded();
  });

  it('finds the app size through its keyword "zoom", and nothing for a blank query', () => {
    const hits = runSettingsSearch('zoom', railLabels(), linux);
    expect(hits[0]).toMatchObject({ entry: { id: 'appearance.appZoom' }, label: 'App size', tier: 2, why: 'zoom', english: false });
    expect(runSettingsSearch('   ', railLabels(), linux)).toEqual([]);
  });

  it('leaves out rows the device does not have', () => {
    const touch = settingsConditions({ desktop: false, os: 'Linux', touchOnly: true, demo: false, ownStorageOpen: false });
    expect(ids(runSettingsSearch('keyboard', railLabels(true), touch)).filter((id) => id.startsWith('hotkeys.') || id === 'section.hotkeys')).toEqual([]);
    expect(ids(runSettingsSearch('keyboard', railLabels(), linux))).toContain('hotkeys.typing');
    expect(ids(runSettingsSearch('screenshots', railLabels(), linux))).not.toContain('security.blockCapture');
  });

  it('drops a section entry beside a setting of the same name, and keeps one without', () => {
    const language = ids(runSettingsSearch('language', railLabels(), linux));
    expect(language).toContain('language.language');
    expect(language).not.toContain('section.language');
    expect(ids(runSettingsSearch('backup', railLabels(), linux))).toContain('section.backup');
  });

  it('every label and keyword list of the registry has its English text', () => {
    for (const entry of SETTING_ENTRIES) {
      if (!entry.brand) expect(i18n.exists(entry.label, { lng: 'en' }), entry.label).toBe(true);
      if (entry.keywords) expect(i18n.exists(keywordKey(entry.id), { lng: 'en' }), entry.id).toBe(true);
      for (const option of entry.options ?? []) expect(i18n.exists(option, { lng: 'en' }), option).toBe(true);
    }
  });
});

describe('settings search ranking', () => {
  const rail = { editor: 'Éditeur', security: 'Sécurité' };

  it('lists French hits first, then English-only ones with their reason, grouped by section', () => {
    const french = texts('fr', {
      fr: {
        [settingLabelKey('appearance.noteFont')]: 'Police des notes',
        [keywordKey('appearance.textSize')]: 'taille de police, texte',
        [settingLabelKey('security.appLock')]: 'Verrouillage',
      },
      en: {
        // Alone this would rank first: an exact label match.
        [settingLabelKey('security.appLock')]: 'Police',
        [settingLabelKey('appearance.lineSpacing')]: 'Line <b>spacing</b>',
      },
    });
    const hits = searchWith('police', rail, { entries: SETTING_ENTRIES, conditions: linux, texts: french });
    expect(hits.map((hit) => [hit.entry.id, hit.label, hit.english, hit.why])).toEqual([
      ['appearance.noteFont', 'Police des notes', false, null],
      ['appearance.textSize', 'appearance.textSize', false, 'taille de police'],
      ['security.appLock', 'Verrouillage', true, 'Police'],
    ]);
    expect(hits[0]?.mark).toEqual({ start: 0, end: 6 });
    const english = searchWith('spacing', rail, { entries: SETTING_ENTRIES, conditions: linux, texts: french });
    expect(english).toEqual([expect.objectContaining({ label: 'Line spacing', english: true, why: 'Line spacing', mark: null, tier: 3 })]);
  });

  it.each([
    ['a label beats a keyword, a start beats a word start, an exact label beats a longer one, ties keep registry order', 'pin', [
      'security.pin', 'security.duressPin', 'security.setPin', 'security.removePin', 'security.appLock',
    ]],
    ['a word start beats a match inside a word listed earlier', 'code', ['security.qrCode', 'security.passkeys']],
  ])('%s', (_name, query, expected) => {
    const english = texts('en', {
      en: {
        [settingLabelKey('security.pin')]: 'PIN',
        [settingLabelKey('security.duressPin')]: 'Duress PIN',
        [settingLabelKey('security.setPin')]: 'Set a PIN',
        [settingLabelKey('security.removePin')]: 'Remove the PIN',
        [keywordKey('security.appLock')]: 'pin, lock',
        [settingLabelKey('security.qrCode')]: 'Sign-in QR code',
        [settingLabelKey('security.passkeys')]: 'Passcodes',
      },
    });
    expect(ids(searchWith(query, {}, { entries: SETTING_ENTRIES, conditions: linux, texts: english }))).toEqual(expected);
  });
});
