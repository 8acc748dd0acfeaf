// A loopback https site under a name of its own (a throwaway certificate for that name), and a double
// of the host's `clip_fetch` that reaches it: the page hands its fetches to the double through an
// exposed function, and the double answers the way the host does (redirects followed, the refusals
// by address, status and type, the reply framed as the host frames it).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';

const REDIRECTS = [301, 302, 303, 307, 308];
const TYPES = {
  page: (type) => type === 'text/html' || type === 'application/xhtml+xml',
  image: (type) => type.startsWith('image/'),
  calendar: (type) => ['text/calendar', 'text/plain', 'application/ics', 'application/binary', 'application/octet-stream'].includes(type),
};

/**
 * Registers the suite's `before` and `after` for the site named `host`. `answer(path)` gives
 * [status, headers, body] (or a promise of it); a `location` header may hold PORT for the site's
 * port. Answers the paths the site was asked for, its address for a path, and the double.
 */
export function fetchSite(host, answer) {
  let folder;
  let server;
  let certificate;
  const requests = [];

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'zq-site-'));
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
      '-subj', `/CN=${host}`, '-addext', `subjectAltName=DNS:${host}`,
      '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem'),
    ], { stdio: 'ignore' });
    certificate = readFileSync(join(folder, 'cert.pem'));
    server = https.createServer({ cert: certificate, key: readFileSync(join(folder, 'key.pem')) }, async (request, response) => {
      requests.push(request.url);
      const [status, headers, body] = (await answer(request.url)) ?? [404, { 'content-type': 'text/plain' }, 'missing'];
      const port = String(server.address().port);
      response.writeHead(status, headers.location ? { ...headers, location: headers.location.replace('PORT', port) } : headers);
      response.end(body);
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
  });

  after(async () => {
    await new Promise((done) => server?.close(done));
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const get = (address) =>
    new Promise((resolve, reject) => {
      const request = https.get({ host: '127.0.0.1', port: Number(address.port), path: `${address.pathname}${address.search}`, servername: host, ca: certificate }, (response) => {
        const chunks = [];
        response.on('data', (part) => chunks.push(part));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      });
      request.on('error', reject);
    });

  /** {framed} with the reply as the host frames it, or {error} with the host's word. */
  async function clipFetch({ command, url, kind }) {
    if (command !== 'clip_fetch') return { error: 'unknown-command' };
    let address;
    try {
      address = new URL(url);
    } catch {
      return { error: 'bad-url' };
    }
    for (let hops = 0; hops <= 5; hops += 1) {
      if (address.protocol !== 'https:') return { error: kind === 'calendar' ? 'bad-url' : 'no-https' };
      if (address.hostname !== host) return { error: 'blocked-address' };
      const reply = await get(address);
      if (REDIRECTS.includes(reply.status)) {
        address = new URL(reply.headers.location, address);
        continue;
      }
      if (reply.status !== 200) return { error: `status:${reply.status}` };
      const type = String(reply.headers['content-type'] ?? '');
      if (!TYPES[kind]?.(type.split(';')[0].trim().toLowerCase())) return { error: 'wrong-type' };
      const header = Buffer.from(JSON.stringify({ contentType: type, url: address.href }));
      const length = Buffer.alloc(4);
      length.writeUInt32BE(header.length);
      return { framed: Buffer.concat([length, header, reply.body]).toString('base64') };
    }
    return { error: 'too-many-redirects' };
  }

  return {
    requests,
    clipFetch,
    port: () => server.address().port,
    address: (path) => `https://${host}:${server.address().port}${path}`,
  };
}
