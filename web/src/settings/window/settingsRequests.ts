// Requests to open the settings window, from the sidebar, the tray, the command palette or a pane
// elsewhere in the app; the notes view's settings host answers them.
import type { CategoryId } from './settingEntries';

export interface SettingsRequest {
  category?: CategoryId;
  tab?: string;
  /** A setting to scroll to and flash once its pane shows it. */
  setting?: string;
  /** Show only the requested category, with a way to the whole window. */
  solo?: boolean;
}

type Listener = (request: SettingsRequest) => void;
const listeners = new Set<Listener>();

export function openSettings(request: SettingsRequest = {}): void {
  for (const listener of listeners) listener(request);
}

/** The one host of the window listens here; answers the function that stops listening. */
export function onSettingsRequest(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const closers = new Set<() => void>();
/** Closes the settings window when it is open, for an action that leads away from it. */
export function closeSettings(): void {
  for (const closer of [...closers]) closer();
}
/** The host of the window closes it here; answers the function that stops listening. */
export function onSettingsClose(closer: () => void): () => void {
  closers.add(closer);
  return () => closers.delete(closer);
}
