// Fills a fresh bucket of the loopback S3 with many accounts, for the restore listing tests. Each
// account gets one object in a place an account's data lives: a file blob right under the
// account, or only deeper objects (settings, notes), which a delimited listing must still show as
// the account's folder. A few objects that are not accounts sit beside them. The bucket and those
// few go through the front as signed PUTs; the bulk is written straight into s3rver's folder in
// its own layout (object, its MD5, its metadata), since thousands of PUTs take half a minute.
// Usage: node s3-fill.mjs <ca.pem> <port> <key id> <secret> <s3rver folder> <bucket> <accounts>
// Prints the account ids, one a line.
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import aws4 from 'aws4';

const [caFile, port, keyId, secret, folder, bucket, howMany] = process.argv.slice(2);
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
const accounts = [];
const keys = [];
for (let index = 0; index < Number(howMany); index += 1) {
  const account = hex(32);
  accounts.push(account);
  const id = hex(16);
  keys.push([`${account}/${crypto.randomUUID()}`, `${account}/s/${hex(24)}`, `${account}/n/${id.slice(0, 2)}/${id}.${hex(24)}`][index % 3]);
}
const others = ['readme.txt', `not-an-account/${hex(4)}`, `${hex(32).toUpperCase()}/s/${hex(24)}`,
  `${hex(32).slice(1)}/${hex(4)}`];

await put(`/${bucket}/`, '');
const body = 'x';
const md5 = crypto.createHash('md5').update(body).digest('hex');
const metadata = JSON.stringify({ 'content-type': 'application/octet-stream' });
for (const key of keys) {
  const object = path.join(folder, bucket, `${key}._S3rver_object`);
  fs.mkdirSync(path.dirname(object), { recursive: true });
  fs.writeFileSync(object, body);
  fs.writeFileSync(`${object}.md5`, md5);
  fs.writeFileSync(path.join(folder, bucket, `${key}._S3rver_metadata.json`), metadata);
}
for (const key of others) await put(`/${bucket}/${key}`, body);
agent.destroy();
console.log(accounts.sort().join('\n'));
