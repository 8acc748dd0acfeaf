import { defaultClientConditions, defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { builtinThemeCss } from './src/themes/builtinThemeCodes';
import { gpxExample, HELP_EXAMPLE_FILES, spreadsheetExample } from './src/help/examples';
import { bergamotGlue } from './tools/bergamot-glue.mjs';

// A preconnect hint to the sync service's origin when the deployment names one. Only an http(s)
// origin is written, so configuration can never inject markup into the page.
function syncPreconnect(origin: string): Plugin {
  return {
    name: 'tessellarium-sync-preconnect',
    transformIndexHtml() {
      let parsed: URL;
      try {
        parsed = new URL(origin);
      } catch {
        return [];
      }
      if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return [];
      return [{ tag: 'link', attrs: { rel: 'preconnect', href: parsed.origin, crossorigin: '' }, injectTo: 'head' }];
    },
  };
}

// The interface text is Inter at 400 and 600: both faces are fetched while the page is parsed, so
// the first screen is laid out once with them instead of in a fallback face and again after they
// arrive. Only the Latin faces, which every language's interface uses for its digits and marks.
const FIRST_SCREEN_FACES = [/^assets\/inter-latin-400-normal-[\w-]+\.woff2$/, /^assets\/inter-latin-600-normal-[\w-]+\.woff2$/];

function preloadFirstScreenFaces(): Plugin {
  return {
    name: 'tessellarium-preload-first-screen-faces',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const files = Object.keys(context.bundle ?? {});
        // The font request is made in CORS mode; a preload without `crossorigin` would not match it.
        return FIRST_SCREEN_FACES.flatMap((face) => files.filter((file) => face.test(file)).slice(0, 1)).map((file) => ({
          tag: 'link',
          attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: '' },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

// The start-up code is a chunk of its own (see src/main.tsx), fetched by the entry's dynamic import
// only once the entry runs, which waits for the style sheet. Named in the head, it is fetched and
// compiled while the page is still parsed and styled; the import then finds it in the module map.
const START_MODULE = /\/src\/boot\/start\.tsx$/;

function preloadStartChunk(): Plugin {
  return {
    name: 'tessellarium-preload-start-chunk',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const start = Object.values(context.bundle ?? {}).find(
          (output) => output.type === 'chunk' && output.facadeModuleId !== null && START_MODULE.test(output.facadeModuleId),
        );
        if (start === undefined) throw new Error('the build has no start-up chunk to preload');
        // Module scripts are fetched in CORS mode, like the entry (`crossorigin`).
        return [{ tag: 'link', attrs: { rel: 'modulepreload', href: `/${start.fileName}`, crossorigin: '' }, injectTo: 'head' as const }];
      },
    },
  };
}

// The example files the help answers link to ("/help/gpx-track-example.gpx" and the workbook) are
// made with the build, so the asset table carries them like any other file.
function helpExampleFiles(): Plugin {
  return {
    name: 'tessellarium-help-examples',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: HELP_EXAMPLE_FILES.gpx, source: gpxExample() });
      this.emitFile({ type: 'asset', fileName: HELP_EXAMPLE_FILES.xlsx, source: spreadsheetExample() });
    },
  };
}

// "/version.json" names the front end the server holds, so an open web page can tell that a newer
// one was deployed. The version is read from the one place the code keeps it.
function versionFile(): Plugin {
  return {
    name: 'tessellarium-version-file',
    generateBundle() {
      const version = /appVersion = '([^']+)'/.exec(readFileSync(new URL('./src/core/version.ts', import.meta.url), 'utf8'))?.[1];
      if (version === undefined) throw new Error('src/core/version.ts names no appVersion');
      this.emitFile({ type: 'asset', fileName: 'version.json', source: JSON.stringify({ version }) });
    },
  };
}

// The PDF library decodes JPEG 2000 and JBIG2 pictures with modules it imports from a folder named
// at run time. Their plain-script forms are copied from the pinned package under its version, so a
// newer library never meets an older decoder; the WebAssembly forms are left out (never used).
const PDFJS_DIR = new URL('./node_modules/pdfjs-dist/', import.meta.url);
const PDFJS_DECODERS = ['openjpeg_nowasm_fallback.js', 'jbig2_nowasm_fallback.js'];

function pdfjsDecoders(): Plugin {
  const version = (JSON.parse(readFileSync(new URL('package.json', PDFJS_DIR), 'utf8')) as { version: string }).version;
  const folder = `pdfjs/${version}/`;
  const decoder = (name: string) => readFileSync(new URL(`wasm/${name}`, PDFJS_DIR));
  return {
    name: 'tessellarium-pdfjs-decoders',
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const name = request.url?.startsWith(`/${folder}`) ? request.url.slice(folder.length + 1) : null;
        if (name === null || !PDFJS_DECODERS.includes(name)) return next();
        response.setHeader('content-type', 'text/javascript');
        response.end(decoder(name));
      });
    },
    generateBundle() {
      for (const name of PDFJS_DECODERS) this.emitFile({ type: 'asset', fileName: `${folder}${name}`, source: decoder(name) });
    },
  };
}

// The drawing library's fonts are served from the program's own folder "/excalidraw/0.18.1/" (the
// library is pointed there, see src/drawings/excalidrawAssets.ts), so opening a drawing asks no other
// host for anything. The large CJK family is left out: the drawing drops its faces before they load.
const DRAWING_FONTS_DIR = fileURLToPath(new URL('./node_modules/@excalidraw/excalidraw/dist/prod/fonts', import.meta.url));
const DRAWING_ASSET_ROOT = 'excalidraw/0.18.1';
const LEFT_OUT_FONT_FAMILY = 'Xiaolai';

function drawingFontFiles(): string[] {
  const walk = (folder: string): string[] =>
    readdirSync(folder).flatMap((name) => {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) return name === LEFT_OUT_FONT_FAMILY ? [] : walk(path);
      return name.endsWith('.woff2') ? [relative(DRAWING_FONTS_DIR, path).split(sep).join('/')] : [];
    });
  return walk(DRAWING_FONTS_DIR);
}

function drawingFonts(): Plugin {
  return {
    name: 'tessellarium-drawing-fonts',
    generateBundle() {
      for (const file of drawingFontFiles()) {
        this.emitFile({ type: 'asset', fileName: `${DRAWING_ASSET_ROOT}/fonts/${file}`, source: readFileSync(join(DRAWING_FONTS_DIR, file)) });
      }
    },
    configureServer(server) {
      const files = new Set(drawingFontFiles());
      server.middlewares.use((request, response, next) => {
        const prefix = `/${DRAWING_ASSET_ROOT}/fonts/`;
        const path = decodeURIComponent((request.url ?? '').split('?')[0] ?? '');
        if (!path.startsWith(prefix) || !files.has(path.slice(prefix.length))) return next();
        response.setHeader('content-type', 'font/woff2');
        response.end(readFileSync(join(DRAWING_FONTS_DIR, path.slice(prefix.length))));
      });
    },
  };
}

// The built-in themes' style rules are generated from their theme codes by the same derivation
// that colours custom themes, so the two can never drift apart.
const BUILTIN_THEMES_ID = 'virtual:builtin-themes.css';

function builtinThemeStyles(): Plugin {
  return {
    name: 'tessellarium-builtin-themes',
    resolveId(id) {
      return id === BUILTIN_THEMES_ID ? `\0${BUILTIN_THEMES_ID}` : null;
    },
    load(id) {
      return id === `\0${BUILTIN_THEMES_ID}` ? builtinThemeCss() : null;
    },
  };
}

// The same build is served over http by the web host and from the desktop program's own
// scheme, so every asset path is absolute from the root and nothing depends on the scheme.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), syncPreconnect(loadEnv(mode, process.cwd(), 'VITE_').VITE_SYNC_ORIGIN ?? ''), preloadFirstScreenFaces(), preloadStartChunk(), versionFile(), builtinThemeStyles(), helpExampleFiles(), pdfjsDecoders(), drawingFonts(), bergamotGlue()],
  // The translation engine's glue is imported inside the plugin worker.
  worker: { plugins: () => [bergamotGlue()] },
  // The ONNX runtime's build that loads its glue from an address instead of carrying the
  // WebAssembly binary as a file of the program: the binary is a pinned download.
  // The drawing library's Mermaid converter is replaced by one that always fails: the feature is not
  // offered, and the converter would pull in the whole Mermaid renderer.
  resolve: {
    conditions: [...defaultClientConditions, 'onnxruntime-web-use-extern-wasm'],
    alias: [
      { find: /^@excalidraw\/mermaid-to-excalidraw$/, replacement: fileURLToPath(new URL('./src/drawings/noMermaid.ts', import.meta.url)) },
      // Libraries that import the whole runtime (the text-recognition library) get its WebAssembly
      // build, the one module the plugin worker configures; the WebGL and WebGPU builds never load.
      { find: /^onnxruntime-web$/, replacement: 'onnxruntime-web/wasm' },
    ],
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 1200,
  },
}));
