// The IPC layer proper. Loaded only by dynamic import from the call sites in nativeShell, so a
// plain browser never loads it unless a native call is actually made.
import { nativeInternals, type InvokeArgs, type InvokeOptions, type NativeEvent } from './internals';

export class NotInNativeShellError extends Error {
  constructor() {
    super('not-native');
    this.name = 'NotInNativeShellError';
  }
}

function requireInternals() {
  const internals = nativeInternals();
  if (!internals) throw new NotInNativeShellError();
  return internals;
}

export async function invoke<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<T> {
  return (await requireInternals().invoke(cmd, args, options)) as T;
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
  options?: { target?: string },
): Promise<() => void> {
  return requireInternals().listen(event, handler as (event: NativeEvent) => void, options);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  return requireInternals().emit(event, payload);
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return requireInternals().emitTo(target, event, payload);
}

export function currentWindowLabel(): string {
  return requireInternals().metadata.currentWindow.label;
}
