// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  accountActionDigest,
  custodyBodyDigest,
  signAccountActionChallenge,
  signAccountLoginsChallenge,
  signBindSessionChallenge,
  signCustodialDecideChallenge,
  signCustodyChallenge,
  signDeviceRegisterChallenge,
  signLinkChallenge,
  signPasskeySlotChallenge,
  signResolveChallenge,
  signRotatePhraseChallenge,
} from './challenges';
import { hexToBytes } from './encoding';
import { signingPublicKey, verifyTextSignature } from './keys';

const privateKey = hexToBytes('9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60');
const publicKey = signingPublicKey(privateKey);

const NONCE = '11111111-1111-4111-8111-111111111111';
const USER = '22222222-2222-4222-8222-222222222222';
const SESSION = '3333aaaa-3333-4333-8333-333333333333';
const ACCOUNT = 'a'.repeat(64);
const DIGEST = 'd'.repeat(64);
const NEW_KEY = 'b'.repeat(64);
const STAMP = `1714550400.${'c'.repeat(64)}`;
const PASSWORD = 'ab'.repeat(32);

// Expected digests computed independently (Python hashlib over the compact JSON of the pair).
const LINK_DIGEST = '20986a579e798b8b8b390dd0543ef9a42ae1362b1649fb33b9b8b9063eef62a3';
const LINK_DIGEST_NO_PASSWORD = 'a5696e168dce7673ef123b6d90c7243631be7a476ca52590fe1105050a5ea350';
const REACTIVATE_DIGEST = 'f87bd3859cb149b13c2a4fc35a61923e47bdea1e9fbaadb3c8f6e2d5a2632498';

describe('challenge texts', () => {
  it.each<[string, () => Uint8Array, string]>([
    ['link', () => signLinkChallenge(privateKey, USER), `link:${USER}`],
    ['link with a stamp', () => signLinkChallenge(privateKey, USER, STAMP, PASSWORD), `link:${USER}:${LINK_DIGEST}:${STAMP}`],
    ['link with a stamp and no password', () => signLinkChallenge(privateKey, USER, STAMP), `link:${USER}:${LINK_DIGEST_NO_PASSWORD}:${STAMP}`],
    [
      'account-logins',
      () =>
        signAccountLoginsChallenge(privateKey, {
          nonceId: NONCE,
          authUid: USER,
          sessionId: SESSION,
          pubkey: ACCOUNT,
          operation: 'enroll',
          bodyDigest: DIGEST,
        }),
      `account-logins:${NONCE}:${USER}:${SESSION}:${ACCOUNT}:enroll:${DIGEST}`,
    ],
    ['resolve', () => signResolveChallenge(privateKey, ACCOUNT, STAMP), `resolve:${ACCOUNT}:${STAMP}`],
    [
      'bind-session',
      () => signBindSessionChallenge(privateKey, { nonceId: NONCE, authUid: USER, sessionId: SESSION, account: ACCOUNT }),
      `bind-session:${NONCE}:${USER}:${SESSION}:${ACCOUNT}`,
    ],
    [
      'rotate-phrase',
      () =>
        signRotatePhraseChallenge(privateKey, {
          nonceId: NONCE,
          authUid: USER,
          sessionId: SESSION,
          account: ACCOUNT,
          epoch: 2,
          newSigningPubkey: NEW_KEY,
          bodyDigest: DIGEST,
        }),
      `rotate-phrase:${NONCE}:${USER}:${SESSION}:${ACCOUNT}:2:${NEW_KEY}:${DIGEST}`,
    ],
    [
      'passkey-slot',
      () =>
        signPasskeySlotChallenge(privateKey, {
          nonceId: NONCE,
          authUid: USER,
          sessionId: SESSION,
          account: ACCOUNT,
          operation: 'passkey-remove',
          bodyDigest: DIGEST,
        }),
      `passkey-slot:${NONCE}:${USER}:${SESSION}:${ACCOUNT}:passkey-remove:${DIGEST}`,
    ],
    [
      'custody',
      () =>
        signCustodyChallenge(privateKey, {
          action: 'custody-store',
          nonceId: NONCE,
          authUid: USER,
          sessionId: SESSION,
          account: ACCOUNT,
          bodyDigest: DIGEST,
        }),
      `custody-store:${NONCE}:${USER}:${SESSION}:${ACCOUNT}:${DIGEST}`,
    ],
    [
      'account action',
      () =>
        signAccountActionChallenge(privateKey, {
          action: 'device-revoke',
          nonceId: NONCE,
          authUid: USER,
          sessionId: SESSION,
          account: ACCOUNT,
          bodyDigest: DIGEST,
        }),
      `device-revoke:${NONCE}:${USER}:${SESSION}:${ACCOUNT}:${DIGEST}`,
    ],
    ['register-device', () => signDeviceRegisterChallenge(privateKey, USER, 'e'.repeat(32)), `register-device:${USER}:${'e'.repeat(32)}`],
    [
      'register-device with a stamp',
      () => signDeviceRegisterChallenge(privateKey, USER, 'e'.repeat(32), STAMP, true),
      `register-device:${USER}:${'e'.repeat(32)}:${REACTIVATE_DIGEST}:${STAMP}`,
    ],
    [
      'custodial decision',
      () =>
        signCustodialDecideChallenge(privateKey, {
          requestId: 'req-1',
          allow: false,
          authUid: USER,
          sessionId: SESSION,
          account: ACCOUNT,
        }),
      `custodial-release-decide:req-1:deny:${USER}:${SESSION}:${ACCOUNT}`,
    ],
  ])('%s signs exactly its text', (_, sign, text) => {
    const signature = sign();
    expect(signature).toHaveLength(64);
    expect(verifyTextSignature(signature, text, publicKey)).toBe(true);
  });

  const bind = { nonceId: NONCE, authUid: USER, sessionId: SESSION, account: ACCOUNT };
  const rotate = { ...bind, epoch: 2, newSigningPubkey: NEW_KEY, bodyDigest: DIGEST };
  const slot = { ...bind, operation: 'passkey-add', bodyDigest: DIGEST };
  const action = { ...bind, action: 'custody-delete', bodyDigest: DIGEST };

  it.each<[string, () => unknown, string]>([
    ['a stamp of the wrong shape', () => signLinkChallenge(privateKey, USER, '12.abc', PASSWORD), 'challenge stamp malformed'],
    ['a stamp with 13 digits', () => signResolveChallenge(privateKey, ACCOUNT, `1234567890123.${'c'.repeat(64)}`), 'resolve challenge malformed'],
    ['a stamped link for a user id that is no UUID', () => signLinkChallenge(privateKey, 'user', STAMP), 'link challenge malformed'],
    ['a stamped link with a short password', () => signLinkChallenge(privateKey, USER, STAMP, 'ab'), 'link challenge malformed'],
    ['a resolve of an upper-case key', () => signResolveChallenge(privateKey, ACCOUNT.toUpperCase(), STAMP), 'resolve challenge malformed'],
    ['a bind with an upper-case UUID', () => signBindSessionChallenge(privateKey, { ...bind, sessionId: SESSION.toUpperCase() }), 'bind-session challenge malformed'],
    ['a rotation to epoch 0', () => signRotatePhraseChallenge(privateKey, { ...rotate, epoch: 0 }), 'rotate-phrase challenge malformed'],
    ['a rotation to epoch 1.5', () => signRotatePhraseChallenge(privateKey, { ...rotate, epoch: 1.5 }), 'rotate-phrase challenge malformed'],
    ['a rotation with a short new key', () => signRotatePhraseChallenge(privateKey, { ...rotate, newSigningPubkey: 'b' }), 'rotate-phrase challenge malformed'],
    ['an unknown passkey operation', () => signPasskeySlotChallenge(privateKey, { ...slot, operation: 'passkey-edit' }), 'passkey-slot challenge malformed'],
    ['a custody action that is an account action', () => signCustodyChallenge(privateKey, { ...action, action: 'account-delete' }), 'custody challenge malformed'],
    ['an account action that is a custody action', () => signAccountActionChallenge(privateKey, action), 'account action challenge malformed'],
    ['a stamped registration of a short device id', () => signDeviceRegisterChallenge(privateKey, USER, 'e'.repeat(31), STAMP), 'register-device challenge malformed'],
  ])('refuses %s before signing', (_, sign, message) => {
    expect(sign).toThrow(message);
  });
});

describe('body digests', () => {
  it.each([
    ['custody-store', '  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about ', 'b5f25fd07f33d177016e247e5beade0cd90f24cfa911db7e8e63f0bc76d6a989'],
    ['custody-delete', 'ignored phrase', '13cb3d68f36efb16d965d86e65100cb448d5051227b9c9d24214f6870ee46755'],
  ])('custody digest of %s', (name, phrase, digest) => {
    expect(custodyBodyDigest(name, phrase)).toBe(digest);
  });

  it('covers the device only when revoking it', () => {
    expect(accountActionDigest('device-revoke', '0123456789abcdef0123456789abcdef')).toBe(
      '13f8c60effe8ee9f22869a6eef19389758a6437df4b0df5015c71c4fd03227cb',
    );
    expect(accountActionDigest('account-delete', 'anything')).toBe(accountActionDigest('account-delete', null));
  });
});
