// Temporary download files: a browser without a save picker streams a large export into a file of
// the origin-private file system, downloads it from there and removes it afterwards. The file is
// held under a web lock of its own name while in use, so a clean-up from another page (or after a
// crash) removes only the ones nobody is writing or downloading.

export const DOWNLOAD_TEMP_PREFIX = 'zq-dl-';
/** Without web locks, a temporary file this old is taken as left behind. */
export const DOWNLOAD_TEMP_MAX_AGE_MS = 86_400_000;
/** How long the download link of a temporary file lives before the file is removed. */
export const DOWNLOAD_TEMP_LINK_MS = 30_000;

/** The parts of a directory handle of the origin-private file system used here. */
export interface TempDirectory {
  getFileHandle(name: string, options?: { create?: boolean }): Promise<FileSystemFileHandle>;
  removeEntry(name: string): Promise<void>;
  keys(): AsyncIterable<string>;
}

export interface TempLocks {
  request<T>(name: string, options: { ifAvailable?: boolean }, callback: (lock: unknown) => Promise<T> | T): Promise<T>;
}

export interface DownloadTempEnv {
  /** The origin-private directory, or null where the browser has none. */
  directory: () => Promise<TempDirectory | null>;
  /** Web locks, or null where the browser has none. */
  locks: TempLocks | null;
  now: () => number;
  random: () => number;
  /** Starts the download of `file`; its link lives `linkMs`. */
  download: (file: Blob, name: string, linkMs: number) => void;
  /** Waits `ms` (a timer in the app). */
  wait: (ms: number) => Promise<void>;
}

// Removals not yet done, so a sign-out inside the link's lifetime removes the file at once.
const pendingCleanups = new Set<() => Promise<void>>();

function tempName(env: DownloadTempEnv): string {
  let suffix = '';
  while (suffix.length < 8) suffix += Math.floor(env.random() * 36).toString(36);
  return `${DOWNLOAD_TEMP_PREFIX}${Math.floor(env.now())}-${suffix}`;
}

/**
 * Streams what `writer` hands over into a temporary file and downloads it. Answers false, having
 * written nothing, where there is no origin-private directory; throws what the writing throws
 * (the file is removed first).
 */
export async function downloadThroughTemp(
  env: DownloadTempEnv,
  name: string,
  writer: (sink: { write(bytes: Uint8Array): Promise<void> }) => Promise<void>,
): Promise<boolean> {
  const directory = await env.directory().catch(() => null);
  if (directory === null) return false;
  const temp = tempName(env);
  // The lock is held until the file is removed, a while after the download began; the caller
  // is answered as soon as the download starts (or the writing fails).
  let started!: () => void;
  let failed!: (error: unknown) => void;
  const answer = new Promise<void>((resolve, reject) => {
    started = resolve;
    failed = reject;
  });
  const work = async () => {
    let removed = false;
    const remove = async () => {
      if (removed) return;
      removed = true;
      pendingCleanups.delete(remove);
      await directory.removeEntry(temp).catch(() => undefined);
    };
    pendingCleanups.add(remove);
    try {
      const handle = await directory.getFileHandle(temp, { create: true });
      const stream = await handle.createWritable();
      try {
        await writer({ write: (bytes) => stream.write(bytes as BufferSource) });
        await stream.close();
      } catch (error) {
        await stream.abort().catch(() => undefined);
        throw error;
      }
      env.download(await handle.getFile(), name, DOWNLOAD_TEMP_LINK_MS);
      started();
      await env.wait(DOWNLOAD_TEMP_LINK_MS);
    } catch (error) {
      failed(error);
    } finally {
      await remove();
    }
  };
  void (env.locks ? env.locks.request(temp, {}, work) : work()).catch(failed);
  await answer;
  return true;
}

/**
 * Runs every pending removal, then removes the temporary files left in the origin-private
 * directory: all of them, or with `keepRunning` only those no page holds (by web lock; without
 * web locks, those older than a day by the time in their name). Never throws.
 */
export async function removeDownloadTemps(env: DownloadTempEnv, { keepRunning = false }: { keepRunning?: boolean } = {}): Promise<void> {
  await Promise.all([...pendingCleanups].map((cleanup) => cleanup().catch(() => undefined)));
  const directory = await env.directory().catch(() => null);
  if (directory === null) return;
  const names: string[] = [];
  try {
    for await (const name of directory.keys()) if (name.startsWith(DOWNLOAD_TEMP_PREFIX)) names.push(name);
  } catch {
    return; // a directory that cannot be listed leaves its files to the next clean-up
  }
  for (const name of names) {
    const remove = () => directory.removeEntry(name).catch(() => undefined);
    if (!keepRunning) await remove();
    else if (env.locks) await env.locks.request(name, { ifAvailable: true }, async (lock) => (lock === null ? undefined : remove()));
    else {
      const written = Number(/^zq-dl-(\d+)-/.exec(name)?.[1] ?? Number.NaN);
      if (Number.isFinite(written) && env.now() - written > DOWNLOAD_TEMP_MAX_AGE_MS) await remove();
    }
  }
}
