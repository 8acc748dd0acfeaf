// A loopback S3 for the own-storage tests: s3rver behind a front of our own that speaks TLS,
// checks every SigV4 signature for real (s3rver accepts any), makes conditional writes atomic
// (s3rver ignores If-None-Match and If-Match on PUT) and answers delimited version-2 listings
// itself (s3rver leaves out the common prefix of a folder that holds only deeper objects and
// does not count common prefixes against max-keys, so it never pages them). Suffix byte ranges
// are made explicit here (s3rver reads "bytes=-N" as the first N+1 bytes), and uploads in parts
// are kept here as S3 keeps them (s3rver takes any part list and any upload id): an unknown upload is 404
// "NoSuchUpload", a part list naming a part not uploaded or with another ETag is 400
// "InvalidPart", an abort answers 204. GET /_front/counts (unsigned) answers the parts uploaded so
// far, in all and by key, for the tests that check what a resumed upload sends again.
// Usage: node --openssl-legacy-provider s3-front.mjs <cert.pem> <key.pem> <data dir> <key id> <secret> <bucket>
// Prints "ready <port>" once both servers listen.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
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

function xmlText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Every key of the bucket under the prefix, read from s3rver's folder (its own listing reads the
// metadata of every object and takes seconds for a few thousand).
function everyKey(bucketName, prefix) {
  const suffix = '._S3rver_object';
  const root = path.join(directory, bucketName);
  const keys = [];
  const walk = (folder, relative) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const name = relative + entry.name;
      if (entry.isDirectory()) walk(path.join(folder, entry.name), `${name}/`);
      else if (name.endsWith(suffix) && name.startsWith(prefix)) keys.push(name.slice(0, -suffix.length));
    }
  };
  walk(root, '');
  return keys;
}

function objectEntry(bucketName, key) {
  const object = path.join(directory, bucketName, `${key}._S3rver_object`);
  const stat = fs.statSync(object);
  const md5 = fs.existsSync(`${object}.md5`) ? fs.readFileSync(`${object}.md5`, 'utf8')
    : crypto.createHash('md5').update(fs.readFileSync(object)).digest('hex');
  return { lastModified: stat.mtime.toISOString(), etag: JSON.stringify(md5), size: stat.size };
}

// A delimited version-2 listing as S3 gives it: keys and common prefixes in one order, at most
// max-keys of both together, and an opaque token naming the last entry of the page.
function delimitedListing(bucketName, query) {
  if (!fs.existsSync(path.join(directory, bucketName))) {
    const missing = '<?xml version="1.0" encoding="UTF-8"?><Error><Code>NoSuchBucket</Code><Message>NoSuchBucket</Message></Error>';
    return { status: 404, headers: { 'content-type': 'application/xml' }, body: Buffer.from(missing) };
  }
  const prefix = query.get('prefix') ?? '';
  const delimiter = query.get('delimiter');
  const maxKeys = Math.min(1000, Number(query.get('max-keys') ?? 1000));
  const entries = new Map();
  for (const key of everyKey(bucketName, prefix)) {
    const cut = key.indexOf(delimiter, prefix.length);
    if (cut === -1) entries.set(key, true);
    else entries.set(key.slice(0, cut + delimiter.length), false);
  }
  let names = [...entries.keys()].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const token = query.get('continuation-token');
  if (token !== null) {
    const after = Buffer.from(token, 'base64').toString('utf8');
    names = names.filter((name) => Buffer.compare(Buffer.from(name), Buffer.from(after)) > 0);
  }
  const page = names.slice(0, maxKeys);
  const truncated = names.length > page.length;
  let body = '<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">';
  body += `<Name>${xmlText(bucketName)}</Name><Prefix>${xmlText(prefix)}</Prefix><Delimiter>${xmlText(delimiter)}</Delimiter>`;
  body += `<MaxKeys>${maxKeys}</MaxKeys><KeyCount>${page.length}</KeyCount><IsTruncated>${truncated}</IsTruncated>`;
  if (token !== null) body += `<ContinuationToken>${xmlText(token)}</ContinuationToken>`;
  if (truncated) body += `<NextContinuationToken>${Buffer.from(page[page.length - 1]).toString('base64')}</NextContinuationToken>`;
  for (const name of page) {
    if (entries.get(name)) {
      const object = objectEntry(bucketName, name);
      body += `<Contents><Key>${xmlText(name)}</Key><LastModified>${object.lastModified}</LastModified><ETag>${xmlText(object.etag)}</ETag><Size>${object.size}</Size><StorageClass>STANDARD</StorageClass></Contents>`;
    }
  }
  for (const name of page) {
    if (!entries.get(name)) body += `<CommonPrefixes><Prefix>${xmlText(name)}</Prefix></CommonPrefixes>`;
  }
  body += '</ListBucketResult>';
  return { status: 200, headers: { 'content-type': 'application/xml' }, body: Buffer.from(body) };
}

const uploads = new Map();
const partCounts = { uploadParts: 0, byKey: {} };

function xmlAnswer(status, body, headers = {}) {
  return { status, headers: { 'content-type': 'application/xml', ...headers }, body: Buffer.from(`<?xml version="1.0" encoding="UTF-8"?>\n${body}`) };
}
const noSuchUpload = () => xmlAnswer(404, '<Error><Code>NoSuchUpload</Code><Message>NoSuchUpload</Message></Error>');
const decodeXml = (text) => text.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

// One multipart request, or null when the request is none.
async function multipart(request, url, body) {
  const objectPath = url.pathname;
  const uploadId = url.searchParams.get('uploadId');
  if (request.method === 'POST' && url.searchParams.has('uploads')) {
    const id = crypto.randomBytes(16).toString('hex');
    uploads.set(id, { path: objectPath, parts: new Map() });
    const [, bucketName, ...key] = objectPath.split('/');
    return xmlAnswer(200, `<InitiateMultipartUploadResult><Bucket>${xmlText(bucketName)}</Bucket><Key>${xmlText(decodeURIComponent(key.join('/')))}</Key><UploadId>${id}</UploadId></InitiateMultipartUploadResult>`);
  }
  if (uploadId === null) return null;
  const upload = uploads.get(uploadId);
  if (!upload || upload.path !== objectPath) return noSuchUpload();
  if (request.method === 'PUT') {
    const number = Number(url.searchParams.get('partNumber'));
    if (!Number.isInteger(number) || number < 1 || number > 10000) return xmlAnswer(400, '<Error><Code>InvalidArgument</Code></Error>');
    const etag = JSON.stringify(crypto.createHash('md5').update(body).digest('hex'));
    upload.parts.set(number, { etag, body });
    partCounts.uploadParts += 1;
    partCounts.byKey[objectPath] = (partCounts.byKey[objectPath] ?? 0) + 1;
    return { status: 200, headers: { etag }, body: Buffer.alloc(0) };
  }
  if (request.method === 'DELETE') {
    uploads.delete(uploadId);
    return { status: 204, headers: {}, body: Buffer.alloc(0) };
  }
  if (request.method === 'POST') {
    const listed = [...body.toString('utf8').matchAll(/<Part>\s*<PartNumber>(\d+)<\/PartNumber>\s*<ETag>([^<]*)<\/ETag>\s*<\/Part>/g)]
      .map((match) => ({ number: Number(match[1]), etag: decodeXml(match[2]) }));
    if (listed.length === 0) return xmlAnswer(400, '<Error><Code>MalformedXML</Code></Error>');
    for (let index = 0; index < listed.length; index += 1) {
      const part = upload.parts.get(listed[index].number);
      if (!part || part.etag !== listed[index].etag) return xmlAnswer(400, '<Error><Code>InvalidPart</Code><Message>InvalidPart</Message></Error>');
      if (index > 0 && listed[index].number <= listed[index - 1].number) return xmlAnswer(400, '<Error><Code>InvalidPartOrder</Code></Error>');
    }
    const whole = Buffer.concat(listed.map((entry) => upload.parts.get(entry.number).body));
    const stored = await backend('PUT', objectPath, { host: `127.0.0.1:${backPort}`, 'content-length': whole.length }, whole);
    if (stored.status !== 200) return stored;
    uploads.delete(uploadId);
    const digest = crypto.createHash('md5').update(Buffer.concat(listed.map((entry) => Buffer.from(JSON.parse(entry.etag), 'hex')))).digest('hex');
    return xmlAnswer(200, `<CompleteMultipartUploadResult><Key>${xmlText(objectPath)}</Key><ETag>&quot;${digest}-${listed.length}&quot;</ETag></CompleteMultipartUploadResult>`);
  }
  return null;
}

// A suffix range "bytes=-N" as the explicit range s3rver reads right, from the object's size.
async function explicitRange(range, objectPath, headers) {
  const suffix = /^bytes=-(\d+)$/.exec(range.trim());
  if (!suffix) return range;
  const head = await backend('HEAD', objectPath, headers, undefined);
  const size = Number(head.headers['content-length']);
  if (head.status !== 200 || !Number.isFinite(size) || size === 0) return range;
  return `bytes=${Math.max(0, size - Number(suffix[1]))}-${size - 1}`;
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
      if (request.method === 'GET' && request.url === '/_front/counts') {
        response.writeHead(200, { 'content-type': 'application/json' });
        return response.end(JSON.stringify(partCounts));
      }
      if (!(await signatureMatches(request, body))) return errorAnswer(response, 403, 'SignatureDoesNotMatch');
      const url = new URL(request.url, 'https://front');
      const headers = { ...request.headers, host: `127.0.0.1:${backPort}` };
      // s3rver knows only its own access key; the signature itself was checked above.
      headers.authorization = headers.authorization.replace(`Credential=${keyId}/`, 'Credential=S3RVER/');
      const exchange = async () => {
        const multipartAnswer = await multipart(request, url, body);
        if (multipartAnswer) return multipartAnswer;
        if (request.method === 'PUT' && !url.searchParams.has('uploadId')) {
          const noneMatch = request.headers['if-none-match'];
          const ifMatch = request.headers['if-match'];
          if (noneMatch || ifMatch) {
            const current = await backend('HEAD', url.pathname, { host: headers.host }, undefined);
            if (noneMatch === '*' && current.status === 200) return { status: 412, headers: {}, body: Buffer.from('<Error><Code>PreconditionFailed</Code></Error>') };
            if (ifMatch && (current.status !== 200 || current.headers.etag !== ifMatch)) return { status: 412, headers: {}, body: Buffer.from('<Error><Code>PreconditionFailed</Code></Error>') };
          }
        }
        const listed = /^\/([^/]+)\/?$/.exec(url.pathname);
        if (request.method === 'GET' && listed && url.searchParams.get('list-type') === '2' && url.searchParams.get('delimiter')) {
          return delimitedListing(listed[1], url.searchParams);
        }
        if (request.method === 'GET' && request.headers.range !== undefined) {
          headers.range = await explicitRange(request.headers.range, url.pathname, { host: headers.host });
        }
        return backend(request.method, request.url, headers, body);
      };
      // Deletes go one at a time: s3rver removes emptied folders after a delete, and two at once
      // in one folder make one of them fail, which S3 never does.
      const lock = request.method === 'PUT' ? url.pathname : request.method === 'DELETE' ? 'deletes' : null;
      const answer = lock !== null ? await withKeyLock(lock, exchange) : await exchange();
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
