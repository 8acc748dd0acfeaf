import { describe, expect, it } from 'vitest';
import { defaultSettings, type UserSettings } from '../settings/userSettings';
import {
  applyAccountSettingsBackup,
  buildSettingsBackupFile,
  parseSettingsBackupFile,
  resetAccountSettings,
  SettingsBackupError,
  settingsFitSyncedRow,
  validDeviceValues,
  type SettingsFileWords,
} from './settingsBackup';

// The settings file: its checks in order with their texts, a file's round trip from one settings
// record into another, the exact format bar and the fields a restore or reset must keep.

const NOW = Date.parse('2026-06-01T12:00:00.000Z');
const words: SettingsFileWords = { tooLarge: 'too large', notJson: 'not json', notSettings: 'not settings', newer: 'newer', empty: 'empty' };
const blob = (value: unknown) => new Blob([typeof value === 'string' ? value : JSON.stringify(value)], { type: 'application/json' });
const file = (extra: Record<string, unknown>) => ({ format: 'tessellarium-settings', version: 1, ...extra });

async function refusal(value: unknown): Promise<string> {
  try {
    await parseSettingsBackupFile(value instanceof Blob ? value : blob(value), words, NOW);
  } catch (error) {
    if (error instanceof SettingsBackupError) return error.message;
    throw error;
  }
  return 'accepted';
}

describe('settings file', () => {
  it.each([
    ['over 5 MiB', new Blob([new Uint8Array(5_242_881)]), 'too large'],
    ['not JSON', '{"format":', 'not json'],
    ['a list', '[]', 'not settings'],
    ['another format', { format: 'tessellarium-backup', version: 1 }, 'not settings'],
    ['version 0', file({ version: 0 }), 'not settings'],
    ['version 1.5', file({ version: 1.5 }), 'not settings'],
    ['version as text', file({ version: '1' }), 'not settings'],
    ['version 2', file({ version: 2, account: { editorMode: 'markdown' } }), 'newer'],
    ['only format and version', file({}), 'empty'],
    ['an unknown account key only', file({ account: { somethingElse: true } }), 'empty'],
    ['an inherited key only', file({ account: Object.create({ editorMode: 'markdown' }) }), 'empty'],
  ])('refuses %s', async (_, value, text) => {
    expect(await refusal(value)).toBe(text);
  });

  it('carries a settings record into another one through its file, with its groups', async () => {
    const mine: UserSettings = {
      ...defaultSettings(),
      editorMode: 'markdown',
      lineSpacing: 'tight',
      favoriteTags: ['work'],
      customThemes: { theme0000001: { v: '{"name":"Dusk"}', at: '2026-05-01T00:00:00.000Z' } },
      formatBar: { layout: { v: '["bold"]', at: '2026-05-01T00:00:00.000Z' } },
      pwGen: { ...defaultSettings().pwGen, aliasEmail: 'me@example.test' },
      trackerSettings: { ...defaultSettings().trackerSettings, habits: ['read'] },
    };
    const written = buildSettingsBackupFile(mine, { appZoom: 1.25, language: 'de' }, NOW);
    expect(JSON.stringify(written)).not.toContain('me@example.test');

    const parsed = await parseSettingsBackupFile(blob(written), words, NOW);
    expect(parsed.exportedAt).toBe(new Date(NOW).toISOString());
    expect(parsed.groups).toEqual(['design', 'editor', 'layout', 'toolbar', 'home', 'dates', 'trackers', 'language']);

    const other = { ...defaultSettings(), pwGen: { ...defaultSettings().pwGen, aliasEmail: 'other@example.test' } };
    const restored = applyAccountSettingsBackup(other, parsed, words.tooLarge, NOW + 1000);
    expect([restored.editorMode, restored.lineSpacing, restored.favoriteTags]).toEqual(['markdown', 'tight', ['work']]);
    expect(restored.customThemes.theme0000001?.v).toBe('{"name":"Dusk"}');
    expect(restored.formatBar.layout?.v).toBe('["bold"]');
    expect(restored.trackerSettings.habits).toEqual(['read']);
    expect(restored.pwGen.aliasEmail).toBe('other@example.test');
  });

  it('makes the format bar exactly the file, keeps what a restore must not turn off, and refuses a result too large to sync', async () => {
    const parsed = await parseSettingsBackupFile(blob(file({ account: { formatBar: { layout: { v: '["italic"]', at: '2020-01-01T00:00:00.000Z' } }, imageStripMetadata: 'off' } })), words, NOW);
    const mine = { ...defaultSettings(), formatBar: { layout: { v: '["bold"]', at: '2030-01-01T00:00:00.000Z' }, drawing: { v: '["pen"]', at: '2026-01-01T00:00:00.000Z' } } };
    const restored = applyAccountSettingsBackup(mine, parsed, words.tooLarge, NOW);
    // The file's value wins over a newer local entry, and an entry it lacks is removed.
    expect(restored.formatBar.layout?.v).toBe('["italic"]');
    expect(Date.parse(restored.formatBar.layout!.at)).toBeGreaterThan(Date.parse('2030-01-01T00:00:00.000Z'));
    expect(restored.formatBar.drawing?.v).toBeNull();
    expect(restored.imageStripMetadata).toBe('on');

    const crowded = { ...defaultSettings(), favoriteTags: Array.from({ length: 12_000 }, (_, index) => `tag-${index}-${'x'.repeat(180)}`) };
    expect(settingsFitSyncedRow(crowded)).toBe(false);
    expect(() => applyAccountSettingsBackup(crowded, parsed, words.tooLarge, NOW)).toThrow('too large');
  });

  it('resets the synced preferences and keeps themes, styles and the alias fields', () => {
    const mine: UserSettings = {
      ...defaultSettings(),
      editorMode: 'markdown',
      customThemes: { theme0000001: { v: '{"name":"Dusk"}', at: '2026-05-01T00:00:00.000Z' } },
      dashboard: { layout: { v: '[]', at: '2026-05-01T00:00:00.000Z' } },
      pwGen: { ...defaultSettings().pwGen, length: 40, aliasDomain: 'example.test' },
    };
    const reset = resetAccountSettings(mine, NOW);
    expect(reset.editorMode).toBe('formatted');
    expect(reset.customThemes).toEqual(mine.customThemes);
    expect(reset.dashboard.layout?.v).toBeNull();
    expect(reset.pwGen).toEqual({ ...defaultSettings().pwGen, aliasDomain: 'example.test' });
  });

  it('takes only valid device values', () => {
    const valid = validDeviceValues(
      {
        quickThemes: { light: ['slate', 'sage', 'oled', 'default', 'warm-cream'], dark: ['custom:Night', 'custom:night1'] },
        appZoom: 3,
        barPosition: 'bottom',
        codeWrap: 'yes',
        lineNumbers: true,
        calendarHiddenKinds: ['task', 'meeting'],
        language: 'xx',
      },
      ['en', 'de'],
      [0.8, 1, 1.25],
      [1, 1.5],
    );
    expect(valid).toEqual({ quickThemes: { light: ['slate', 'sage', 'oled'], dark: ['custom:night1'] }, barPosition: 'bottom', lineNumbers: true, calendarHiddenKinds: ['task'] });
  });
});
