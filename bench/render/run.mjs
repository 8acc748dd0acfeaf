// Builds the Node entry with the front end's Vite and prints renders per second of the note renderer
// beside markdown-it on the same 100,000-character text; the ratio is the figure (goal: at least 1).
import console from 'node:console';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const seconds = Number(process.env.BENCH_SECONDS ?? '2');

const { build } = await import(pathToFileURL(requireFromWeb.resolve('vite')).href);
const workDir = mkdtempSync(join(tmpdir(), 'render-bench-'));
try {
  await build({
    configFile: false,
    root: benchDir,
    logLevel: 'error',
    resolve: {
      alias: {
        'markdown-it': dirname(requireFromWeb.resolve('markdown-it/package.json')),
        'happy-dom': requireFromWeb.resolve('happy-dom'),
        dompurify: requireFromWeb.resolve('dompurify'),
      },
    },
    ssr: { noExternal: true },
    build: {
      ssr: join(benchDir, 'node-entry.ts'),
      outDir: workDir,
      target: 'node20',
      emptyOutDir: true,
      rollupOptions: { output: { entryFileNames: 'node-entry.mjs' } },
    },
  });
  const { run } = await import(pathToFileURL(join(workDir, 'node-entry.mjs')).href);
  const [ours, theirs] = run(seconds);
  for (const figure of [ours, theirs]) {
    console.log(`${figure.name.padEnd(16)} ${figure.perSecond.toFixed(1).padStart(8)} renders/s  ${(figure.charactersPerSecond / 1e6).toFixed(2)} M chars/s  (${figure.outputLength} chars out)`);
  }
  const ratio = ours.perSecond / theirs.perSecond;
  console.log(`ratio markdownRender / markdown-it: ${ratio.toFixed(2)} (goal >= 1.00, with raw HTML cleaning) ${ratio >= 1 ? 'met' : 'missed'}`);
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
