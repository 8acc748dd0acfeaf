// The same request as signing_bench.cpp signed by aws4 for about a second.
import { createRequire } from 'node:module';

// aws4 is installed with the signing peers.
const require = createRequire(new URL('../../tools/own-storage-peers/package.json', import.meta.url));
const aws4 = require('aws4');

const body = 'x'.repeat(1024);
const path = `/notes-bucket/${'a'.repeat(64)}/0f8fad5b-d9cb-469f-a165-70867728950e`;
const credentials = { accessKeyId: 'AKIAIOSFODNN7EXAMPLE', secretAccessKey: 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY' };
let count = 0;
let sink = 0;
const start = performance.now();
while (performance.now() - start < 1000) {
  for (let round = 0; round < 100; round++) {
    const signer = new aws4.RequestSigner({
      host: 's3.example.com', path, method: 'PUT', service: 's3', region: 'eu-west-1', body,
      headers: { 'content-type': 'application/octet-stream', 'if-none-match': '*' },
    }, credentials);
    signer.datetime = '20231114T2213' + String(20 + (round % 40)).padStart(2, '0') + 'Z';
    sink += signer.sign().headers.Authorization.length;
    count++;
  }
}
const seconds = (performance.now() - start) / 1000;
console.log(JSON.stringify({ signer: 'aws4', requestsPerSecond: Math.round(count / seconds), check: sink % 10 }));
