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

export type BindField = <K extends keyof UserSettings & string>(key: K) => { value: UserSettings[K]; onChange: (value: UserSettings[K]) => void };

export function useSettingsRecord(): { settings: UserSettings; mutate: MutateSettings; bind: BindField } {
  const seen = useSyncExternalStore(subscribe, () => version);
  // The record is read again only when the store announced a change.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const settings = useMemo(() => loadLocalSettings(), [seen]);
  const mutate = useCallback<MutateSettings>((change) => void updateSettings(change), []);
  const bind = useMemo<BindField>(() => (key) => settingsField(settings, mutate)(key), [settings, mutate]);
  return { settings, mutate, bind };
}
