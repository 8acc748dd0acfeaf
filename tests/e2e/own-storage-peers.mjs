// The user's own storage on loopback for the end-to-end suites: the S3 front of
// tools/own-storage-peers (s3rver behind a SigV4-checking front with its own upload table) and a
// throw-away Apache httpd with mod_dav, both over TLS with the test CA of the native test build.
// "/dav/" keeps Apache's default ETags (weak within a second of a change); "/digest/" uses
// `FileETag Digest`. Also the page side: the own-storage modules bundled for the page of the
// program, and the native secret prompt answered as a user would.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { fixtureBundle, freePort, repositoryRoot } from './harness.mjs';

const testCertificates = path.join(repositoryRoot, 'build/test/src/clip_fetch/test-certificates');
const peers = path.join(repositoryRoot, 'tools/own-storage-peers');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(check, what) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Starts both peers with the test CA in `certificates` (the test tree's by default). */
export async function startStoragePeers({ certificates = testCertificates } = {}) {
  const work = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-own-storage-'));
  chmodSync(work, 0o755);
  const children = [];
  const random = (n) => execFileSync('head', ['-c', String(n), '/dev/urandom']).toString('base64').replace(/[/+=]/g, '');

  const s3Secret = random(24);
  let s3Out = '';
  const s3 = spawn(process.execPath, ['--openssl-legacy-provider', 's3-front.mjs', path.join(certificates, 'server.pem'),
    path.join(certificates, 'server.key'), path.join(work, 's3'), 'GKTESTKEY', s3Secret, 'notes'], { cwd: peers, stdio: ['ignore', 'pipe', 'pipe'] });
  s3.stdout.on('data', (chunk) => (s3Out += chunk));
  s3.stderr.on('data', (chunk) => (s3Out += chunk));
  children.push(s3);

  const davPassword = `pass word ${random(6)}`;
  const dav = path.join(work, 'dav');
  for (const folder of ['root/dav', 'root/digest', 'tls']) mkdirSync(path.join(dav, folder), { recursive: true });
  copyFileSync(path.join(certificates, 'server.pem'), path.join(dav, 'tls/server.pem'));
  copyFileSync(path.join(certificates, 'server.key'), path.join(dav, 'tls/server.key'));
  execFileSync('htpasswd', ['-bc', path.join(dav, 'users'), 'davuser', davPassword], { stdio: 'ignore' });
  execFileSync('chown', ['-R', 'www-data:www-data', path.join(dav, 'root')]);
  const davPort = await freePort();
  const folder = (name, etag) => `<Directory ${dav}/root/${name}>
  Dav On
  ${etag}
  AuthType Basic
  AuthName "own storage"
  AuthUserFile ${dav}/users
  Require valid-user
</Directory>`;
  writeFileSync(path.join(dav, 'httpd.conf'), `ServerRoot /usr/lib/apache2
ServerName fetch.test
PidFile ${dav}/httpd.pid
Listen 127.0.0.1:${davPort}
LoadModule mpm_event_module modules/mod_mpm_event.so
LoadModule authz_core_module modules/mod_authz_core.so
LoadModule authn_core_module modules/mod_authn_core.so
LoadModule authn_file_module modules/mod_authn_file.so
LoadModule authz_user_module modules/mod_authz_user.so
LoadModule auth_basic_module modules/mod_auth_basic.so
LoadModule dav_module modules/mod_dav.so
LoadModule dav_fs_module modules/mod_dav_fs.so
LoadModule socache_shmcb_module modules/mod_socache_shmcb.so
LoadModule ssl_module modules/mod_ssl.so
User www-data
Group www-data
ErrorLog ${dav}/error.log
LogLevel warn
DavLockDB ${dav}/root/DavLock
SSLEngine on
SSLCertificateFile ${dav}/tls/server.pem
SSLCertificateKeyFile ${dav}/tls/server.key
DocumentRoot ${dav}/root
${folder('dav', '')}
${folder('digest', 'FileETag Digest')}
`);
  const apache = spawn('apache2', ['-f', path.join(dav, 'httpd.conf'), '-DFOREGROUND'], { stdio: 'ignore' });
  children.push(apache);

  const stop = async () => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await sleep(300);
    rmSync(work, { recursive: true, force: true });
  };
  try {
    await waitFor(() => /^ready \d+/m.test(s3Out), 'the S3 front');
    await waitFor(
      () => new Promise((resolve) => {
        const socket = net.connect(davPort, '127.0.0.1');
        socket.on('connect', () => { socket.destroy(); resolve(true); });
        socket.on('error', () => resolve(false));
      }),
      'Apache',
    );
  } catch (error) {
    await stop();
    throw new Error(`${error.message}\n${s3Out}`);
  }
  const s3Port = Number(/^ready (\d+)/m.exec(s3Out)[1]);
  return {
    s3: { port: s3Port, keyId: 'GKTESTKEY', secret: s3Secret, bucket: 'notes', endpoint: `https://fetch.test:${s3Port}` },
    dav: { port: davPort, user: 'davuser', password: davPassword, address: (folderName) => `https://fetch.test:${davPort}/${folderName}/`, root: path.join(dav, 'root') },
    certificates,
    caPem: readFileSync(path.join(certificates, 'ca.pem'), 'utf8'),
    /** The S3 front's part counts: {uploadParts, byKey}. */
    async counts() {
      const { request } = await import('node:https');
      return new Promise((resolve, reject) => {
        const asked = request({ host: '127.0.0.1', port: s3Port, path: '/_front/counts', servername: 'fetch.test', ca: readFileSync(path.join(certificates, 'ca.pem')) }, (answer) => {
          let body = '';
          answer.on('data', (chunk) => (body += chunk));
          answer.on('end', () => resolve(JSON.parse(body)));
        });
        asked.on('error', reject);
        asked.end();
      });
    },
    stop,
  };
}

/**
 * Starts `command` with `request` from the page, types `secret` into the native prompt and
 * answers the command's outcome ({ok} or {error}).
 */
export async function answerPrompt(driver, display, command, request, secret) {
  await driver.evaluate(
    `window.__asked = window.__ownStorage.ownStorageNative[arguments[0]](arguments[1]).then((ok) => ({ ok }), (error) => ({ error: error.code }));`,
    command,
    request,
  );
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 20000 });
  xdotool('search', '--sync', '--name', '^(Connect|Change) your storage$', 'windowfocus', '--sync');
  xdotool('type', '--delay', '5', secret);
  xdotool('key', 'Return');
  return driver.evaluate('return await window.__asked;');
}

export async function openOwnStoragePage(driver, peers) {
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  await driver.execute(await fixtureBundle('own-storage-page.ts'));
  await driver.evaluate(
    `await window.__TESSELLARIUM_INTERNALS__.invoke('test_own_storage_reach', { anchor: arguments[0], hosts: { 'fetch.test': '127.0.0.1' } });`,
    peers.caPem,
  );
}
