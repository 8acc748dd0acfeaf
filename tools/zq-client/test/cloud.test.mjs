// Cloud mode of the client against a scripted sync service: the login keeps its credential private,
// and save sends a sealed note when no app answers on this computer.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { main } from '../src/cli.mjs';
import { login, readCode, titleOf } from '../src/cloud.mjs';

const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
function encode(version, secret, inbox) {
  const body = Buffer.concat([Buffer.from([version]), secret, inbox]);
  const bytes = Buffer.concat([body, createHash('sha256').update(Buffer.from([0x70])).update(body).digest().subarray(0, 4)]);
  let bits = [...bytes].map((byte) => byte.toString(2).padStart(8, '0')).join('');
  bits = bits.padEnd(Math.ceil(bits.length / 5) * 5, '0');
  const text = bits.match(/.{5}/g).map((chunk) => ALPHABET[parseInt(chunk, 2)]).join('');
  return `zqx${version}-${text.match(/.{1,4}/g).join(' ')}`;
}

async function scriptedService(answer) {
  const seen = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      const parsed = JSON.parse(body);
      seen.push(parsed);
      const [status, reply] = answer(parsed);
      response.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(reply));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, key: 'public-key', seen, close: () => new Promise((resolve) => server.close(resolve)) };
}

const secret = Buffer.alloc(16, 9);
const inbox = Buffer.alloc(32, 4);
const account = 'a'.repeat(64);
const credential = `0f1e2d3c-4b5a-4968-8776-655443322110.${'C'.repeat(43)}`;

test('codes: a pasted code reads back; a changed character, a browser-only length or a signed code do not', () => {
  const code = encode(1, secret, inbox);
  assert.deepEqual(readCode(code.toLowerCase()), { secret, inboxPublicKey: inbox });
  const changed = code.slice(0, 6) + (code[6] === '0' ? '1' : '0') + code.slice(7);
  assert.equal(readCode(changed), null);
  assert.equal(readCode(code.replace('zqx1-', 'zqx2-')), null);
  assert.equal(readCode('hello'), null);
  assert.equal(titleOf('\n## Nightly report\n\nbody'), 'Nightly report');
});

test('login keeps the credential in a file only this user reads, and prints neither it nor the code', async () => {
  const service = await scriptedService((body) =>
    body.secret === secret.toString('base64') ? [200, { client: 'cli', credential, account, tokenId: 'x' }] : [404, { code: 'code_invalid', message: 'the code is unknown, used or expired' }],
  );
  const home = await mkdtemp(join(tmpdir(), 'zq-cloud-'));
  try {
    const path = join(home, 'tessellarium', 'cloud.json');
    await assert.rejects(login(encode(1, Buffer.alloc(16, 1), inbox), { service, path, label: 'ci' }), { code: 'code_invalid' });
    await assert.rejects(stat(path), { code: 'ENOENT' }, 'a refused code writes nothing');
    await login(encode(1, secret, inbox), { service, path, label: 'ci' });
    assert.equal((await stat(path)).mode & 0o777, 0o600);
    assert.equal((await stat(join(home, 'tessellarium'))).mode & 0o777, 0o700);
    const kept = JSON.parse(await readFile(path, 'utf8'));
    assert.deepEqual(kept, { v: 1, url: service.url, key: 'public-key', account, credential, inboxPublicKey: inbox.toString('base64') });
    assert.ok(!JSON.stringify(kept).includes(secret.toString('base64')), 'the code secret is not kept');
  } finally {
    await service.close();
    await rm(home, { recursive: true, force: true });
  }
});

test('save sends a sealed note to the account when no app answers, and says so without the note or credential', async () => {
  const service = await scriptedService((body) =>
    body.action === 'redeem' ? [200, { client: 'cli', credential, account }] : [200, { id: body.id, createdAt: 'now' }],
  );
  const home = await mkdtemp(join(tmpdir(), 'zq-cloud-'));
  const env = { ...process.env };
  process.env.XDG_CONFIG_HOME = home;
  process.env.XDG_DATA_HOME = home;
  try {
    await login(encode(1, secret, inbox), { service, label: 'ci' });
    const output = { text: '', write(chunk) { this.text += chunk; } };
    const errors = { text: '', write(chunk) { this.text += chunk; } };
    const stdin = (async function* () { yield Buffer.from('# Secret plan\n\nSell at dawn.'); })();
    const status = await main(['save', '--tag', 'plan'], { stdin, stdout: output, stderr: errors });
    assert.equal(status, 0, errors.text);
    assert.match(output.text, /Agent folder/);
    const sent = service.seen.at(-1);
    assert.deepEqual([sent.action, sent.kind, sent.credential], ['inbox', 'note', credential]);
    const payload = Buffer.from(sent.payload, 'base64');
    assert.equal(payload[0], 1);
    assert.equal((payload.length - 73) % 4096, 0, 'version, key, nonce and tag around the padded item');
    assert.ok(!payload.toString('latin1').includes('Sell at dawn'), 'the note travels sealed');
    assert.ok(!output.text.includes(credential) && !errors.text.includes(credential));
  } finally {
    process.env = env;
    await service.close();
    await rm(home, { recursive: true, force: true });
  }
});
