import assert from 'node:assert/strict';
import { test } from 'node:test';
import { signToken, verifyToken } from './jwt.js';

const secret = 'k'.repeat(40);

test('a token verifies with its secret only, unchanged and unexpired', () => {
  const token = signToken({ sub: 'user', exp: 2_000 }, secret);
  assert.equal(verifyToken(token, secret, 1_000).sub, 'user');
  assert.throws(() => verifyToken(token, secret, 2_000), /JWT expired/);
  assert.throws(() => verifyToken(token, 'other'.repeat(10), 1_000), /signature mismatch/);
  const [head, , signature] = token.split('.');
  const forged = `${head}.${Buffer.from(JSON.stringify({ sub: 'admin', exp: 2_000 })).toString('base64url')}.${signature}`;
  assert.throws(() => verifyToken(forged, secret, 1_000), /signature mismatch/);
  const unsigned = `${Buffer.from(JSON.stringify({ alg: 'none' })).toString('base64url')}.${token.split('.')[1]}.`;
  assert.throws(() => verifyToken(unsigned, secret, 1_000), /unsupported algorithm/);
  assert.throws(() => verifyToken('not-a-token', secret), /three parts/);
});
