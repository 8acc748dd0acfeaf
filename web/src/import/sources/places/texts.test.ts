// The place import's texts come from the import-log language files: a key or plural form that does not
// resolve would silently fall back to the English words in every language.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import i18n, { chooseLanguage, ensureImportLogLoaded, i18nReady } from '../../../i18n';
import { texts } from './texts';

describe('place import texts', () => {
  beforeAll(async () => {
    await i18nReady;
  });
  afterEach(async () => {
    localStorage.clear();
    await i18n.changeLanguage('en');
  });

  it.each([
    ['de', 'Diese XML-Datei enthält eine DOCTYPE-Deklaration und wurde aus Sicherheitsgründen abgelehnt.', '1 GPS-Track mit Routenkarte und Standortmarkierung importiert.', '3 GPS-Tracks mit Routenkarten und Standortmarkierungen importiert.'],
    ['ru', 'Этот XML-файл содержит объявление DOCTYPE и был отклонён ради безопасности.', 'Импортировано GPS-треков с картами маршрута и метками: 1.', 'Импортировано GPS-треков с картами маршрута и метками: 3.'],
    ['ja', 'この XML ファイルには DOCTYPE 宣言が含まれているため、安全のために拒否しました。', '1 件の GPS トラックをルート地図と位置ピン付きでインポートしました。', '3 件の GPS トラックをルート地図と位置ピン付きでインポートしました。'],
  ])('reads %s from its language file, plural forms included', async (language, doctype, one, three) => {
    await chooseLanguage(language);
    await ensureImportLogLoaded();
    expect([texts.doctype(), texts.tracks(1), texts.tracks(3)]).toEqual([doctype, one, three]);
    expect(texts.folders(2, texts.filed(5))).not.toMatch(/Rebuilt|\{\{/);
  });
});
