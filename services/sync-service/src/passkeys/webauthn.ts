// What a relying party checks of a WebAuthn credential: at creation the client data (type,
// challenge, origin), the authenticator data (relying party hash, presence and verification flags,
// the attested credential) and the attestation statement; at each use the same client data and
// flags, the signature with the stored public key, and a counter that must move forward.

import { createHash, createPublicKey, type KeyObject, timingSafeEqual, verify, X509Certificate } from 'node:crypto';
import { type CborValue, decodeCbor, decodeCborPrefix } from './cbor.js';

export interface RelyingParty {
  rpId: string;
  origins: readonly string[];
}

export class WebAuthnError extends Error {
  constructor(readonly code: string, message: string) {
    super(message);
  }
}

export const coseAlgorithms = { es256: -7, rs256: -257 } as const;
export type CoseAlgorithm = (typeof coseAlgorithms)[keyof typeof coseAlgorithms];

export interface NewCredential {
  credentialId: string;
  publicKey: Buffer;
  algorithm: CoseAlgorithm;
  signCount: number;
}

export interface StoredCredential {
  publicKey: Buffer;
  algorithm: CoseAlgorithm;
  signCount: number;
}

const flags = { userPresent: 0x01, userVerified: 0x04, attestedData: 0x40, extensions: 0x80 } as const;
const base64url = /^[A-Za-z0-9_-]*$/;

function refuse(code: string, message: string): never {
  throw new WebAuthnError(code, message);
}

export function fromBase64url(value: unknown, name: string): Buffer {
  if (typeof value !== 'string' || !base64url.test(value)) refuse('credential_malformed', `${name} must be base64url`);
  return Buffer.from(value, 'base64url');
}

function sha256(bytes: Uint8Array): Buffer {
  return createHash('sha256').update(bytes).digest();
}

function checkClientData(rp: RelyingParty, clientDataJSON: Buffer, type: string, challenge: Buffer): void {
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(clientDataJSON));
  } catch {
    refuse('credential_malformed', 'clientDataJSON is not JSON');
  }
  const data = (typeof parsed === 'object' && parsed !== null ? parsed : {}) as Record<string, unknown>;
  if (data.type !== type) refuse('client_data_invalid', `client data type must be ${type}`);
  const sent = typeof data.challenge === 'string' && base64url.test(data.challenge) ? Buffer.from(data.challenge, 'base64url') : Buffer.alloc(0);
  if (sent.length !== challenge.length || !timingSafeEqual(sent, challenge)) refuse('challenge_mismatch', 'the credential answers another challenge');
  if (typeof data.origin !== 'string' || !rp.origins.includes(data.origin)) refuse('origin_mismatch', 'the credential was made for another origin');
  if (data.crossOrigin === true) refuse('origin_mismatch', 'cross-origin credentials are not accepted');
}

interface AuthenticatorData {
  rpIdHash: Buffer;
  flags: number;
  signCount: number;
  credential?: { id: Buffer; key: CborValue };
}

function parseAuthenticatorData(bytes: Buffer): AuthenticatorData {
  if (bytes.length < 37) refuse('credential_malformed', 'authenticator data is too short');
  const result: AuthenticatorData = { rpIdHash: bytes.subarray(0, 32), flags: bytes[32]!, signCount: bytes.readUInt32BE(33) };
  let offset = 37;
  try {
    if (result.flags & flags.attestedData) {
      if (bytes.length < offset + 18) refuse('credential_malformed', 'attested credential data is too short');
      const idLength = bytes.readUInt16BE(offset + 16);
      offset += 18;
      if (idLength < 16 || idLength > 1023 || bytes.length < offset + idLength) refuse('credential_malformed', 'credential id length is out of range');
      const id = bytes.subarray(offset, offset + idLength);
      offset += idLength;
      const key = decodeCborPrefix(bytes.subarray(offset));
      offset += key.end;
      result.credential = { id, key: key.value };
    }
    if (result.flags & flags.extensions) offset += decodeCborPrefix(bytes.subarray(offset)).end;
  } catch (error) {
    if (error instanceof WebAuthnError) throw error;
    refuse('credential_malformed', 'authenticator data does not decode');
  }
  if (offset !== bytes.length) refuse('credential_malformed', 'trailing bytes after authenticator data');
  return result;
}

function checkAuthenticatorData(rp: RelyingParty, data: AuthenticatorData): void {
  const expected = sha256(Buffer.from(rp.rpId, 'utf8'));
  if (!timingSafeEqual(data.rpIdHash, expected)) refuse('rp_id_mismatch', 'the credential belongs to another relying party');
  if (!(data.flags & flags.userPresent)) refuse('user_not_present', 'the authenticator did not see the user');
  if (!(data.flags & flags.userVerified)) refuse('user_not_verified', 'the authenticator did not verify the user');
}

function bytesOf(map: Map<CborValue, CborValue>, label: number | string): Buffer | null {
  const value = map.get(label);
  return value instanceof Uint8Array ? Buffer.from(value) : null;
}

// A COSE key as the authenticator sends it, turned into a public key that Node can verify with.
export function coseToPublicKey(cose: CborValue): { key: KeyObject; algorithm: CoseAlgorithm } {
  if (!(cose instanceof Map)) refuse('key_unsupported', 'the credential key is not a COSE map');
  const keyType = cose.get(1);
  const algorithm = cose.get(3);
  try {
    if (keyType === 2 && algorithm === coseAlgorithms.es256) {
      const x = bytesOf(cose, -2);
      const y = bytesOf(cose, -3);
      if (cose.get(-1) !== 1 || x?.length !== 32 || y?.length !== 32) refuse('key_unsupported', 'an ES256 key must be a P-256 point');
      // Importing checks that the point lies on the curve.
      const key = createPublicKey({ key: { kty: 'EC', crv: 'P-256', x: x.toString('base64url'), y: y.toString('base64url') }, format: 'jwk' });
      return { key, algorithm };
    }
    if (keyType === 3 && algorithm === coseAlgorithms.rs256) {
      const modulus = bytesOf(cose, -1);
      const exponent = bytesOf(cose, -2);
      if (!modulus || !exponent || modulus.length < 256 || modulus.length > 512) refuse('key_unsupported', 'an RS256 key must have a 2048 to 4096-bit modulus');
      const key = createPublicKey({ key: { kty: 'RSA', n: modulus.toString('base64url'), e: exponent.toString('base64url') }, format: 'jwk' });
      return { key, algorithm };
    }
  } catch (error) {
    if (error instanceof WebAuthnError) throw error;
    refuse('key_unsupported', 'the credential key does not import');
  }
  return refuse('key_unsupported', 'only ES256 and RS256 credentials are accepted');
}

function signatureValid(algorithm: CoseAlgorithm, key: KeyObject, data: Buffer, signature: Buffer): boolean {
  try {
    return algorithm === coseAlgorithms.es256
      ? verify('sha256', data, { key, dsaEncoding: 'der' }, signature)
      : verify('sha256', data, key, signature);
  } catch {
    return false;
  }
}

function checkAttestation(statement: Map<CborValue, CborValue>, format: unknown, credentialKey: KeyObject, algorithm: CoseAlgorithm, signed: Buffer): void {
  if (format === 'none') {
    if (statement.size !== 0) refuse('attestation_invalid', 'a "none" attestation carries no statement');
    return;
  }
  if (format !== 'packed') refuse('attestation_unsupported', `attestation format ${String(format)} is not accepted`);
  const signature = bytesOf(statement, 'sig');
  const statementAlgorithm = statement.get('alg');
  const chain = statement.get('x5c');
  if (!signature) refuse('attestation_invalid', 'a packed attestation carries a signature');
  if (chain === undefined) {
    // Self attestation: signed by the new credential's own key.
    if (statementAlgorithm !== algorithm || !signatureValid(algorithm, credentialKey, signed, signature)) {
      refuse('attestation_invalid', 'the self attestation does not verify');
    }
    return;
  }
  // The service asks for no attestation and trusts no maker: a certificate is checked only for
  // its own signature over this credential, not for where it came from.
  if (!Array.isArray(chain) || !(chain[0] instanceof Uint8Array)) refuse('attestation_invalid', 'x5c must list certificates');
  let leaf: KeyObject;
  try {
    leaf = new X509Certificate(Buffer.from(chain[0])).publicKey;
  } catch {
    return refuse('attestation_invalid', 'the attestation certificate does not parse');
  }
  const leafAlgorithm = statementAlgorithm === coseAlgorithms.es256 || statementAlgorithm === coseAlgorithms.rs256 ? statementAlgorithm : null;
  if (leafAlgorithm === null || !signatureValid(leafAlgorithm, leaf, signed, signature)) refuse('attestation_invalid', 'the attestation does not verify');
}

export interface RegistrationResponse {
  id?: unknown;
  clientDataJSON?: unknown;
  attestationObject?: unknown;
}

/** Checks a newly created credential against the challenge the service issued for it. */
export function verifyRegistration(rp: RelyingParty, challenge: Buffer, response: RegistrationResponse): NewCredential {
  const clientDataJSON = fromBase64url(response.clientDataJSON, 'clientDataJSON');
  const attestationBytes = fromBase64url(response.attestationObject, 'attestationObject');
  const credentialId = fromBase64url(response.id, 'id');
  checkClientData(rp, clientDataJSON, 'webauthn.create', challenge);
  let attestation: CborValue;
  try {
    attestation = decodeCbor(attestationBytes);
  } catch {
    return refuse('credential_malformed', 'attestationObject does not decode');
  }
  if (!(attestation instanceof Map)) refuse('credential_malformed', 'attestationObject is not a map');
  const authBytes = attestation.get('authData');
  const statement = attestation.get('attStmt');
  if (!(authBytes instanceof Uint8Array) || !(statement instanceof Map)) refuse('credential_malformed', 'attestationObject lacks authData or attStmt');
  const authData = parseAuthenticatorData(Buffer.from(authBytes));
  checkAuthenticatorData(rp, authData);
  if (!authData.credential) refuse('credential_malformed', 'no attested credential in authenticator data');
  if (!authData.credential.id.equals(credentialId)) refuse('credential_malformed', 'the credential id differs from the attested one');
  const { key, algorithm } = coseToPublicKey(authData.credential.key);
  checkAttestation(statement, attestation.get('fmt'), key, algorithm, Buffer.concat([authBytes, sha256(clientDataJSON)]));
  return {
    credentialId: credentialId.toString('base64url'),
    publicKey: key.export({ format: 'der', type: 'spki' }),
    algorithm,
    signCount: authData.signCount,
  };
}

export interface AssertionResponse {
  clientDataJSON?: unknown;
  authenticatorData?: unknown;
  signature?: unknown;
}

/** Checks a use of a stored credential; answers the counter to store. */
export function verifyAssertion(rp: RelyingParty, challenge: Buffer, stored: StoredCredential, response: AssertionResponse): { signCount: number } {
  const clientDataJSON = fromBase64url(response.clientDataJSON, 'clientDataJSON');
  const authBytes = fromBase64url(response.authenticatorData, 'authenticatorData');
  const signature = fromBase64url(response.signature, 'signature');
  checkClientData(rp, clientDataJSON, 'webauthn.get', challenge);
  const authData = parseAuthenticatorData(authBytes);
  checkAuthenticatorData(rp, authData);
  const key = createPublicKey({ key: stored.publicKey, format: 'der', type: 'spki' });
  if (!signatureValid(stored.algorithm, key, Buffer.concat([authBytes, sha256(clientDataJSON)]), signature)) {
    refuse('signature_invalid', 'the assertion signature does not verify');
  }
  // Authenticators without a counter send 0 every time; one that counts must only go up, or a
  // copy of the credential is in use somewhere.
  if ((authData.signCount !== 0 || stored.signCount !== 0) && authData.signCount <= stored.signCount) {
    refuse('counter_replayed', 'the authenticator counter did not advance');
  }
  return { signCount: authData.signCount };
}
