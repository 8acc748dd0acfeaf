import { randomBytes } from 'node:crypto';
import { signToken } from './jwt.js';

export interface Config {
  host: string;
  port: number;
  databaseUrl: string;
  jwtSecret: string;
  anonKey: string;
  authEmailDomain: string;
  accessTokenSeconds: number;
  // Key for the service's own stamps (link and device registration).
  stampSecret: Buffer;
  // Seals phrases kept for custodial accounts; drawn per start like the cluster itself.
  custodyKey: Buffer;
  // The relying party that sign-in passkeys are made for, and the page origins allowed to use them.
  passkeyRpId: string;
  passkeyOrigins: string[];
  // The test switch of /faults/v1; scripts/sync-service turns it on, a service started by hand has none.
  faults: boolean;
}

const loopback = new Set(['127.0.0.1', '::1', 'localhost']);

export function readConfig(environment: NodeJS.ProcessEnv): Config {
  const host = environment.SYNC_SERVICE_HOST ?? '127.0.0.1';
  if (!loopback.has(host)) throw new Error(`SYNC_SERVICE_HOST must be a loopback address, not ${host}`);
  const port = Number(environment.SYNC_SERVICE_PORT ?? '0');
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error('SYNC_SERVICE_PORT must be a port number');
  const databaseUrl = environment.SYNC_SERVICE_DATABASE_URL;
  if (!databaseUrl) throw new Error('SYNC_SERVICE_DATABASE_URL is required');
  const jwtSecret = environment.SYNC_SERVICE_JWT_SECRET;
  if (!jwtSecret || jwtSecret.length < 32) throw new Error('SYNC_SERVICE_JWT_SECRET of at least 32 characters is required');
  const accessTokenSeconds = Number(environment.SYNC_SERVICE_ACCESS_TOKEN_SECONDS ?? '3600');
  if (!Number.isInteger(accessTokenSeconds) || accessTokenSeconds < 1) throw new Error('SYNC_SERVICE_ACCESS_TOKEN_SECONDS must be a positive whole number');
  const authEmailDomain = environment.SYNC_SERVICE_AUTH_EMAIL_DOMAIN ?? 'auth.tessellarium.invalid';
  const anonKey = signToken({ iss: 'tessellarium-sync-service', role: 'anon', iat: Math.floor(Date.now() / 1000) }, jwtSecret);
  const passkeyRpId = environment.SYNC_SERVICE_PASSKEY_RP_ID ?? 'localhost';
  const passkeyOrigins = (environment.SYNC_SERVICE_PASSKEY_ORIGINS ?? 'http://localhost:5173').split(',').map((origin) => origin.trim()).filter(Boolean);
  for (const origin of passkeyOrigins) {
    if (new URL(origin).origin !== origin) throw new Error(`SYNC_SERVICE_PASSKEY_ORIGINS holds ${origin}, which is not a bare origin`);
  }
  return {
    host, port, databaseUrl, jwtSecret, anonKey, authEmailDomain, accessTokenSeconds, stampSecret: randomBytes(32), custodyKey: randomBytes(32),
    passkeyRpId, passkeyOrigins, faults: environment.SYNC_SERVICE_FAULTS === '1',
  };
}
