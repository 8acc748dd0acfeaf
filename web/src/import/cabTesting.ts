// Test-only: cabinets as gcab writes them (MSZIP), from files given by path, so the cabinet reader
// and the OneNote import are checked against another program's packages.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

/** The cabinet gcab makes of `files` (paths with "/"), each file dated `modified` (ms) when given. */
export function gcabCabinet(files: Record<string, Uint8Array | string>, modified?: number): Uint8Array<ArrayBuffer> {
  const folder = mkdtempSync(join(tmpdir(), 'cab-'));
  try {
    const root = join(folder, 'files');
    for (const [path, data] of Object.entries(files)) {
      const target = join(root, path);
      mkdirSync(dirname(target), { recursive: true });
      writeFileSync(target, data);
      if (modified !== undefined) utimesSync(target, modified / 1000, modified / 1000);
    }
    const cabinet = join(folder, 'package.cab');
    execFileSync('gcab', ['-c', '-z', cabinet, ...Object.keys(files)], { cwd: root });
    return new Uint8Array(readFileSync(cabinet));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
