// Opening the remembered folder again when the Markdown view shows: at once when the folder is
// still granted, with one click when the grant has to be renewed, and forgotten without a word when
// it is gone.
import { checkHandle, folderName, requestHandle, type FolderMemory, type PermissionHandle, type RememberedFolder } from './folderMemory';
import type { MarkdownFolderRef, ScanEntry } from './sources';

export interface ReopenEnv {
  memory: Pick<FolderMemory, 'recallFolder' | 'rememberFolder' | 'forgetFolder'>;
  diskFolder(path: string): MarkdownFolderRef;
  handleFolder(handle: PermissionHandle): MarkdownFolderRef;
  /** The folder dialog starting at `from`; null when cancelled. */
  choosePath(from: string): Promise<string | null>;
}

export type Reopened =
  | { kind: 'none' }
  | { kind: 'opened'; folder: MarkdownFolderRef; entries: ScanEntry[] }
  | { kind: 'prompt'; reason: 'scope' | 'permission'; name: string; remembered: RememberedFolder };

const refusedByScope = (error: unknown): boolean => /forbidden path|not allowed/i.test(error instanceof Error ? error.message : String(error));

async function scanned(folder: MarkdownFolderRef): Promise<Reopened> {
  return { kind: 'opened', folder, entries: await folder.scan() };
}

/** What the remembered folder gives now. Never throws. */
export async function reopenRemembered(env: ReopenEnv): Promise<Reopened> {
  const remembered = await env.memory.recallFolder().catch(() => null);
  if (remembered === null) return { kind: 'none' };
  if (remembered.kind === 'path') {
    try {
      return await scanned(env.diskFolder(remembered.path));
    } catch (error) {
      // After a restart the host may no longer hold the grant: the folder itself is fine.
      if (refusedByScope(error)) return { kind: 'prompt', reason: 'scope', name: folderName(remembered.path), remembered };
      await env.memory.forgetFolder();
      return { kind: 'none' };
    }
  }
  const permission = await checkHandle(remembered.handle);
  if (permission === 'lost') {
    await env.memory.forgetFolder();
    return { kind: 'none' };
  }
  if (permission === 'needs-click') return { kind: 'prompt', reason: 'permission', name: remembered.handle.name, remembered };
  try {
    return await scanned(env.handleFolder(remembered.handle));
  } catch {
    return { kind: 'none' };
  }
}

/** The user accepted the re-open prompt (a click, so the browser may prompt). */
export async function acceptReopen(env: ReopenEnv, remembered: RememberedFolder): Promise<Reopened> {
  try {
    if (remembered.kind === 'path') {
      const path = await env.choosePath(remembered.path);
      if (path === null) return { kind: 'none' };
      await env.memory.rememberFolder({ kind: 'path', path });
      return await scanned(env.diskFolder(path));
    }
    if (!(await requestHandle(remembered.handle))) return { kind: 'none' };
    return await scanned(env.handleFolder(remembered.handle));
  } catch {
    return { kind: 'none' };
  }
}
