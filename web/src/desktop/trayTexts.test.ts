// The tray menu is sent in the interface language, and again in the new one when it changes.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import i18n, { chooseLanguage, i18nReady } from '../i18n';
import { trayTexts } from './nativeServices';
import { memoryStore, recordingInvoke } from './testing';
import { createTrayMode } from './trayMode';

describe('tray menu texts', () => {
  beforeAll(async () => {
    await i18nReady;
  });
  afterEach(async () => {
    localStorage.clear();
    await i18n.changeLanguage('en');
  });

  it('follow the interface language into the tray', async () => {
    const { invoke, calls } = recordingInvoke();
    const tray = createTrayMode({
      invoke, listen: null, store: memoryStore({ 'tessellarium.trayMode': '1' }), texts: trayTexts,
      dispatch: () => {}, onTrayChange: () => {}, onLanguageChange: (handler) => i18n.on('languageChanged', handler),
    });
    await tray.init();
    expect(calls.at(-1)?.args).toEqual({ enabled: true, open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });
    await chooseLanguage('de');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.at(-1)?.args).toEqual({ enabled: true, open: 'Tessellarium öffnen', settings: 'Einstellungen', quit: 'Beenden' });
  });
});
