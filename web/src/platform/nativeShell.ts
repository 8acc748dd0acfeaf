// The one wrapper layer for native calls. The IPC module is imported at the call site so the
// web build never loads it unless a call is made; every call is refused outside the shell.
import type { InvokeArgs, InvokeOptions, NativeEvent } from './internals';
import { inNativeShell } from './platform';

export type { NativeEvent } from './internals';

const loadIpc = () => import('./ipc');

export async function invoke<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<T> {
  if (!inNativeShell) throw new Error('not-native');
  const ipc = await loadIpc();
  return ipc.invoke<T>(cmd, args, options);
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
  options?: { target?: string },
): Promise<() => void> {
  if (!inNativeShell) throw new Error('not-native');
  const ipc = await loadIpc();
  return ipc.listen<T>(event, handler, options);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  /** A picked folder is granted with everything below it. */
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

const dialogHooks = {
  /** Told true when the first native dialog opens and false when the last one closes. Until installed: nothing. */
  holding: (_held: boolean): void => {},
};

export function installDialogHooks(next: Partial<typeof dialogHooks>): void {
  Object.assign(dialogHooks, next);
}

let openDialogs = 0;

// A dialog holds the window however long the user takes: what counts idle time pauses meanwhile.
async function whileDialogOpen<T>(show: () => Promise<T>): Promise<T> {
  openDialogs += 1;
  if (openDialogs === 1) dialogHooks.holding(true);
  try {
    return await show();
  } finally {
    openDialogs -= 1;
    if (openDialogs === 0) dialogHooks.holding(false);
  }
}

export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return whileDialogOpen(() => invoke<string | string[] | null>('open_dialog', { options }));
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return whileDialogOpen(() => invoke<string | null>('save_dialog', { options }));
}

export async function openUrl(url: string, withProgram?: string | null): Promise<void> {
  await invoke('open_url', { url, with: withProgram ?? null });
}

export async function revealItemInDir(path: string): Promise<void> {
  await invoke('reveal_item_in_dir', { path });
}
