// Where automatic backups go and how they get there: the native destination folder through the
// host's backup commands, a browser directory handle kept in IndexedDB, or a download through the
// save-file guard. Every placement is checked (the host reads its copy back; the folder kind reads
// the file back here) and never leaves a partial file under the final name.
import { sha256Hex } from '../crypto/encoding';

export type DestinationKind = 'native' | 'folder' | 'download';
export type DestinationCode = 'gone' | 'denied' | 'full' | 'mismatch' | 'permission' | 'unknown';

/** Bytes per `backup_dest_chunk` body: no single IPC message holds more. */
export const CHUNK_BYTES = 8_388_608;

export interface DestinationStatus {
  label: string;
  path?: string;
  reachable: boolean;
  needsPermission?: boolean;
}

export interface PlacedBackup {
  ref: string;
  name: string;
  bytes: number;
  checked: boolean;
}

export class DestinationError extends Error {
  override readonly cause: DestinationCode;
  constructor(code: DestinationCode) {
    super(code);
    this.name = 'DestinationError';
    this.cause = code;
  }
}

/** A native error word as the code the pane and history show. */
export function nativeCode(word: unknown): DestinationCode {
  if (word === 'gone' || word === 'no-destination') return 'gone';
  if (word === 'denied' || word === 'full' || word === 'mismatch') return word;
  return 'unknown';
}

/** A browser file-system error as the code the pane and history show. */
export function folderCode(error: unknown): DestinationCode {
  const name = error instanceof Error || (typeof error === 'object' && error !== null && 'name' in error) ? String((error as { name: unknown }).name) : '';
  if (name === 'NotFoundError') return 'gone';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'permission';
  if (name === 'QuotaExceededError') return 'full';
  return 'unknown';
}

/** The kept directory handle of the folder kind; the store behind it is IndexedDB in the app. */
export interface FolderHandleStore {
  get(): Promise<FileSystemDirectoryHandle | null>;
  set(handle: FileSystemDirectoryHandle): Promise<void>;
  clear(): Promise<void>;
}

export type SaveBlobResult = { ok: true } | { ok: false; reason: 'cancelled' | 'failed' };

export interface DestinationDeps {
  kind: DestinationKind;
  invoke(command: string, args?: Record<string, unknown> | Uint8Array, options?: { headers: Record<string, string> }): Promise<unknown>;
  folders: FolderHandleStore;
  /** The browser's directory picker (mode "readwrite", id "zq-backups"); throws on cancel. */
  pickFolder(): Promise<FileSystemDirectoryHandle>;
  /** The save-file guard's blob save, for the download kind. */
  saveBlob(blob: Blob, name: string): Promise<SaveBlobResult>;
}

function throwIfAborted(signal: AbortSignal | undefined): void {
  signal?.throwIfAborted();
}

function readStatus(reply: unknown): DestinationStatus | null {
  if (reply === null || typeof reply !== 'object') return null;
  const { label, path, reachable } = reply as { label?: unknown; path?: unknown; reachable?: unknown };
  if (typeof label !== 'string') return null;
  return { label, ...(typeof path === 'string' && path !== '' ? { path } : {}), reachable: reachable !== false };
}

function readPlaced(reply: unknown, name: string): PlacedBackup {
  if (reply === null || typeof reply !== 'object') throw new DestinationError('unknown');
  const { ref, bytes } = reply as { ref?: unknown; bytes?: unknown };
  if (typeof ref !== 'string' || typeof bytes !== 'number') throw new DestinationError('unknown');
  return { ref, name, bytes, checked: true };
}

type Permissioned = FileSystemDirectoryHandle & {
  queryPermission?(options: { mode: 'readwrite' }): Promise<PermissionState>;
  requestPermission?(options: { mode: 'readwrite' }): Promise<PermissionState>;
};

export function createDestination(deps: DestinationDeps) {
  const call = async (command: string, args?: Record<string, unknown> | Uint8Array, headers?: Record<string, string>) => {
    try {
      return await (headers ? deps.invoke(command, args, { headers }) : deps.invoke(command, args));
    } catch (word) {
      throw new DestinationError(nativeCode(word));
    }
  };

  async function folderStatus(): Promise<DestinationStatus | null> {
    const handle = (await deps.folders.get().catch(() => null)) as Permissioned | null;
    if (handle === null) return null;
    const state = (await handle.queryPermission?.({ mode: 'readwrite' }).catch(() => 'prompt' as const)) ?? 'granted';
    return { label: handle.name, reachable: true, needsPermission: state !== 'granted' };
  }

  /** The status, or null when there is none or it cannot be read. */
  async function destinationStatus(): Promise<DestinationStatus | null> {
    if (deps.kind === 'native') return readStatus(await deps.invoke('backup_dest_status').catch(() => null));
    if (deps.kind === 'folder') return folderStatus();
    return null;
  }

  /** Lets the user choose a folder; null when cancelled. Native errors throw `DestinationError`. */
  async function pickDestination(): Promise<DestinationStatus | null> {
    if (deps.kind === 'native') {
      const reply = await call('backup_dest_pick');
      const status = readStatus(reply);
      return status === null ? null : { ...status, reachable: true };
    }
    if (deps.kind === 'folder') {
      try {
        await deps.folders.set(await deps.pickFolder());
      } catch {
        return null; // a cancelled or refused picker leaves the destination as it was
      }
      return folderStatus();
    }
    return null;
  }

  async function requestFolderPermission(): Promise<boolean> {
    const handle = (await deps.folders.get().catch(() => null)) as Permissioned | null;
    if (handle === null) return false;
    try {
      return ((await handle.requestPermission?.({ mode: 'readwrite' })) ?? 'granted') === 'granted';
    } catch {
      return false;
    }
  }

  async function placeNative(name: string, bytes: Uint8Array, sha256: string, signal?: AbortSignal): Promise<PlacedBackup> {
    const id = await call('backup_dest_begin', { name });
    if (typeof id !== 'number') throw new DestinationError('unknown');
    try {
      // One chunk at a time: the host answers a chunk once queued, and a failed write shows on the next.
      for (let offset = 0; offset < bytes.length; offset += CHUNK_BYTES) {
        throwIfAborted(signal);
        await call('backup_dest_chunk', bytes.subarray(offset, offset + CHUNK_BYTES), { 'x-backup-id': String(id) });
      }
      throwIfAborted(signal);
      return readPlaced(await call('backup_dest_finish', { id, size: bytes.length, sha256 }), name);
    } catch (error) {
      // A backup the host already dropped answers "bad-id" here; the first failure is the one told.
      await deps.invoke('backup_dest_abort', { id }).catch(() => undefined);
      throw error;
    }
  }

  async function placeFolder(name: string, bytes: Uint8Array, sha256: string, signal?: AbortSignal): Promise<PlacedBackup> {
    const handle = await deps.folders.get().catch(() => null);
    if (handle === null) throw new DestinationError('gone');
    try {
      throwIfAborted(signal);
      const file = await handle.getFileHandle(name, { create: true });
      throwIfAborted(signal);
      const writable = await file.createWritable();
      try {
        await writable.write(bytes as Uint8Array<ArrayBuffer>);
        await writable.close();
      } catch (error) {
        await writable.abort().catch(() => undefined);
        throw error;
      }
      throwIfAborted(signal);
      const back = new Uint8Array(await (await file.getFile()).arrayBuffer());
      if (back.length !== bytes.length || (await sha256Hex(back)) !== sha256) {
        if (!signal?.aborted) await handle.removeEntry(name).catch(() => undefined);
        throw new DestinationError('mismatch');
      }
      throwIfAborted(signal);
      return { ref: name, name, bytes: back.length, checked: true };
    } catch (error) {
      if (error instanceof DestinationError || signal?.aborted) throw error;
      throw new DestinationError(folderCode(error));
    }
  }

  /** Places `bytes` as `name`; throws `DestinationError` or the abort signal's error. */
  async function placeBackup(name: string, bytes: Uint8Array, signal?: AbortSignal): Promise<PlacedBackup> {
    const sha256 = await sha256Hex(bytes);
    throwIfAborted(signal);
    if (deps.kind === 'native') return placeNative(name, bytes, sha256, signal);
    if (deps.kind === 'folder') return placeFolder(name, bytes, sha256, signal);
    const saved = await deps.saveBlob(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/octet-stream' }), name);
    if (!saved.ok) throw new DestinationError('unknown');
    return { ref: name, name, bytes: bytes.length, checked: false };
  }

  async function existsOr(ref: string, fallback: boolean): Promise<boolean> {
    if (deps.kind === 'download') return true;
    if (deps.kind === 'native') {
      const reply = await deps.invoke('backup_dest_exists', { ref }).catch(() => fallback);
      return typeof reply === 'boolean' ? reply : fallback;
    }
    const handle = await deps.folders.get().catch(() => null);
    if (handle === null) return false;
    try {
      await handle.getFileHandle(ref);
      return true;
    } catch (error) {
      return folderCode(error) === 'gone' ? false : fallback;
    }
  }

  /** True unless the file is known to be gone; used to keep listed backups. */
  const backupExists = (ref: string) => existsOr(ref, true);
  /** True only when the file is known to be there; used by the unchanged check. */
  const backupConfirmed = (ref: string) => existsOr(ref, false);

  /** Whether the file was deleted; never throws. */
  async function removeBackup(ref: string, signal?: AbortSignal): Promise<boolean> {
    if (signal?.aborted || deps.kind === 'download') return false;
    try {
      if (deps.kind === 'native') return (await deps.invoke('backup_dest_delete', { ref })) !== false;
      const handle = await deps.folders.get();
      if (handle === null) return false;
      await handle.removeEntry(ref);
      return true;
    } catch {
      return false;
    }
  }

  async function clearDestination(): Promise<void> {
    if (deps.kind === 'native') await deps.invoke('backup_dest_clear').catch(() => undefined);
    else if (deps.kind === 'folder') await deps.folders.clear().catch(() => undefined);
  }

  async function revealDestination(): Promise<void> {
    if (deps.kind === 'native') await deps.invoke('backup_dest_reveal').catch(() => undefined);
  }

  return { kind: deps.kind, destinationStatus, pickDestination, requestFolderPermission, placeBackup, backupExists, backupConfirmed, removeBackup, clearDestination, revealDestination };
}

export type Destination = ReturnType<typeof createDestination>;
