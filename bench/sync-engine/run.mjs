// A sync pass of the app in Chromium (the test build, real IndexedDB) against the local sync
// service, beside supabase-js in Node sending the same requests bare. Each round of ours makes an
// account on a first device and signs a second device into it, then times one pass of the first
// pushing 10,000 new notes of about 2 KB and one pass of the second pulling them. Each round of the
// peer signs a fresh account up and sends the very sealed rows the last push stored: the existence
// probe and the inserts of 50 the push sends, then the pull's keyset pages of 100 and 500. A third
// figure adds to the peer what IndexedDB alone takes to read and write the same sealed rows.
import console from 'node:console';
import { randomBytes, randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const fromWeb = (path) => import(pathToFileURL(join(webDir, path)).href);
const requireFromService = createRequire(join(benchDir, '..', '..', 'services', 'sync-service', 'package.json'));
const { createClient } = await import(requireFromService.resolve('@supabase/supabase-js'));
const { ed25519 } = await import(requireFromService.resolve('@noble/curves/ed25519.js'));
const pg = (await import(requireFromService.resolve('pg'))).default;
const { launchBrowser, openPage } = await fromWeb('tests/browser/harness.mjs');
const { buildTestBundle, serveDirectory } = await fromWeb('tests/browser/testBuild.mjs');
const { createAccount, signInWith } = await fromWeb('tests/browser-service/workspace.mjs');

const NOTES = Number(process.env.SYNC_BENCH_NOTES ?? '10000');
const NOTE_BYTES = 2048;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? '5');
// The engine's own request sizes: the probe's id lists, the inserts, the first and later pull pages.
const PROBE_CHUNK = 200;
const INSERT_CHUNK = 50;
const FIRST_PAGE = 100;
const CATCH_UP_PAGE = 500;
const GOAL = 1 / 3;

const serviceUrl = process.env.SYNC_SERVICE_URL;
const anonKey = process.env.SYNC_SERVICE_ANON_KEY;
if (!serviceUrl || !anonKey) throw new Error('run through scripts/sync-service -- ...');
process.env.VITE_SYNC_SERVICE_URL = serviceUrl;
process.env.VITE_SYNC_SERVICE_ANON_KEY = anonKey;

const database = new pg.Client({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL, options: '-c TimeZone=UTC' });
await database.connect();

/** The rows the last push of ours stored, as sealed: what the peer sends. */
let sealedRows = null;

async function oursRound(origin) {
  const first = await launchBrowser();
  const second = await launchBrowser();
  try {
    const { page: a } = await openPage(first.context);
    const { page: b } = await openPage(second.context);
    for (const page of [a, b]) {
      await page.goto(origin);
      await page.waitForSelector('[data-screen="onboarding"][data-step="choose"]', { timeout: 60_000 });
    }
    const phrase = await createAccount(a);
    await signInWith(b, phrase);
    await b.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
    for (const page of [a, b]) await page.evaluate(() => window.__zqTest.holdAppSyncPasses(true));
    await a.evaluate(
      async ({ count, noteBytes }) => {
        const filler = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit. '.repeat(Math.ceil(noteBytes / 57)).slice(0, noteBytes);
        const at = Date.now();
        for (let start = 0; start < count; start += 1000) {
          const rows = [];
          for (let index = start; index < Math.min(count, start + 1000); index += 1) {
            const time = new Date(at + index).toISOString();
            rows.push({
              id: crypto.randomUUID(), title: `Note number ${index}`, body: `${index} ${filler}`, tags: ['bench'], createdAt: time, updatedAt: time,
              editedAt: time, dirty: 1, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
            });
          }
          await window.__zqTest.db.notes.bulkPut(rows);
        }
      },
      { count: NOTES, noteBytes: NOTE_BYTES },
    );
    const push = await a.evaluate(() => window.__zqTest.timedSyncPass());
    if (!push.ran || push.pushed !== NOTES) throw new Error(`the push pass sent ${push.pushed} of ${NOTES} notes`);
    const pull = await b.evaluate(() => window.__zqTest.timedSyncPass());
    if (!pull.ran || pull.pulled !== NOTES) throw new Error(`the pull pass stored ${pull.pulled} of ${NOTES} notes`);
    // The floor the stored format sets: IndexedDB reading and writing back the same sealed rows,
    // done after the passes on each device, the least any pass that marks its rows must spend.
    const idbPush = await a.evaluate(rawStoreRound);
    const idbPull = await b.evaluate(rawStoreRound);
    const pubkey = await a.evaluate(() => window.__zqTest.accountId());
    const stored = await database.query('select ciphertext, nonce, created_at, updated_at from public.notes where user_pubkey = $1', [pubkey]);
    sealedRows = stored.rows;
    return { push: push.ms, pull: pull.ms, idbPush, idbPull };
  } finally {
    await first.close();
    await second.close();
  }
}

/** In the page: every note row read and written back as stored, in one transaction each, bare. */
async function rawStoreRound() {
  const idb = window.__zqTest.db.backendDB();
  const request = (make) =>
    new Promise((resolve, reject) => {
      const pending = make();
      pending.onsuccess = () => resolve(pending.result);
      pending.onerror = () => reject(pending.error);
    });
  const started = performance.now();
  const rows = await request(() => idb.transaction('notes').objectStore('notes').getAll());
  const writing = idb.transaction('notes', 'readwrite');
  const store = writing.objectStore('notes');
  for (const row of rows) store.put(row);
  await new Promise((resolve, reject) => {
    writing.oncomplete = resolve;
    writing.onerror = () => reject(writing.error);
  });
  return performance.now() - started;
}

class NoRealtime {
  constructor() {
    throw new Error('realtime is not served');
  }
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');

async function freshAccount() {
  const client = createClient(serviceUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, flowType: 'pkce' },
    realtime: { transport: NoRealtime },
  });
  const secretKey = ed25519.utils.randomSecretKey();
  const pubkey = hex(ed25519.getPublicKey(secretKey));
  const signUp = await client.auth.signUp({ email: `${pubkey}@auth.tessellarium.invalid`, password: hex(randomBytes(32)) });
  if (signUp.error) throw signUp.error;
  const challenge = new TextEncoder().encode(`link:${signUp.data.user.id}`);
  const linked = await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey, signature: hex(ed25519.sign(challenge, secretKey)) } });
  if (linked.error) throw linked.error;
  await client.auth.refreshSession();
  return { client, pubkey };
}

const checked = ({ data, error }) => {
  if (error) throw new Error(error.message);
  return data;
};

async function peerRound() {
  if (!sealedRows || sealedRows.length !== NOTES) throw new Error('the peer sends the rows of a push of ours: none yet');
  const { client, pubkey } = await freshAccount();
  const rows = sealedRows.map((row) => ({
    id: randomUUID(), user_pubkey: pubkey, ciphertext: row.ciphertext, nonce: row.nonce,
    created_at: row.created_at.toISOString(), updated_at: row.updated_at.toISOString(), client_bind: 1,
  }));
  let started = process.hrtime.bigint();
  for (let start = 0; start < rows.length; start += PROBE_CHUNK) {
    checked(await client.from('notes').select('id').eq('user_pubkey', pubkey).in('id', rows.slice(start, start + PROBE_CHUNK).map((row) => row.id)));
  }
  for (let start = 0; start < rows.length; start += INSERT_CHUNK) {
    checked(await client.from('notes').insert(rows.slice(start, start + INSERT_CHUNK)).select('id'));
  }
  const push = Number(process.hrtime.bigint() - started) / 1e6;
  started = process.hrtime.bigint();
  let cursor = null;
  let total = 0;
  for (let size = FIRST_PAGE; ; size = CATCH_UP_PAGE) {
    let query = client.from('notes').select('*').eq('user_pubkey', pubkey);
    query = cursor
      ? query.or(`changed_at.gt."${cursor.changed_at}",and(changed_at.eq."${cursor.changed_at}",id.gt.${cursor.id})`)
      : query.gt('changed_at', '1970-01-01T00:00:00Z');
    const page = checked(await query.order('changed_at', { ascending: true }).order('id', { ascending: true }).limit(size));
    total += page.length;
    if (page.length > 0) cursor = page[page.length - 1];
    if (page.length < size) break;
  }
  const pull = Number(process.hrtime.bigint() - started) / 1e6;
  if (total !== NOTES) throw new Error(`the peer read ${total} of ${NOTES} rows`);
  return { push, pull };
}

const build = await buildTestBundle();
const server = await serveDirectory(build.outDir);
try {
  console.log(`sync engine: ${NOTES} notes of about ${NOTE_BYTES} bytes, pushed by one device and pulled by another, beside supabase-js bare`);
  // The peer sends the rows of a push of ours: one round of ours first, not counted.
  await oursRound(server.origin);
  const samples = await alternate(ROUNDS, () => oursRound(server.origin), () => peerRound());
  const side = (name, key) => samples[name].map((round) => round[key]);
  reportFigure({ figure: `sync pass pushing ${NOTES} notes vs supabase-js bare inserts`, unit: 'ms', ours: side('ours', 'push'), peer: side('peer', 'push'), goal: GOAL });
  reportFigure({ figure: `sync pass pulling ${NOTES} notes vs supabase-js bare selects`, unit: 'ms', ours: side('ours', 'pull'), peer: side('peer', 'pull'), goal: GOAL });
  // The same passes beside the bare requests plus the bare IndexedDB rounds of that round's rows.
  const floor = (key, store) => samples.peer.map((round, index) => round[key] + samples.ours[index][store]);
  reportFigure({ figure: `sync pass pushing ${NOTES} notes vs bare inserts plus bare IndexedDB (floor)`, unit: 'ms', ours: side('ours', 'push'), peer: floor('push', 'idbPush'), goal: null });
  reportFigure({ figure: `sync pass pulling ${NOTES} notes vs bare selects plus bare IndexedDB (floor)`, unit: 'ms', ours: side('ours', 'pull'), peer: floor('pull', 'idbPull'), goal: null });
  reportFigure({ figure: `bare IndexedDB round of ${NOTES} sealed note rows vs supabase-js bare inserts`, unit: 'ms', ours: side('ours', 'idbPush'), peer: side('peer', 'push'), goal: null });
} finally {
  await server.close();
  await build.remove();
  await database.end();
}
