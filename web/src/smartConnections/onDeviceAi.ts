// The light side of smart connections, loaded with the notes view: the model's pins and store, the
// device flags, the readiness signal the views re-render on, and the model module, which is loaded
// only when the feature is used.
import { useSyncExternalStore } from 'react';
import { deployment } from '../boot/config';
import { localStore, readText, removeKey, writeText } from '../core/storage';
import { catalogue, type PluginFilePin } from '../plugins/catalogue';
import { pluginState } from '../plugins/pluginState';
import type * as ModelModule from './onDeviceAiModel';

export const MEANING_STORE = 'zq-on-device-ai' as const;
export const MEANING_PLUGIN = 'smartConnections';
export const MEANING_FLAG = 'tessellarium.onDeviceAi.meaning';
export const SUGGESTIONS_FLAG = 'tessellarium.plugin.smartSuggestions';
export const NO_DOOR_FLAG = 'tessellarium.onDeviceAi.noDoor';
// The model's page lives on the plugin host beside its files.
export const MODEL_PAGE_URL = `${deployment.pluginHostUrl}/models/`;

/** The vocabulary and vectors pins, or an empty list in a build whose catalogue lacks them. */
export const meaningPins = (): PluginFilePin[] => catalogue.definition('smartConnections')?.files ?? [];
export const meaningBytes = (): number => meaningPins().reduce((sum, pin) => sum + pin.bytes, 0);

export const isMeaningEnabled = (): boolean => readText(MEANING_FLAG, localStore()) === '1';
export function setMeaningEnabled(on: boolean): void {
  if (on) writeText(MEANING_FLAG, '1', localStore());
  else removeKey(MEANING_FLAG, localStore());
}

/** Tag and folder suggestions are on unless turned off. */
export const suggestionsOn = (): boolean => readText(SUGGESTIONS_FLAG, localStore()) !== '0';
export function setSuggestionsOn(on: boolean): void {
  if (on) removeKey(SUGGESTIONS_FLAG, localStore());
  else writeText(SUGGESTIONS_FLAG, '0', localStore());
  publishMeaning();
}

let offerLater = false;
/** The offer stays hidden after "Don't show again", and after "Not now" until the next start. */
export const offerDeclined = (): boolean => offerLater || readText(NO_DOOR_FLAG, localStore()) === '1';
export function declineOffer(choice: 'later' | 'never'): void {
  if (choice === 'later') offerLater = true;
  else writeText(NO_DOOR_FLAG, '1', localStore());
  publishMeaning();
}
export function undoDeclineOffer(): void {
  removeKey(NO_DOOR_FLAG, localStore());
  publishMeaning();
}

// The readiness signal: the model loaded or forgotten, the index rebuilt, a flag changed.
const listeners = new Set<() => void>();
let version = 0;
export function publishMeaning(): void {
  version += 1;
  for (const listener of [...listeners]) listener();
}
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};
const meaningVersion = () => version;
/** Re-renders on every change of the model, the index or the flags; the version is the snapshot. */
export function useMeaningVersion(): number {
  return useSyncExternalStore(subscribe, meaningVersion, meaningVersion);
}

let module: Promise<typeof ModelModule> | null = null;
let landed: typeof ModelModule | null = null;
/** The model module, imported once; a failed import is forgotten so the next use tries again. */
export function loadMeaningModule(): Promise<typeof ModelModule> {
  module ??= import('./onDeviceAiModel').then(
    (loaded) => (landed = loaded),
    (error: unknown) => {
      module = null;
      throw error;
    },
  );
  return module;
}
/** The model module once it has been imported, for views that only read it; until then null. */
export const meaningModule = (): typeof ModelModule | null => landed;

/** Loads the model again at start when the feature was left on and nothing else has started it. */
export async function resumeMeaning(): Promise<void> {
  if (!isMeaningEnabled() || pluginState.get(MEANING_PLUGIN).status !== 'off') return;
  try {
    await (await loadMeaningModule()).turnMeaningOn();
  } catch {
    // the status line of the card tells what failed; the next start tries again
  }
}

// The duplicates sheet is shown by the notes view, which holds the notes; the settings card asks for it here.
const duplicateListeners = new Set<() => void>();
export function openDuplicates(): void {
  for (const listener of [...duplicateListeners]) listener();
}
/** The one host of the duplicates sheet listens here; answers the function that stops listening. */
export function onDuplicatesRequest(listener: () => void): () => void {
  duplicateListeners.add(listener);
  return () => {
    duplicateListeners.delete(listener);
  };
}
