// A software authenticator for tests: it makes real ES256 or RS256 credentials and signs with them
// the way a platform authenticator does, so the service's checks run on genuine data. Each output
// can be bent (origin, relying party, flags, counter) to show that the service refuses it.

import { createHash, generateKeyPairSync, type KeyObject, randomBytes, sign } from 'node:crypto';

type CborInput = number | Uint8Array | string | boolean | null | CborInput[] | Map<number | string, CborInput>;

function head(major: number, length: number): Buffer {
  if (length < 24) return Buffer.from([(major << 5) | length]);
  if (length < 256) return Buffer.from([(major << 5) | 24, length]);
  if (length < 65536) return Buffer.from([(major << 5) | 25, length >> 8, length & 255]);
  const out = Buffer.alloc(5);
  out[0] = (major << 5) | 26;
  out.writeUInt32BE(length, 1);
  return out;
}

export function encodeCbor(value: CborInput): Buffer {
  if (typeof value === 'number') return value >= 0 ? head(0, value) : head(1, -1 - value);
  if (typeof value === 'string') {
    const bytes = Buffer.from(value, 'utf8');
    return Buffer.concat([head(3, bytes.length), bytes]);
  }
  if (value instanceof Uint8Array) return Buffer.concat([head(2, value.length), value]);
  if (value === false) return Buffer.from([0xf4]);
  if (value === true) return Buffer.from([0xf5]);
  if (value === null) return Buffer.from([0xf6]);
  if (Array.isArray(value)) return Buffer.concat([head(4, value.length), ...value.map(encodeCbor)]);
  return Buffer.concat([head(5, value.size), ...[...value].flatMap(([key, item]) => [encodeCbor(key), encodeCbor(item)])]);
}

const sha256 = (bytes: Uint8Array | string) => createHash('sha256').update(bytes).digest();

export interface Bend {
  origin?: string;
  rpId?: string;
  type?: string;
  challenge?: Buffer;
  flags?: number;
  signCount?: number;
  // The registration's attestation format: "none" (default) or "packed" signed by the new key.
  format?: 'none' | 'packed';
  badSignature?: boolean;
}

export interface Credential {
  id: Buffer;
  algorithm: 'ES256' | 'RS256';
  privateKey: KeyObject;
  userHandle: Buffer;
  signCount: number;
}

export const testOrigin = 'http://localhost:5173';
export const testRpId = 'localhost';
const present = 0x01;
const verified = 0x04;
const attested = 0x40;

function coseKey(credential: Credential, publicKey: KeyObject): Map<number, CborInput> {
  const jwk = publicKey.export({ format: 'jwk' });
  if (credential.algorithm === 'ES256') {
    return new Map<number, CborInput>([[1, 2], [3, -7], [-1, 1], [-2, Buffer.from(jwk.x!, 'base64url')], [-3, Buffer.from(jwk.y!, 'base64url')]]);
  }
  return new Map<number, CborInput>([[1, 3], [3, -257], [-1, Buffer.from(jwk.n!, 'base64url')], [-2, Buffer.from(jwk.e!, 'base64url')]]);
}

function signWith(credential: Credential, data: Buffer): Buffer {
  return credential.algorithm === 'ES256'
    ? sign('sha256', data, { key: credential.privateKey, dsaEncoding: 'der' })
    : sign('sha256', data, credential.privateKey);
}

function clientData(type: string, challenge: Buffer, bend: Bend): Buffer {
  return Buffer.from(JSON.stringify({
    type: bend.type ?? type,
    challenge: (bend.challenge ?? challenge).toString('base64url'),
    origin: bend.origin ?? testOrigin,
    crossOrigin: false,
  }));
}

function authenticatorData(rpId: string, flags: number, signCount: number, attestedData?: Buffer): Buffer {
  const counter = Buffer.alloc(4);
  counter.writeUInt32BE(signCount);
  return Buffer.concat([sha256(rpId), Buffer.from([flags]), counter, attestedData ?? Buffer.alloc(0)]);
}

/** Makes a credential for the challenge; answers it with the registration response to send. */
export function createCredential(challenge: Buffer, algorithm: 'ES256' | 'RS256' = 'ES256', bend: Bend = {}) {
  const pair = algorithm === 'ES256' ? generateKeyPairSync('ec', { namedCurve: 'P-256' }) : generateKeyPairSync('rsa', { modulusLength: 2048 });
  const credential: Credential = { id: randomBytes(32), algorithm, privateKey: pair.privateKey, userHandle: randomBytes(32), signCount: 0 };
  const idLength = Buffer.alloc(2);
  idLength.writeUInt16BE(credential.id.length);
  const attestedData = Buffer.concat([Buffer.alloc(16), idLength, credential.id, encodeCbor(coseKey(credential, pair.publicKey))]);
  const authData = authenticatorData(bend.rpId ?? testRpId, bend.flags ?? present | verified | attested, bend.signCount ?? 0, attestedData);
  const client = clientData('webauthn.create', challenge, bend);
  let statement = new Map<number | string, CborInput>();
  if (bend.format === 'packed') {
    const signature = signWith(credential, Buffer.concat([authData, sha256(client)]));
    if (bend.badSignature) signature[signature.length - 1]! ^= 1;
    statement = new Map<number | string, CborInput>([['alg', algorithm === 'ES256' ? -7 : -257], ['sig', signature]]);
  }
  const attestationObject = encodeCbor(new Map<number | string, CborInput>([['fmt', bend.format ?? 'none'], ['attStmt', statement], ['authData', authData]]));
  return {
    credential,
    response: {
      id: credential.id.toString('base64url'),
      clientDataJSON: client.toString('base64url'),
      attestationObject: attestationObject.toString('base64url'),
    },
  };
}

/** Signs in with the credential: the assertion response for the challenge. The counter moves on by one. */
export function assert(credential: Credential, challenge: Buffer, bend: Bend = {}) {
  credential.signCount += 1;
  const authData = authenticatorData(bend.rpId ?? testRpId, bend.flags ?? present | verified, bend.signCount ?? credential.signCount);
  const client = clientData('webauthn.get', challenge, bend);
  const signature = signWith(credential, Buffer.concat([authData, sha256(client)]));
  if (bend.badSignature) signature[signature.length - 1]! ^= 1;
  return {
    id: credential.id.toString('base64url'),
    clientDataJSON: client.toString('base64url'),
    authenticatorData: authData.toString('base64url'),
    signature: signature.toString('base64url'),
    userHandle: credential.userHandle.toString('base64url'),
  };
}
