// The host injects one global object into every page it loads; its shape is fixed by the IPC
// contract between the host and the front end.

export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
  windowLabel: string;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface NativeInternals {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  listen(
    event: string,
    handler: (event: NativeEvent) => void,
    options?: { target?: string },
  ): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
  metadata: { currentWindow: { label: string } };
}

declare global {
  interface Window {
    __TESSELLARIUM_INTERNALS__?: NativeInternals;
  }
}

export function nativeInternals(): NativeInternals | null {
  if (typeof window === 'undefined') return null;
  return window.__TESSELLARIUM_INTERNALS__ ?? null;
}
