// Writes a table of S3 requests with the signature that two independent SigV4 implementations
// give them: aws4 and @aws-sdk/signature-v4. Both must agree before a row is written (aws4 never
// signs "range", so ranged rows come from the SDK alone). The native signer is tested against
// this file. Usage: node sigv4-table.mjs > sigv4_table.json
import crypto from 'node:crypto';
import aws4 from 'aws4';
import { SignatureV4 } from '@aws-sdk/signature-v4';

class Sha256 {
  constructor(secret) {
    this.hash = secret ? crypto.createHmac('sha256', secret) : crypto.createHash('sha256');
  }
  update(data) { this.hash.update(data); }
  async digest() { return new Uint8Array(this.hash.digest()); }
}

export function patternBody(length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + 7) & 0xff;
  return bytes;
}

function bodyOf(spec) {
  return spec.kind === 'pattern' ? patternBody(spec.length) : Buffer.from(spec.text, 'utf8');
}

function amzDate(seconds) {
  return new Date(seconds * 1000).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

// Query values as the builder writes them: every byte but the unreserved ones escaped.
function escape(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

export async function signWithPeers(row) {
  const url = new URL(row.url);
  const body = bodyOf(row.body);
  const date = amzDate(row.time);
  const payloadHash = crypto.createHash('sha256').update(body).digest('hex');
  const headers = Object.fromEntries(row.headers);
  const results = {};

  if (!row.headers.some(([name]) => name === 'range')) {
    const signer = new aws4.RequestSigner({
      host: url.host, path: url.pathname + url.search, method: row.method, service: 's3',
      region: row.region, body: body.length ? body : undefined, doNotModifyHeaders: true,
      headers: { Host: url.host, 'X-Amz-Date': date, 'X-Amz-Content-Sha256': payloadHash, ...headers },
    }, { accessKeyId: row.keyId, secretAccessKey: row.secret });
    // With the headers left alone aws4 would take the signing time from the clock.
    signer.datetime = date;
    results.aws4 = signer.sign().headers.Authorization;
  }

  const query = {};
  for (const [name, value] of url.searchParams) query[name] = value;
  const signer = new SignatureV4({
    service: 's3', region: row.region, sha256: Sha256, uriEscapePath: false, applyChecksum: true,
    credentials: { accessKeyId: row.keyId, secretAccessKey: row.secret },
  });
  const signed = await signer.sign({
    method: row.method, protocol: 'https:', hostname: url.hostname,
    port: url.port ? Number(url.port) : undefined, path: url.pathname, query,
    headers: { host: url.host, 'x-amz-content-sha256': payloadHash, ...headers }, body,
  }, { signingDate: new Date(row.time * 1000) });
  results.sdk = signed.headers.authorization;
  return { date, payloadHash, results };
}

const account = 'ab'.repeat(32);
const uuid = '0f8fad5b-d9cb-469f-a165-70867728950e';
const nonce = '0123456789abcdef'.repeat(3);
const places = [
  { base: 'https://s3.example.com', prefix: '/notes-bucket/' },
  { base: 'https://notes-bucket.s3.eu-central-1.example.com', prefix: '/' },
  { base: 'https://10.0.0.5:9000', prefix: '/bucket/' },
  { base: 'https://[2606:4700::1111]:8443', prefix: '/bucket/' },
];
const requests = [
  { method: 'GET', name: `${account}/${uuid}`, headers: [] },
  { method: 'GET', name: `${account}/${uuid}`, query: [['versionId', 'v1+a/b=c~!*\'()']], headers: [] },
  { method: 'GET', name: `${account}/${uuid}`, headers: [['range', 'bytes=0-99']] },
  { method: 'GET', name: `${account}/${uuid}`, headers: [['range', 'bytes=-500']] },
  { method: 'HEAD', name: `${account}/n/ab/${uuid}.${nonce}`, headers: [] },
  { method: 'PUT', name: `${account}/${uuid}`, headers: [['content-type', 'application/octet-stream']], body: { kind: 'text', text: 'hello' } },
  { method: 'PUT', name: `${account}/s/${nonce}`, headers: [['content-type', 'application/octet-stream'], ['if-none-match', '*']], body: { kind: 'text', text: '' } },
  { method: 'PUT', name: `${account}/${uuid}`, headers: [['content-type', 'application/octet-stream'], ['if-match', '"9bb58f26192e4ba00f01e2e7b136bbd8"']], body: { kind: 'pattern', length: 1 << 20 } },
  { method: 'PUT', name: `${account}/${uuid}`, query: [['partNumber', '7'], ['uploadId', 'VXBsb2FkIElE+/=']], headers: [['content-type', 'application/octet-stream']], body: { kind: 'pattern', length: 5 << 20 } },
  { method: 'POST', name: `${account}/${uuid}`, query: [['uploads', '']], headers: [['content-type', 'application/octet-stream']] },
  { method: 'POST', name: `${account}/${uuid}`, query: [['uploadId', 'abc~def']], headers: [['content-type', 'application/xml']], body: { kind: 'text', text: '<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&quot;e1&quot;</ETag></Part></CompleteMultipartUpload>' } },
  { method: 'DELETE', name: `${account}/${uuid}`, query: [['uploadId', 'a b&c']], headers: [] },
  { method: 'DELETE', name: `${account}/i/${nonce}`, headers: [] },
  { method: 'GET', name: '', query: [['list-type', '2'], ['prefix', `${account}/n/ab/`], ['delimiter', '/'], ['max-keys', '1000']], headers: [] },
  { method: 'GET', name: '', query: [['list-type', '2'], ['prefix', `${account}/`], ['start-after', `${account}/${uuid}`], ['max-keys', '1']], headers: [] },
  { method: 'GET', name: '', query: [['list-type', '2'], ['prefix', `${account}/`], ['continuation-token', '1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=+!$'], ['max-keys', '1000']], headers: [] },
  { method: 'HEAD', name: '', headers: [] },
  { method: 'GET', name: `${account}/${uuid}`, headers: [['x-amz-meta-note', '  two   spaces\tand tab  ']] },
];
const credentials = [
  { region: 'us-east-1', keyId: 'AKIAIOSFODNN7EXAMPLE', secret: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY' },
  { region: 'eu-central-1', keyId: 'GK31c2f218a2e44f485b94239e', secret: 'b892c0665f0ada8a4755dae98baa3b133590e11dae3bcc1f9d769d67f16c3835' },
];
const times = [1700000000, 1735689599, 951782400];

const rows = [];
let index = 0;
for (const place of places) {
  for (const request of requests) {
    const credential = credentials[index % credentials.length];
    const time = times[index % times.length];
    index++;
    let url = place.base + place.prefix + request.name;
    if (request.query) url += '?' + request.query.map(([n, v]) => `${escape(n)}=${escape(v)}`).join('&');
    const row = { method: request.method, url, headers: request.headers,
      body: request.body ?? { kind: 'text', text: '' }, ...credential, time };
    const { date, payloadHash, results } = await signWithPeers(row);
    if (results.aws4 !== undefined && results.aws4 !== results.sdk) {
      throw new Error(`the peers disagree on ${url}:\n${results.aws4}\n${results.sdk}`);
    }
    rows.push({ ...row, amzDate: date, contentSha256: payloadHash, authorization: results.sdk,
      peers: Object.keys(results) });
  }
}
process.stdout.write(JSON.stringify(rows, null, 1) + '\n');
