import { createHmac, timingSafeEqual } from 'node:crypto';

// HS256 tokens: the access tokens of sessions and the public API key are both signed with the
// secret the service was started with.

export type Claims = Record<string, unknown> & { exp?: number; iat?: number };

const header = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

export function signToken(claims: Claims, secret: string): string {
  const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
  const signature = createHmac('sha256', secret).update(`${header}.${payload}`).digest('base64url');
  return `${header}.${payload}.${signature}`;
}

export class TokenError extends Error {}

export function verifyToken(token: string, secret: string, nowSeconds = Math.floor(Date.now() / 1000)): Claims {
  const parts = token.split('.');
  if (parts.length !== 3) throw new TokenError('invalid JWT: not three parts');
  const [head, payload, signature] = parts;
  let parsedHeader: unknown;
  try {
    parsedHeader = JSON.parse(Buffer.from(head, 'base64url').toString('utf8'));
  } catch {
    throw new TokenError('invalid JWT: unreadable header');
  }
  if (typeof parsedHeader !== 'object' || parsedHeader === null || (parsedHeader as { alg?: unknown }).alg !== 'HS256') {
    throw new TokenError('invalid JWT: unsupported algorithm');
  }
  const expected = createHmac('sha256', secret).update(`${head}.${payload}`).digest();
  const given = Buffer.from(signature, 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new TokenError('invalid JWT: signature mismatch');
  }
  let claims: Claims;
  try {
    claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')) as Claims;
  } catch {
    throw new TokenError('invalid JWT: unreadable claims');
  }
  if (typeof claims !== 'object' || claims === null) throw new TokenError('invalid JWT: claims are not an object');
  if (typeof claims.exp === 'number' && claims.exp <= nowSeconds) throw new TokenError('JWT expired');
  return claims;
}
