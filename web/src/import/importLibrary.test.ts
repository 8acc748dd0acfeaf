import { beforeEach, describe, expect, it } from 'vitest';
import { clearLocalSettings, loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { libraryCallbacks } from './importLibrary';

const factor = (id: string, name: string, group?: string) => ({ id, name, createdAt: '2024-01-01T00:00:00.000Z', ...(group ? { group } : {}) });
const names = () => (loadLocalSettings().factors as { name: string; group?: string }[]).map((entry) => [entry.name, entry.group]);

describe('factors an import brings', () => {
  beforeEach(() => {
    localStorage.clear();
    clearLocalSettings();
    updateSettings((current) => ({ ...current, factors: [factor('mine', 'Work')] }));
  });

  it('join the list once, however often the same import is written, and leave other settings alone', async () => {
    const before = loadLocalSettings();
    const incoming = { factors: [factor('n1', 'Reading', 'Hobbies'), factor('n2', 'work')], folders: [], theme: 'dark' };
    await libraryCallbacks.applySettings(incoming, new Map());
    await libraryCallbacks.applySettings(incoming, new Map());
    expect(names()).toEqual([['Work', undefined], ['Reading', 'Hobbies']]);
    expect(loadLocalSettings().folders).toEqual(before.folders);
  });

  it('takes nothing from settings without factors or with broken ones', async () => {
    await libraryCallbacks.applySettings({ factors: [{ name: 'no id' }, 'x'] }, new Map());
    await libraryCallbacks.applySettings({}, new Map());
    expect(names()).toEqual([['Work', undefined]]);
  });
});
