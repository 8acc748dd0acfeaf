// Fills the loopback S3 with many objects for the listing tests. The bulk is written straight into
// s3rver's folder in its own layout (object, its MD5, its metadata), since thousands of PUTs take
// half a minute; the rest goes through the front as signed PUTs.
//   accounts <bucket> <count>: a fresh bucket of that many accounts. Each gets one object in a
//     place an account's data lives: a file blob right under the account, or only deeper objects
//     (settings, notes), which a delimited listing must still show as the account's folder. A few
//     objects that are not accounts sit beside them. Prints the account ids, one a line.
//   blobs <bucket> <account> <count>: file blobs 1 to count of one account in an existing bucket,
//     named by the uuids 00000000-0000-4000-8000-000000000001 and on.
// Usage: node s3-fill.mjs <ca.pem> <port> <key id> <secret> <s3rver folder> <mode> <arguments>
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import aws4 from 'aws4';

const [caFile, port, keyId, secret, folder, mode, bucket, ...rest] = process.argv.slice(2);
const ca = fs.readFileSync(caFile);
const agent = new https.Agent({ keepAlive: true, maxSockets: 24 });

function put(path, body) {
  const options = aws4.sign({ host: `fetch.test:${port}`, path, method: 'PUT', service: 's3',
    region: 'us-east-1', body, headers: { 'content-type': 'application/octet-stream' } },
  { accessKeyId: keyId, secretAccessKey: secret });
  return new Promise((resolve, reject) => {
    const request = https.request({ ...options, host: '127.0.0.1', port: Number(port), servername: 'fetch.test',
      ca, agent }, (answer) => {
      answer.resume();
      answer.on('end', () => (answer.statusCode === 200 ? resolve() : reject(new Error(`PUT ${path}: ${answer.statusCode}`))));
    });
    request.on('error', reject);
    request.end(body);
  });
}

const hex = (bytes) => crypto.randomBytes(bytes).toString('hex');
const body = 'x';
const md5 = crypto.createHash('md5').update(body).digest('hex');
const metadata = JSON.stringify({ 'content-type': 'application/octet-stream' });
function store(key) {
  const object = path.join(folder, bucket, `${key}._S3rver_object`);
  fs.mkdirSync(path.dirname(object), { recursive: true });
  fs.writeFileSync(object, body);
  fs.writeFileSync(`${object}.md5`, md5);
  fs.writeFileSync(path.join(folder, bucket, `${key}._S3rver_metadata.json`), metadata);
}

if (mode === 'blobs') {
  const [account, howMany] = rest;
  for (let number = 1; number <= Number(howMany); number += 1) {
    store(`${account}/00000000-0000-4000-8000-${String(number).padStart(12, '0')}`);
  }
} else if (mode === 'accounts') {
  const [howMany] = rest;
  await put(`/${bucket}/`, '');
  const accounts = [];
  for (let index = 0; index < Number(howMany); index += 1) {
    const account = hex(32);
    accounts.push(account);
    const id = hex(16);
    store([`${account}/${crypto.randomUUID()}`, `${account}/s/${hex(24)}`,
      `${account}/n/${id.slice(0, 2)}/${id}.${hex(24)}`][index % 3]);
  }
  for (const key of ['readme.txt', `not-an-account/${hex(4)}`, `${hex(32).toUpperCase()}/s/${hex(24)}`,
    `${hex(32).slice(1)}/${hex(4)}`]) {
    await put(`/${bucket}/${key}`, body);
  }
  console.log(accounts.sort().join('\n'));
} else {
  throw new Error(`unknown mode ${mode}`);
}
agent.destroy();
