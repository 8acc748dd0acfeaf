// Pulls 10,000 note rows in pages of 500 through supabase-js from the local sync service, the way
// the sync pull pages by (changed_at, id); beside it, the same pages read straight from
// PostgreSQL as the peer, in alternating rounds, to show what the HTTP and row-security layers cost.
import { randomBytes, randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import process from 'node:process';
import { alternate, reportFigure } from '../lib/figure.mjs';

const require = createRequire(new URL('../../services/sync-service/package.json', import.meta.url));
const { createClient } = await import(require.resolve('@supabase/supabase-js'));
const { ed25519 } = await import(require.resolve('@noble/curves/ed25519.js'));
const pg = (await import(require.resolve('pg'))).default;

const rowCount = 10_000;
const pageSize = 500;
const hex = (bytes) => Buffer.from(bytes).toString('hex');

class NoRealtime {
  constructor() {
    throw new Error('realtime is not served');
  }
}

const client = createClient(process.env.SYNC_SERVICE_URL, process.env.SYNC_SERVICE_ANON_KEY, {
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

// Note-sized rows: a sealed payload of about 1.5 KB in base64.
for (let start = 0; start < rowCount; start += 500) {
  const rows = Array.from({ length: Math.min(500, rowCount - start) }, () => ({
    id: randomUUID(),
    user_pubkey: pubkey,
    ciphertext: randomBytes(1100).toString('base64'),
    nonce: randomBytes(24).toString('base64'),
    created_at: new Date().toISOString(),
    updated_at: new Date().toISOString(),
  }));
  const { error } = await client.from('notes').insert(rows);
  if (error) throw new Error(error.message);
}

// One pass over every page; answers rows per second.
async function pass(name, readPage) {
  const started = process.hrtime.bigint();
  let cursor = null;
  let total = 0;
  for (;;) {
    const rows = await readPage(cursor);
    total += rows.length;
    if (rows.length > 0) cursor = rows[rows.length - 1];
    if (rows.length < pageSize) break;
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (total !== rowCount) throw new Error(`${name} read ${total} rows, expected ${rowCount}`);
  return total / seconds;
}

const database = new pg.Client({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL, options: '-c TimeZone=UTC' });
await database.connect();
try {
  const throughService = () =>
    pass('supabase-js', async (cursor) => {
      let query = client.from('notes').select('*').eq('user_pubkey', pubkey);
      if (cursor) query = query.or(`changed_at.gt.${cursor.changed_at},and(changed_at.eq.${cursor.changed_at},id.gt.${cursor.id})`);
      const { data, error } = await query.order('changed_at', { ascending: true }).order('id', { ascending: true }).limit(pageSize);
      if (error) throw new Error(error.message);
      return data;
    });
  const straight = () =>
    pass('PostgreSQL', async (cursor) => {
      const result = await database.query(
        `select coalesce(json_agg(r), '[]')::text as body from (
           select * from public.notes where user_pubkey = $1
              and ($2::timestamptz is null or changed_at > $2 or (changed_at = $2 and id > $3::uuid))
            order by changed_at, id limit $4) r`,
        [pubkey, cursor?.changed_at ?? null, cursor?.id ?? null, pageSize]);
      return JSON.parse(result.rows[0].body);
    });
  const samples = await alternate(Number(process.env.BENCH_ROUNDS ?? '5'), throughService, straight);
  reportFigure({ figure: `pull ${rowCount} rows through the service vs PostgreSQL direct`, unit: 'rows/s', ...samples });
} finally {
  await database.end();
}
