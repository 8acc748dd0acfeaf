// @vitest-environment node
import { x25519 } from '@noble/curves/ed25519.js';
import { describe, expect, it } from 'vitest';
import { bytesToHex, hexToBytes, utf8Bytes } from './encoding';
import {
  authEmailForPubkey,
  AUTH_EMAIL_DOMAIN,
  computeFpHashes,
  deriveAuthPassword,
  deriveDeviceId,
  deriveEncryptionKey,
  deriveFpPepper,
  deriveInboxKey,
  deriveLocalDataKey,
  deriveSessionSealKey,
  deriveSigningKey,
  generateDeviceSecret,
  hkdfSha256,
  inboxPublicKey,
  signingPublicKey,
  signText,
  verifyTextSignature,
} from './keys';
import { phraseToSeed } from './phrase';

const ABOUT = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const seed = phraseToSeed(ABOUT);

describe('HKDF-SHA256 (RFC 5869)', () => {
  it('matches test case 1 (with salt and info)', () => {
    const okm = hkdfSha256(hexToBytes('0b'.repeat(22)), hexToBytes('f0f1f2f3f4f5f6f7f8f9'), 42, hexToBytes('000102030405060708090a0b0c'));
    expect(bytesToHex(okm)).toBe('3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865');
  });

  it('matches test case 3 (no salt, no info), the form every sub-key uses', () => {
    const okm = hkdfSha256(hexToBytes('0b'.repeat(22)), new Uint8Array(0), 42);
    expect(bytesToHex(okm)).toBe('8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8');
  });
});

describe('Ed25519 (RFC 8032)', () => {
  it.each([
    [
      '9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60',
      'd75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a',
      '',
      'e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b',
    ],
    [
      '4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb',
      '3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c',
      'r', // the one-byte message 0x72
      '92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00',
    ],
  ])('key %s signs %j as published', (secret, publicKey, message, signature) => {
    const privateKey = hexToBytes(secret);
    expect(bytesToHex(signingPublicKey(privateKey))).toBe(publicKey);
    expect(bytesToHex(signText(privateKey, message))).toBe(signature);
    expect(verifyTextSignature(hexToBytes(signature), message, hexToBytes(publicKey))).toBe(true);
    expect(verifyTextSignature(hexToBytes(signature), `${message}.`, hexToBytes(publicKey))).toBe(false);
  });
});

describe('X25519 (RFC 7748)', () => {
  it('gives the published public keys and shared secret', () => {
    const alice = hexToBytes('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a');
    const bob = hexToBytes('5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb');
    expect(bytesToHex(inboxPublicKey(alice))).toBe('8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a');
    expect(bytesToHex(inboxPublicKey(bob))).toBe('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f');
    const shared = '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742';
    expect(bytesToHex(x25519.getSharedSecret(alice, inboxPublicKey(bob)))).toBe(shared);
    expect(bytesToHex(x25519.getSharedSecret(bob, inboxPublicKey(alice)))).toBe(shared);
  });
});

// Expected values computed with an independent HKDF, Ed25519 and X25519 (Python's cryptography
// package) from the labels; they pin the key hierarchy so no change can silently re-key accounts.
describe('key hierarchy of one phrase', () => {
  it.each([
    ['sync key', deriveEncryptionKey, 'd834db5caa5260adb956cf4c9afa2761ad4503d501c240f0279358b19764d535'],
    ['local data key', deriveLocalDataKey, 'a9bb5061c702d7ef3268f4db73b808a0444fc7467cd592f3757da2565cbb5cb0'],
    ['inbox key', deriveInboxKey, '7daeed7a3f35567c31b9778822277a3c2352355d33a261b25fc62e4b7c053576'],
    ['fingerprint pepper', deriveFpPepper, 'a9bcf4b16d3fdcbcde05f7e7b81932b89cac3643f4e4857504682e1826c32bf4'],
  ])('derives the %s', (_, derive, expected) => {
    expect(bytesToHex(derive(seed))).toBe(expected);
  });

  it('derives the signing pair asynchronously; its public key names the account', async () => {
    const pair = deriveSigningKey(seed);
    expect(pair).toBeInstanceOf(Promise);
    const { privateKey, publicKey } = await pair;
    expect(bytesToHex(privateKey)).toBe('99fbbafcc4876aad9ad35f5e4cfd12584ed92621a3538adc05e2f8cdca45094a');
    expect(bytesToHex(publicKey)).toBe('88be67d062f96e651213e8a09c5866c590b3d7b0c2bb75a8295d32f624e76772');
  });

  it('derives the inbox public key and the login', () => {
    expect(bytesToHex(inboxPublicKey(deriveInboxKey(seed)))).toBe('3980ec7f6ab8095473e8892280a292ad9c71d198dd18e4046c2d45c36f051270');
    expect(deriveAuthPassword(seed)).toBe('3762e4711d10f9bfea79af98b05a3ab28960404b18f6f9a5c7742c4ffeee52ec');
    expect(authEmailForPubkey('88BE67D062F96E651213E8A09C5866C590B3D7B0C2BB75A8295D32F624E76772')).toBe(
      `88be67d062f96e651213e8a09c5866c590b3d7b0c2bb75a8295d32f624e76772@${AUTH_EMAIL_DOMAIN}`,
    );
  });

  it('derives the session seal key from the entropy, not from the seed', () => {
    const fromEntropy = '9668086de20629ae7312b5fea4812bb5aeb708742b95c2f4c481a8062ce8700c';
    expect(bytesToHex(deriveSessionSealKey(ABOUT))).toBe(fromEntropy);
    expect(bytesToHex(deriveSessionSealKey(`  ${ABOUT.toUpperCase()} `))).toBe(fromEntropy);
    expect(bytesToHex(hkdfSha256(seed, utf8Bytes('tessellarium-session-seal-v1'), 32))).not.toBe(fromEntropy);
    expect(() => deriveSessionSealKey('not a phrase')).toThrow();
  });

  it('names a device per account from its secret', () => {
    const secret = Uint8Array.from({ length: 32 }, (_, index) => index);
    const account = '88be67d062f96e651213e8a09c5866c590b3d7b0c2bb75a8295d32f624e76772';
    expect(deriveDeviceId(account, secret)).toBe('af2ac5b1855ae8818c9aa5482114e355');
    expect(deriveDeviceId('0'.repeat(64), secret)).not.toBe('af2ac5b1855ae8818c9aa5482114e355');
    expect(() => deriveDeviceId(account, secret.subarray(1))).toThrow('a device secret is 32 bytes');
    const fresh = generateDeviceSecret();
    expect(fresh).toHaveLength(32);
    expect(fresh).not.toEqual(generateDeviceSecret());
  });

  it('refuses something other than a 64-byte seed', () => {
    expect(() => deriveEncryptionKey(seed.subarray(0, 32))).toThrow('a seed is 64 bytes');
  });
});

describe('device fingerprint hashes', () => {
  const pepper = deriveFpPepper(seed);

  it('hashes each field under its own word, keyed with the pepper', () => {
    const hashes = computeFpHashes({ platform: 'Linux x86_64', gpu: 'Mesa', cores: 8, language: 'en-GB' }, pepper);
    expect(hashes.platform_hash).toBe('QmHO3eqJa54g29O9lT7XR5VOmN89J+uku+ga9jCkR+g=');
    expect(hashes.cores_hash).toBe('KDLfW2V7xlwZYjziELykdUGs1NhhwJ1xx4IZkZpMXRM=');
    expect(new Set(Object.values(hashes)).size).toBe(4);
    const otherAccount = computeFpHashes({ platform: 'Linux x86_64', cores: 8, language: 'en-GB' }, deriveFpPepper(new Uint8Array(64)));
    expect(otherAccount.platform_hash).not.toBe(hashes.platform_hash);
  });

  it.each([['unknown'], [''], [null], [undefined]])('gives no gpu hash for %j', (gpu) => {
    expect(computeFpHashes({ platform: 'p', gpu, cores: 2, language: 'de' }, pepper).gpu_hash).toBeNull();
  });
});
