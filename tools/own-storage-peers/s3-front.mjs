// A loopback S3 for the own-storage tests: s3rver behind a front of our own that speaks TLS,
// checks every SigV4 signature for real (s3rver accepts any) and makes conditional writes
// atomic (s3rver ignores If-None-Match and If-Match on PUT).
// Usage: node --openssl-legacy-provider s3-front.mjs <cert.pem> <key.pem> <data dir> <key id> <secret> <bucket>
// Prints "ready <port>" once both servers listen.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import S3rver from 's3rver';
import { SignatureV4 } from '@aws-sdk/signature-v4';

const [certFile, keyFile, directory, keyId, secret, bucket] = process.argv.slice(2);

class Sha256 {
  constructor(key) { this.hash = key ? crypto.createHmac('sha256', key) : crypto.createHash('sha256'); }
  update(data) { this.hash.update(data); }
  async digest() { return new Uint8Array(this.hash.digest()); }
}

const s3 = new S3rver({ address: '127.0.0.1', port: 0, silent: true, directory,
  configureBuckets: [{ name: bucket }] });
const { port: backPort } = await s3.run();

function errorAnswer(response, status, code) {
  const body = `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>${code}</Message></Error>`;
  response.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  response.end(body);
}

async function signatureMatches(request, body) {
  const authorization = request.headers.authorization ?? '';
  const match = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$/.exec(authorization);
  if (!match || match[1] !== keyId) return false;
  const [, , , region, signedList, signature] = match;
  const payloadHash = crypto.createHash('sha256').update(body).digest('hex');
  if (request.headers['x-amz-content-sha256'] !== payloadHash) {
    if (process.env.S3_FRONT_DEBUG) console.error('payload hash', request.method, request.url, body.length, request.headers);
    return false;
  }
  const amzDate = request.headers['x-amz-date'] ?? '';
  const date = new Date(`${amzDate.slice(0, 4)}-${amzDate.slice(4, 6)}-${amzDate.slice(6, 8)}T${amzDate.slice(9, 11)}:${amzDate.slice(11, 13)}:${amzDate.slice(13, 15)}Z`);
  const url = new URL(request.url, `https://${request.headers.host}`);
  const headers = {};
  for (const name of signedList.split(';')) headers[name] = request.headers[name] ?? '';
  const query = {};
  for (const [name, value] of url.searchParams) query[name] = value;
  const signer = new SignatureV4({ service: 's3', region, sha256: Sha256, uriEscapePath: false,
    applyChecksum: true, credentials: { accessKeyId: keyId, secretAccessKey: secret } });
  const signed = await signer.sign({ method: request.method, protocol: 'https:', hostname: url.hostname,
    port: url.port ? Number(url.port) : undefined, path: url.pathname, query, headers, body },
    { signingDate: date });
  const expected = /Signature=([0-9a-f]{64})/.exec(signed.headers.authorization)[1];
  if (process.env.S3_FRONT_DEBUG && expected !== signature) console.error(request.method, request.url, JSON.stringify(headers), signed.headers.authorization, authorization);
  return crypto.timingSafeEqual(Buffer.from(expected), Buffer.from(signature));
}

function backend(method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const forward = http.request({ host: '127.0.0.1', port: backPort, method, path, headers }, (answer) => {
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => resolve({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks) }));
    });
    forward.on('error', reject);
    forward.end(body);
  });
}

// Writes to one key wait for each other, so a condition and its write happen as one step.
const keyLocks = new Map();
async function withKeyLock(key, work) {
  const before = keyLocks.get(key) ?? Promise.resolve();
  let release;
  const mine = new Promise((resolve) => { release = resolve; });
  keyLocks.set(key, before.then(() => mine));
  await before;
  try { return await work(); } finally { release(); }
}

const front = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) }, (request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', async () => {
    const body = Buffer.concat(chunks);
    try {
      if (!(await signatureMatches(request, body))) return errorAnswer(response, 403, 'SignatureDoesNotMatch');
      const url = new URL(request.url, 'https://front');
      const headers = { ...request.headers, host: `127.0.0.1:${backPort}` };
      // s3rver knows only its own access key; the signature itself was checked above.
      headers.authorization = headers.authorization.replace(`Credential=${keyId}/`, 'Credential=S3RVER/');
      const exchange = async () => {
        if (request.method === 'PUT' && !url.searchParams.has('uploadId')) {
          const noneMatch = request.headers['if-none-match'];
          const ifMatch = request.headers['if-match'];
          if (noneMatch || ifMatch) {
            const current = await backend('HEAD', url.pathname, { host: headers.host }, undefined);
            if (noneMatch === '*' && current.status === 200) return { status: 412, headers: {}, body: Buffer.from('<Error><Code>PreconditionFailed</Code></Error>') };
            if (ifMatch && (current.status !== 200 || current.headers.etag !== ifMatch)) return { status: 412, headers: {}, body: Buffer.from('<Error><Code>PreconditionFailed</Code></Error>') };
          }
        }
        return backend(request.method, request.url, headers, body);
      };
      const answer = request.method === 'PUT' ? await withKeyLock(url.pathname, exchange) : await exchange();
      const outHeaders = { ...answer.headers };
      delete outHeaders['transfer-encoding'];
      delete outHeaders.connection;
      outHeaders['content-length'] = request.method === 'HEAD' ? answer.headers['content-length'] ?? 0 : answer.body.length;
      response.writeHead(answer.status, outHeaders);
      response.end(request.method === 'HEAD' ? undefined : answer.body);
    } catch (error) {
      errorAnswer(response, 500, 'InternalError');
    }
  });
});
front.listen(0, '127.0.0.1', () => console.log(`ready ${front.address().port}`));
process.on('SIGTERM', async () => { front.close(); await s3.close(); process.exit(0); });
