// What the front-end benches share: packages from web/node_modules, one Vite build of a bench's own
// entry into a temporary folder, and Debian's Chromium, headless and quiet.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
export const requireFromWeb = createRequire(join(webDir, 'package.json'));
export const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);

/**
 * Builds `benchDir` with Vite into a fresh temporary folder named after `prefix`: its index.html as a
 * page, or with `entry` its `measure.ts` (or the given file) as one ES module "measure.js". `vite`
 * adds to the configuration (resolve, plugins, define) and `build` to its build section. Answers
 * the folder and `remove()`; a failed build removes it before throwing.
 */
export async function buildBench(benchDir, prefix, { entry, vite = {}, build = {} } = {}) {
  const outDir = mkdtempSync(join(tmpdir(), `${prefix}-bench-`));
  const remove = () => rmSync(outDir, { recursive: true, force: true });
  try {
    const { build: viteBuild } = await importFromWeb('vite');
    const library = entry === undefined ? {} : { lib: { entry: join(benchDir, entry === true ? 'measure.ts' : entry), formats: ['es'], fileName: () => 'measure.js' } };
    await viteBuild({
      configFile: false,
      root: benchDir,
      base: './',
      logLevel: 'error',
      ...vite,
      build: { outDir, target: 'es2022', emptyOutDir: true, ...library, ...build },
    });
  } catch (error) {
    remove();
    throw error;
  }
  return { outDir, remove };
}

/** Imports the module a `buildBench(…, { entry })` wrote. */
export async function importBuilt(outDir) {
  return import(pathToFileURL(join(outDir, 'measure.js')).href);
}

/** Debian's Chromium, headless, without a GPU or background traffic; `args` adds flags. */
export async function launchChromium({ executablePath = '/usr/bin/chromium', args = [] } = {}) {
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  return chromium.launch({ executablePath, headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', ...args] });
}

/**
 * A timer for one call of `window.measures[name]` on `window[input]` in a bench page; the call's
 * answer is awaited, so readers that work in steps are timed to their end.
 */
export const pageTimer = (page, input) => (name) =>
  page.evaluate(async ({ which, field }) => {
    const start = performance.now();
    await window.measures[which](window[field]);
    return performance.now() - start;
  }, { which: name, field: input });
