// Seal and open throughput of the crypto core (XChaCha20-Poly1305 through the noble libraries) for
// 2 KB notes and 8 MiB blobs, in Node and in Chromium, measured in one run beside OpenSSL's
// ChaCha20-Poly1305 on this machine and libsodium's WebAssembly XChaCha20-Poly1305 as references.
// The ratios are the figures: they tell whether a WebAssembly AEAD would be worth adopting.
import { execFileSync } from 'node:child_process';
import console from 'node:console';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const benchDir = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(benchDir, '..', '..');
const webDir = join(repoRoot, 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const seconds = Number(process.env.BENCH_SECONDS ?? '1.5');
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
    const args = ['speed', '-mr', '-seconds', String(Math.max(1, Math.round(seconds))), '-bytes', String(bytes)];
    if (decrypt) args.push('-decrypt');
    args.push('-evp', 'chacha20-poly1305');
    const output = execFileSync('openssl', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const line = output.split('\n').find((text) => text.startsWith('+F:'));
    if (!line) throw new Error(`openssl speed gave no figure:\n${output}`);
    return Number(line.split(':')[3]) / 1e6;
}

function measureInNode(workDir) {
    const output = execFileSync(process.execPath, [join(workDir, 'node', 'node-entry.mjs')], {
        encoding: 'utf8',
        env: { ...process.env, BENCH_SECONDS: String(seconds) },
        maxBuffer: 1 << 20,
    });
    return JSON.parse(output);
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

async function measureInChromium(workDir) {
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
        await page.goto(`http://127.0.0.1:${port}/?seconds=${seconds}`);
        const handle = await page.waitForFunction(() => window.cryptoBench ?? window.cryptoBenchError, null, {
            timeout: 300_000,
            polling: 250,
        });
        const value = await handle.jsonValue();
        if (typeof value === 'string') throw new Error(`page failed: ${value}`);
        return { results: value, version: browser.version() };
    } finally {
        await browser.close();
        server.close();
    }
}

function figure(results, subject, size, operation) {
    const found = results.find((entry) => entry.subject === subject && entry.size === size && entry.operation === operation);
    return found ? found.megabytesPerSecond : Number.NaN;
}

function sizeName(size) {
    return size === NOTE_BYTES ? '2 KB' : '8 MiB';
}

function pad(text, width) {
    return String(text).padStart(width);
}

function report(runtime, results, openssl) {
    console.log(`\n${runtime}: MB/s (10^6 bytes of plaintext per second)`);
    console.log(`${'size'.padEnd(6)} ${'op'.padEnd(5)} ${pad('noble', 9)} ${pad('libsodium', 9)} ${pad('openssl', 9)} ${pad('openssl/noble', 13)} ${pad('libsodium/noble', 15)}`);
    for (const size of [NOTE_BYTES, BLOB_BYTES]) {
        for (const operation of ['seal', 'open']) {
            const ours = figure(results, 'ours', size, operation);
            const sodium = figure(results, 'libsodium', size, operation);
            const native = openssl[`${size}:${operation}`];
            console.log(
                `${sizeName(size).padEnd(6)} ${operation.padEnd(5)} ${pad(ours.toFixed(1), 9)} ${pad(sodium.toFixed(1), 9)} ${pad(native.toFixed(0), 9)} ${pad(`${(native / ours).toFixed(1)}x`, 13)} ${pad(`${(sodium / ours).toFixed(2)}x`, 15)}`,
            );
        }
    }
    const noteSeal = figure(results, 'ours-note', NOTE_BYTES, 'seal');
    const noteOpen = figure(results, 'ours-note', NOTE_BYTES, 'open');
    console.log(`2 KB sealed note with its binding (JSON form): seal ${noteSeal.toFixed(1)}, open ${noteOpen.toFixed(1)}`);
}

async function main() {
    if (!readFileSync(join(webDir, 'package.json'), 'utf8') || !requireFromWeb.resolve('vite')) {
        throw new Error('run npm ci in web/ first');
    }
    const workDir = mkdtempSync(join(tmpdir(), 'crypto-bench-'));
    try {
        await bundle(workDir);
        console.log(`crypto bench: ${seconds} s per figure; ${execFileSync('openssl', ['version'], { encoding: 'utf8' }).trim()}`);
        const openssl = {};
        for (const size of [NOTE_BYTES, BLOB_BYTES]) {
            openssl[`${size}:seal`] = opensslRate(size, false);
            openssl[`${size}:open`] = opensslRate(size, true);
        }
        report(`Node ${process.version}`, measureInNode(workDir), openssl);
        const chromiumRun = await measureInChromium(workDir);
        report(`Chromium ${chromiumRun.version}`, chromiumRun.results, openssl);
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
