// The settings record for the panes: re-rendered whenever it changes here or in another window,
// with the one way the panes change it (a failed write raises the settings-save notice).
import { useCallback, useMemo, useSyncExternalStore } from 'react';
import { loadLocalSettings, onSettingsChanged, updateSettings } from '../settingsStore';
import { settingsField, type UserSettings } from '../userSettings';

let version = 0;
const subscribe = (listener: () => void) =>
  onSettingsChanged(() => {
    version += 1;
    listener();
  });

export type MutateSettings = (change: (current: UserSettings) => UserSettings) => void;

export function useSettingsRecord(): { settings: UserSettings; mutate: MutateSettings; bind: ReturnType<typeof settingsField> } {
  const seen = useSyncExternalStore(subscribe, () => version);
  // The record is read again only when the store announced a change.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const settings = useMemo(() => loadLocalSettings(), [seen]);
  const mutate = useCallback<MutateSettings>((change) => void updateSettings(change), []);
  const bind = useMemo(() => settingsField(settings, mutate), [settings, mutate]);
  return { settings, mutate, bind };
}
