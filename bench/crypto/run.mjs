// Seal and open throughput of the crypto core (XChaCha20-Poly1305 through the noble libraries) for
// 2 KB notes and 8 MiB blobs: in Node beside OpenSSL's ChaCha20-Poly1305 on this machine, and in
// Chromium beside libsodium's WebAssembly XChaCha20-Poly1305, each pair in alternating rounds.
import { execFileSync } from 'node:child_process';
import console from 'node:console';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(benchDir, '..', '..');
const webDir = join(repoRoot, 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const seconds = Number(process.env.BENCH_SECONDS ?? '0.5');
const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
const CHROMIUM = '/usr/bin/chromium';
const NOTE_BYTES = 2048;
const BLOB_BYTES = 8 * 1024 * 1024;

async function importFromWeb(name) {
    return import(pathToFileURL(requireFromWeb.resolve(name)).href);
}

async function bundle(workDir) {
    const { build } = await importFromWeb('vite');
    const sodiumEntry = join(webDir, 'node_modules', 'libsodium-wrappers-sumo', 'dist', 'modules-sumo-esm', 'libsodium-wrappers.mjs');
    const shared = {
        configFile: false,
        root: benchDir,
        logLevel: 'error',
        // The bench sources live outside web/, so the one package they import directly is pointed
        // at web/node_modules; the crypto core finds its own packages from where it lives.
        resolve: { alias: { 'libsodium-wrappers-sumo': sodiumEntry } },
    };
    await build({
        ...shared,
        ssr: { noExternal: true },
        build: {
            ssr: join(benchDir, 'node-entry.ts'),
            outDir: join(workDir, 'node'),
            target: 'node20',
            emptyOutDir: true,
            rollupOptions: { output: { entryFileNames: 'node-entry.mjs' } },
        },
    });
    await build({
        ...shared,
        base: './',
        build: { outDir: join(workDir, 'web'), target: 'es2022', emptyOutDir: true },
    });
}

function opensslRate(bytes, decrypt) {
    const args = ['speed', '-mr', '-seconds', '1', '-bytes', String(bytes)];
    if (decrypt) args.push('-decrypt');
    args.push('-evp', 'chacha20-poly1305');
    const output = execFileSync('openssl', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const line = output.split('\n').find((text) => text.startsWith('+F:'));
    if (!line) throw new Error(`openssl speed gave no figure:\n${output}`);
    return Number(line.split(':')[3]) / 1e6;
}

function sampleInNode(workDir, subject, size, operation) {
    const output = execFileSync(process.execPath, [join(workDir, 'node', 'node-entry.mjs'), subject, String(size), operation, String(seconds)], {
        encoding: 'utf8',
    });
    return Number(output.trim());
}

const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

function serve(root) {
    const server = createServer((request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
        const file = join(root, path === '/' ? 'index.html' : path);
        if (!file.startsWith(root)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = readFileSync(file);
            response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
            response.end(body);
        } catch {
            response.writeHead(404).end();
        }
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function inChromium(workDir, work) {
    const playwright = await importFromWeb('playwright-core');
    const chromium = playwright.chromium ?? playwright.default.chromium;
    const server = await serve(join(workDir, 'web'));
    const browser = await chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    });
    try {
        const page = await browser.newPage();
        const { port } = server.address();
        await page.goto(`http://127.0.0.1:${port}/`);
        await page.waitForFunction(() => window.cryptoSample !== undefined, null, { timeout: 60_000 });
        const sample = (subject, size, operation) =>
            page.evaluate(([subject, size, operation, seconds]) => window.cryptoSample(subject, size, operation, seconds), [subject, size, operation, seconds]);
        const chunkSample = (helpers) => () => page.evaluate((helpers) => window.chunkSealingSample(helpers), helpers);
        return await work(sample, chunkSample);
    } finally {
        await browser.close();
        server.close();
    }
}

function sizeName(size) {
    return size === NOTE_BYTES ? '2 KB' : '8 MiB';
}

async function main() {
    if (!readFileSync(join(webDir, 'package.json'), 'utf8') || !requireFromWeb.resolve('vite')) {
        throw new Error('run npm ci in web/ first');
    }
    const workDir = mkdtempSync(join(tmpdir(), 'crypto-bench-'));
    try {
        await bundle(workDir);
        console.log(`crypto bench: ${seconds} s per sample, MB/s (10^6 bytes of plaintext per second); ${execFileSync('openssl', ['version'], { encoding: 'utf8' }).trim()}`);
        for (const size of [NOTE_BYTES, BLOB_BYTES]) {
            for (const operation of ['seal', 'open']) {
                const samples = await alternate(rounds, () => sampleInNode(workDir, 'ours', size, operation), () => opensslRate(size, operation === 'open'));
                reportFigure({ figure: `${operation} ${sizeName(size)} in Node vs openssl`, unit: 'MB/s', ...samples });
            }
        }
        for (const operation of ['seal', 'open']) {
            const samples = await alternate(rounds, () => sampleInNode(workDir, 'ours-note', NOTE_BYTES, operation), () => opensslRate(NOTE_BYTES, operation === 'open'));
            reportFigure({ figure: `${operation} a 2 KB note with its binding in Node vs openssl`, unit: 'MB/s', ...samples });
        }
        await inChromium(workDir, async (sample, chunkSample) => {
            // Independent 8 MiB chunks sealed across helper threads beside one thread: the goal is 3x on 4 cores.
            const chunks = await alternate(rounds, chunkSample(true), chunkSample(false));
            reportFigure({ figure: 'seal 8 x 8 MiB chunks in Chromium, helper threads vs one thread', unit: 'MB/s', ...chunks, goal: 3 });
            for (const size of [NOTE_BYTES, BLOB_BYTES]) {
                for (const operation of ['seal', 'open']) {
                    const samples = await alternate(rounds, () => sample('ours', size, operation), () => sample('libsodium', size, operation));
                    reportFigure({ figure: `${operation} ${sizeName(size)} in Chromium vs libsodium`, unit: 'MB/s', ...samples });
                }
            }
        });
    } finally {
        rmSync(workDir, { recursive: true, force: true });
    }
}

// The bundler leaves worker handles behind, so the script ends the process itself.
main().then(
    () => process.exit(0),
    (error) => {
        console.error(`crypto bench failed: ${error instanceof Error ? error.stack : error}`);
        process.exit(1);
    },
);
