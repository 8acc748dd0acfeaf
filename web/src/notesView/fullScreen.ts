// Full-screen mode shows the open item alone over the whole window at the user's text scale. The
// desktop window goes full screen through the host; a browser asks the page's Fullscreen API.
// Either may refuse (a browser wants a user gesture), and the mode still shows inside the window.
import { isDesktop } from '../platform/platform';
import { invoke } from '../platform/nativeShell';
import { writeText } from '../core/storage';
import { PANE_KEYS } from './paneState';

export async function setWindowFullScreen(on: boolean): Promise<void> {
  try {
    if (isDesktop()) {
      await invoke('plugin:window|set_fullscreen', { value: on });
    } else if (on) {
      if (!document.fullscreenElement) await document.documentElement.requestFullscreen?.();
    } else if (document.fullscreenElement) {
      await document.exitFullscreen?.();
    }
  } catch {
    // The in-window mode stands on its own.
  }
}

export function writeFullScreenScale(scale: number): void {
  writeText(PANE_KEYS.fullScreenScale, String(scale));
}
