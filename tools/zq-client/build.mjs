// Bundles the client with its npm packages into one script, zq.mjs, that the app ships.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

let build;
try {
  ({ build } = await import('esbuild'));
} catch {
  process.stderr.write('zq-client: esbuild is missing; run scripts/install-deps first.\n');
  process.exit(1);
}

const here = dirname(fileURLToPath(import.meta.url));
const outfile = resolve(process.argv[2] ?? resolve(here, 'dist', 'zq.mjs'));

await build({
  entryPoints: [resolve(here, 'src', 'main.mjs')],
  outfile,
  bundle: true,
  platform: 'node',
  format: 'esm',
  target: 'node20',
  minify: false,
  legalComments: 'eof',
  logLevel: 'warning',
  // The sync service of this build, as the app's own build names it; without one, login says so.
  define: {
    __ZQ_SERVICE__: JSON.stringify(
      process.env.VITE_SYNC_SERVICE_URL && process.env.VITE_SYNC_SERVICE_ANON_KEY
        ? { url: process.env.VITE_SYNC_SERVICE_URL, key: process.env.VITE_SYNC_SERVICE_ANON_KEY }
        : null,
    ),
  },
  // Bundled CommonJS packages call require() for Node's own modules.
  banner: {
    js: "#!/usr/bin/env node\nimport { createRequire as __zqCreateRequire } from 'node:module';\nconst require = __zqCreateRequire(import.meta.url);",
  },
});
