// Single-file mode: a Markdown file handed over by the system opens in a narrow window; leaving
// it restores the workspace geometry. Desktop only, and every failure is silent.
import { readJson, readText, removeKey, writeText } from '../core/storage';
import { invoke, listen } from './nativeShell';
import { isDesktop } from './platform';

export const WORKSPACE_WINDOW_KEY = 'tessellarium.ui.workspaceWindow';
export const FILE_WINDOW_KEY = 'tessellarium.ui.fileWindow';
export const FILE_WINDOW_OPEN_KEY = 'tessellarium.ui.fileWindowOpen';

/** Physical pixels; `max` is maximized. */
export interface WindowGeometry {
  w: number;
  h: number;
  x: number;
  y: number;
  max: boolean;
}

export interface WorkArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function isValidGeometry(value: unknown): value is WindowGeometry {
  if (!value || typeof value !== 'object') return false;
  const record = value as Record<string, unknown>;
  const numbers = [record.w, record.h, record.x, record.y];
  if (!numbers.every((item) => typeof item === 'number' && Number.isFinite(item))) return false;
  return (record.w as number) > 0 && (record.h as number) > 0;
}

export function readGeometry(key: string): WindowGeometry | null {
  const value = readJson(key);
  if (!isValidGeometry(value)) return null;
  return { w: value.w, h: value.h, x: value.x, y: value.y, max: Boolean(value.max) };
}

/** The default single-file geometry: half the work area but at least 820 logical px, never wider than the area. */
export function defaultFileWindowGeometry(area: WorkArea, scaleFactor: number): WindowGeometry {
  const width = Math.min(area.width, Math.max(Math.round(area.width / 2), Math.round(820 * scaleFactor)));
  return {
    w: width,
    h: area.height,
    x: Math.round(area.x + (area.width - width) / 2),
    y: area.y,
    max: false,
  };
}

/** What the single-file mode needs from the host's window commands. */
export interface WindowPort {
  isFullscreen(): Promise<boolean>;
  current(): Promise<WindowGeometry>;
  monitor(): Promise<{ area: WorkArea; scaleFactor: number } | null>;
  apply(target: WindowGeometry): Promise<void>;
  /** Calls back on every resize or move; returns the stop function. */
  watch(onChange: () => void): Promise<() => void>;
}

interface PhysicalSize {
  width: number;
  height: number;
}
interface PhysicalPosition {
  x: number;
  y: number;
}
interface MonitorReply {
  scaleFactor: number;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

/** The host's window plugin, addressed with the framework's usual command and event names. */
export const hostWindowPort: WindowPort = {
  isFullscreen: () => invoke<boolean>('plugin:window|is_fullscreen', {}),
  async current() {
    const [size, position, max] = await Promise.all([
      invoke<PhysicalSize>('plugin:window|outer_size', {}),
      invoke<PhysicalPosition>('plugin:window|outer_position', {}),
      invoke<boolean>('plugin:window|is_maximized', {}),
    ]);
    return { w: size.width, h: size.height, x: position.x, y: position.y, max };
  },
  async monitor() {
    const reply = await invoke<MonitorReply | null>('plugin:window|current_monitor', {});
    if (!reply) return null;
    const { position, size } = reply.workArea;
    return {
      area: { x: position.x, y: position.y, width: size.width, height: size.height },
      scaleFactor: reply.scaleFactor,
    };
  },
  async apply(target) {
    if (target.max) {
      await invoke('plugin:window|maximize', {});
      return;
    }
    if (await invoke<boolean>('plugin:window|is_maximized', {})) await invoke('plugin:window|unmaximize', {});
    await invoke('plugin:window|set_size', { value: { Physical: { width: target.w, height: target.h } } });
    await invoke('plugin:window|set_position', { value: { Physical: { x: target.x, y: target.y } } });
  },
  async watch(onChange) {
    const stops = await Promise.all([listen('window://resized', onChange), listen('window://moved', onChange)]);
    return () => stops.forEach((stop) => stop());
  },
};

export function createFileWindow(port: WindowPort, desktop: () => boolean = isDesktop) {
  let active = false;
  let stopWatching: (() => void) | null = null;
  let debounce: ReturnType<typeof setTimeout> | null = null;

  async function rememberFileGeometry() {
    if (!active) return;
    const geometry = await port.current();
    if (active) writeText(FILE_WINDOW_KEY, JSON.stringify(geometry));
  }

  async function enterFileWindow(): Promise<void> {
    try {
      if (!desktop() || active) return;
      if (await port.isFullscreen()) return;
      if (readText(FILE_WINDOW_OPEN_KEY) !== '1') {
        writeText(WORKSPACE_WINDOW_KEY, JSON.stringify(await port.current()));
      }
      let target = readGeometry(FILE_WINDOW_KEY);
      if (!target) {
        const monitor = await port.monitor();
        if (!monitor) return;
        target = defaultFileWindowGeometry(monitor.area, monitor.scaleFactor);
      }
      await port.apply(target);
      active = true;
      writeText(FILE_WINDOW_OPEN_KEY, '1');
      stopWatching = await port.watch(() => {
        if (debounce) clearTimeout(debounce);
        debounce = setTimeout(() => {
          debounce = null;
          rememberFileGeometry().catch(() => {});
        }, 400);
      });
    } catch {
      // geometry steps fail silently
    }
  }

  async function leaveFileWindow(): Promise<void> {
    if (!active) return;
    active = false;
    if (debounce) clearTimeout(debounce);
    debounce = null;
    stopWatching?.();
    stopWatching = null;
    removeKey(FILE_WINDOW_OPEN_KEY);
    const workspace = readGeometry(WORKSPACE_WINDOW_KEY);
    if (!workspace) return;
    try {
      await port.apply(workspace);
    } catch {
      // ignored
    }
  }

  /** At a start without a file to open: repair a run that ended in single-file mode. */
  async function settleWindowAtStart(): Promise<void> {
    if (!desktop() || readText(FILE_WINDOW_OPEN_KEY) !== '1') return;
    removeKey(FILE_WINDOW_OPEN_KEY);
    const workspace = readGeometry(WORKSPACE_WINDOW_KEY);
    if (!workspace) return;
    try {
      await port.apply(workspace);
    } catch {
      // ignored
    }
  }

  return { enterFileWindow, leaveFileWindow, settleWindowAtStart, isActive: () => active };
}

const shared = createFileWindow(hostWindowPort);
export const enterFileWindow = shared.enterFileWindow;
export const leaveFileWindow = shared.leaveFileWindow;
export const settleWindowAtStart = shared.settleWindowAtStart;
