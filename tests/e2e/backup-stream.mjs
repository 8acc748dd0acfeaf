// Streams a backup through the real host's IPC channel: begin, raw-body chunks with the
// "x-backup-id" header, finish with size and SHA-256. The bytes are made the same way here and
// in the page, so the digest is computed without holding the whole file anywhere.
import { createHash } from 'node:crypto';

export const chunkBytes = 8 << 20;

// The page and Node build the same 8 MiB pattern (xorshift32) and stamp each chunk's index into
// its first four bytes.
export const patternSource = `
  const pattern = new Uint8Array(${chunkBytes});
  let state = 2463534242;
  for (let i = 0; i < pattern.length; i += 4) {
    state ^= state << 13; state >>>= 0; state ^= state >>> 17; state ^= state << 5; state >>>= 0;
    pattern[i] = state & 255; pattern[i + 1] = (state >>> 8) & 255;
    pattern[i + 2] = (state >>> 16) & 255; pattern[i + 3] = state >>> 24;
  }`;

export function expectedDigest(chunks) {
  const pattern = new Function(`${patternSource}; return pattern;`)();
  const hash = createHash('sha256');
  for (let index = 0; index < chunks; index++) {
    new DataView(pattern.buffer).setUint32(0, index);
    hash.update(pattern);
  }
  return hash.digest('hex');
}

// Sends `chunks` chunks as a backup named `name`; answers { placed, seconds, finishSeconds }:
// begin to finish, and the finish alone, as the page measured them.
export async function streamBackup(driver, name, chunks, sha256) {
  await driver.evaluate(`
    ${patternSource}
    window.__backupStream = { pattern, id: await window.__TESSELLARIUM_INTERNALS__.invoke('backup_dest_begin', { name: arguments[0] }), start: performance.now() };`,
    name);
  // As many chunks per script as fit well inside the driver's script time-out: each script is a
  // round trip through WebDriver, which the application's own backup writer does not make.
  const perScript = 32;
  for (let first = 0; first < chunks; first += perScript) {
    await driver.evaluate(`
      const ipc = window.__TESSELLARIUM_INTERNALS__;
      const stream = window.__backupStream;
      const view = new DataView(stream.pattern.buffer);
      for (let index = arguments[0]; index < Math.min(arguments[1], arguments[0] + ${perScript}); index++) {
        view.setUint32(0, index);
        await ipc.invoke('backup_dest_chunk', stream.pattern, { headers: { 'x-backup-id': String(stream.id) } });
      }`, first, chunks);
  }
  return driver.evaluate(`
    const stream = window.__backupStream;
    const finishing = performance.now();
    const placed = await window.__TESSELLARIUM_INTERNALS__.invoke('backup_dest_finish',
      { id: stream.id, size: arguments[0], sha256: arguments[1] });
    const now = performance.now();
    delete window.__backupStream;
    return { placed, seconds: (now - stream.start) / 1000, finishSeconds: (now - finishing) / 1000 };`, chunks * chunkBytes, sha256);
}
