// Test-only: tar archives made by GNU tar itself at run time, so the readers are checked against what
// a real writer produces rather than against our own idea of the format.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

export type TarFormat = 'pax' | 'gnu' | 'ustar';

/** The archive of `files` (path → contents) in one format; paths are stored as written, "../" included. */
export function makeTar(format: TarFormat, files: Record<string, string | Uint8Array>): Uint8Array {
  const dir = mkdtempSync(join(tmpdir(), 'tar-fixture-'));
  try {
    for (const [path, contents] of Object.entries(files)) {
      for (let at = path.indexOf('/'); at > 0; at = path.indexOf('/', at + 1)) mkdirSync(join(dir, path.slice(0, at)), { recursive: true });
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), contents);
    }
    const out = join(dir, 'fixture.tar');
    execFileSync('tar', [`--format=${format}`, '-P', '-cf', out, '-C', dir, '--sort=name', ...Object.keys(files)]);
    return new Uint8Array(readFileSync(out));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
