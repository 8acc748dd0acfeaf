import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readAuthLog } from '../core/authLog';
import { bytesToBase64, utf8Bytes } from '../crypto/encoding';
import { generatePhrase } from '../crypto/phrase';
import { randomBytes } from '../crypto/random';
import {
  biometricTpmMissing,
  clearSignedOutLocks,
  commitBioRebind,
  enrollBiometric,
  isHardwareBoundBio,
  openBiometric,
  prepareBioRebind,
  removeBiometric,
} from './biometric';
import { BIO_ENROLLMENT_KEY, biometricCapable, hasBioRecord, readBioRecord, resetBioRecordLog } from './biometricRecord';
import { aesGcmEncrypt } from './deviceKeys';
import { resetAuthEnvironment } from './environment';
import { buildPinWrap, storePinWrap } from './pinWrap';
import { installFakes } from './testFixture';

let fakes: ReturnType<typeof installFakes>;
const phrase = generatePhrase();
const events = () => readAuthLog().map((entry) => entry.event);

beforeEach(() => {
  localStorage.clear();
  resetBioRecordLog();
  fakes = installFakes();
  fakes.state.phrase = phrase;
  fakes.keyStore.bioAvailable = true;
});

afterEach(() => {
  resetAuthEnvironment();
  vi.unstubAllGlobals();
});

const enroll = () => enrollBiometric(phrase, 'Unlock with biometrics', 'Cancel');
const open = () => openBiometric('Unlock with biometrics', 'Cancel');

describe('records', () => {
  it('counts a record with an empty handle as none and logs it once however often it is read', () => {
    fakes.local.setItem(BIO_ENROLLMENT_KEY, JSON.stringify({ v: 2, handle: '', iv: 'AAAA', wrapped: 'AAAA' }));
    expect(hasBioRecord()).toBe(false);
    expect(readBioRecord()).toBeNull();
    expect(events()).toEqual(['auth:bio-record-malformed']);
  });

  it('offers nothing in the desktop shell when the native probe says no, whatever WebAuthn claims', async () => {
    vi.stubGlobal('PublicKeyCredential', { isUserVerifyingPlatformAuthenticatorAvailable: async () => true });
    fakes.keyStore.bioAvailable = false;
    expect(await biometricCapable()).toBe(false);
    expect(await enroll()).toEqual({ ok: false, reason: 'unsupported', message: 'This device has no secure hardware key for biometric unlock.' });
    fakes = installFakes({ native: false });
    expect(await biometricCapable()).toBe(true);
  });
});

describe('the native path', () => {
  it('enrols, opens, and on a second enrolment deletes the previous key', async () => {
    expect(await enroll()).toEqual({ ok: true });
    const first = readBioRecord();
    expect(first).toMatchObject({ v: 2, handle: expect.stringMatching(/^wh1\./) });
    expect(isHardwareBoundBio()).toBe(true);
    expect(await open()).toEqual({ phrase });
    expect(await enroll()).toEqual({ ok: true });
    const second = readBioRecord();
    expect(second?.v === 2 && first?.v === 2 && second.handle !== first.handle).toBe(true);
    expect([...fakes.keyStore.bioKeys.keys()]).toEqual([second?.v === 2 ? second.handle : '']);
    expect(events()).toEqual(['auth:bio-enrolled', 'auth:bio-enrolled']);
  });

  it.each([
    ['unsupported', { reason: 'unsupported' }],
    ['cancelled', { reason: 'user_cancelled' }],
    ['failed', { reason: 'error' }],
  ])('stores nothing when key creation answers %s', async (word, expected) => {
    fakes.keyStore.bioCreateFailure = word;
    expect(await enroll()).toMatchObject({ ok: false, ...expected });
    expect(fakes.local.getItem(BIO_ENROLLMENT_KEY)).toBeNull();
  });

  it('removes the record of a key that is gone only when another way in exists', async () => {
    await enroll();
    fakes.keyStore.bioKeys.clear();
    expect(await open()).toEqual({ phrase: null, failure: 'gone' });
    expect(hasBioRecord()).toBe(true);
    storePinWrap(await buildPinWrap(phrase, '1357'), fakes.state.signOuts, 'zqdev1:sealed-elsewhere');
    expect(await open()).toEqual({ phrase: null, failure: 'gone' });
    expect(hasBioRecord()).toBe(false);
  });

  it.each([
    ['cancelled', 'cancelled'],
    ['unenrolled', 'gone'],
    ['failed', 'unopened'],
  ])('answers an opening refused with %s as %s and keeps the record', async (word, failure) => {
    await enroll();
    fakes.keyStore.bioOpenFailure = word;
    expect(await open()).toEqual({ phrase: null, failure });
    expect(hasBioRecord()).toBe(true);
  });

  it('gives up an opening when another tab replaced the record meanwhile', async () => {
    await enroll();
    const invoke = fakes.keyStore.invoke;
    const { configureAuthEnvironment } = await import('./environment');
    configureAuthEnvironment({
      invoke: async (command, args) => {
        const answer = await invoke(command, args);
        if (command === 'biometric_key_open') fakes.local.setItem(BIO_ENROLLMENT_KEY, JSON.stringify({ v: 2, handle: 'wh1.other', iv: 'AAAA', wrapped: 'AAAA' }));
        return answer;
      },
    });
    expect(await open()).toEqual({ phrase: null, failure: 'cancelled' });
  });

  it('re-binds to a new key after a phrase change and deletes the old one', async () => {
    await enroll();
    const old = readBioRecord();
    const next = generatePhrase();
    const prepared = await prepareBioRebind(next, 'r', 'c');
    expect(prepared.ok).toBe(true);
    expect(prepared.ok && commitBioRebind(prepared.prepared, fakes.state.signOuts)).toBe(true);
    expect(await open()).toEqual({ phrase: next });
    expect(old?.v === 2 && fakes.keyStore.bioKeys.has(old.handle)).toBe(false);
  });

  it('says the key is held in software only for a hardware-bound record on Windows', async () => {
    fakes.keyStore.tpmMissing = true;
    expect(await biometricTpmMissing('windows')).toBe(false);
    await enroll();
    expect(await biometricTpmMissing('linux')).toBe(false);
    expect(await biometricTpmMissing('windows')).toBe(true);
    fakes.local.setItem('tessellarium.bio.wrapKey', 'AAAA');
    expect(await biometricTpmMissing('windows')).toBe(false);
  });
});

describe('the older desktop form', () => {
  async function legacyRecord() {
    const raw = randomBytes(32);
    const key = await crypto.subtle.importKey('raw', raw as Uint8Array<ArrayBuffer>, 'AES-GCM', false, ['encrypt']);
    const iv = randomBytes(12);
    fakes.local.setItem('tessellarium.bio.credentialId', 'native');
    fakes.local.setItem('tessellarium.bio.wrapKey', bytesToBase64(raw));
    fakes.local.setItem('tessellarium.bio.iv', bytesToBase64(iv));
    fakes.local.setItem('tessellarium.bio.wrapped', bytesToBase64(await aesGcmEncrypt(key, iv, utf8Bytes(phrase))));
  }

  it('opens through the prompt and is stored as a version 2 record', async () => {
    await legacyRecord();
    expect(await open()).toEqual({ phrase });
    expect(readBioRecord()).toMatchObject({ v: 2 });
    expect(fakes.local.getItem('tessellarium.bio.wrapKey')).toBeNull();
    expect(await open()).toEqual({ phrase });
  });

  it('lets the consent prompt alone decide when no key can be made', async () => {
    await legacyRecord();
    fakes.keyStore.bioCreateFailure = 'failed';
    fakes.keyStore.bioConsent = false;
    expect(await open()).toEqual({ phrase: null, failure: 'cancelled' });
    fakes.keyStore.bioConsent = true;
    expect(await open()).toEqual({ phrase });
    expect(readBioRecord()).toBeNull();
  });
});

describe('removal', () => {
  it('deletes the native key, the record and the older keys, and logs what was removed', async () => {
    await enroll();
    fakes.local.setItem('tessellarium.bio.prfSalt', 'x');
    removeBiometric('user');
    expect(fakes.keyStore.bioKeys.size).toBe(0);
    expect([...fakes.local.entries.keys()].filter((key) => key.startsWith('tessellarium.bio'))).toEqual([]);
    expect(readAuthLog().at(-1)).toMatchObject({ event: 'auth:bio-removed', by: 'user', kind: 'native', handleKind: 'wh1' });
  });
});

describe('locks left after a sign-out', () => {
  it('are removed only when nothing of a session remains', async () => {
    await enroll();
    storePinWrap(await buildPinWrap(phrase, '1357'), fakes.state.signOuts, 'zqdev1:sealed-elsewhere');
    expect(clearSignedOutLocks(false, false)).toBe(false);
    expect(clearSignedOutLocks(true, true)).toBe(false);
    fakes.session.setItem('sb-service-auth-token', '{}');
    expect(clearSignedOutLocks(true, false)).toBe(false);
    fakes.session.removeItem('sb-service-auth-token');
    fakes.memory.setItem('tessellarium.phrase', 'zqwrap2:x:y:z');
    expect(clearSignedOutLocks(true, false)).toBe(false);
    fakes.memory.removeItem('tessellarium.phrase');
    expect(clearSignedOutLocks(true, false)).toBe(true);
    expect(hasBioRecord()).toBe(false);
    expect(fakes.local.getItem('tessellarium.pin.wrapped')).toBeNull();
    expect(fakes.keyStore.bioKeys.size).toBe(0);
  });
});
