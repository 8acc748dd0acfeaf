import type { AuthenticatedState } from '../account/signIn';
import { enterDemo, failDemo } from '../account/signInLayer';
import { DEMO_DB_NAME, DEMO_PHRASE, demoSessionIsFresh } from '../core/demoMode';
import { bytesToHex, zeroBytes } from '../crypto/encoding';
import { takeKeyRing } from '../crypto/keyRingStore';
import { deriveEncryptionKey, deriveFpPepper, deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { phraseToSeed } from '../crypto/phrase';
import { db } from '../db/database';
import i18n, { activeLocale, i18nReady } from '../i18n';
import { clearLocalSettings } from '../settings/settingsStore';
import { resolveSeeds } from './seeds';
import { seedDemoTrackers } from './demoTrackers';
import { seedDemoWorkspace } from './seedWorkspace';

// The demo signs itself in with its published phrase. It never reaches the service: the keys are
// derived here, the key ring is the phrase's own, and the sync paths all stand down in demo mode.

const noService = {
  rpc: () => {
    throw new Error('the demo has no service');
  },
} as never;

/** The demo's account, its workspace seeded; a new tab session starts from the seed again. */
export async function demoSignIn(): Promise<AuthenticatedState> {
  // The reset below empties the database it is given: never let that be the real one.
  if (db.name !== DEMO_DB_NAME) throw new Error(`the demo runs only on its own database, not "${db.name}"`);
  const seed = phraseToSeed(DEMO_PHRASE);
  const localKey = deriveLocalDataKey(seed);
  try {
    if (demoSessionIsFresh()) {
      // Every visit starts from the same state: the last visit's settings go, and everything the
      // demo's own database holds (items, caches, versions).
      clearLocalSettings();
      await Promise.all(db.tables.map((table) => table.clear()));
    }
    const signing = await deriveSigningKey(seed);
    const pubkey = bytesToHex(signing.publicKey);
    const encryptionKey = deriveEncryptionKey(seed);
    await takeKeyRing({ supabase: noService, account: pubkey, epoch: 1, syncKey: encryptionKey, localKey });
    await seedDemoWorkspace(pubkey, resolveSeeds(activeLocale()));
    // The starter factors are named in the visitor's language, so the texts must be in.
    await i18nReady;
    seedDemoTrackers((key) => i18n.t(key));
    return {
      status: 'authenticated', method: 'phrase', phrase: DEMO_PHRASE, pubkey, signingPubkey: pubkey, encryptionKey,
      signingPrivateKey: signing.privateKey, fpPepper: deriveFpPepper(seed), deviceId: 'demo', isCustodial: false, localOnly: false, epoch: 1,
    };
  } finally {
    zeroBytes(seed);
    zeroBytes(localKey);
  }
}

/** Run by the account provider in demo mode in place of any stored session. */
export async function startDemoSession(): Promise<void> {
  try {
    enterDemo(await demoSignIn());
  } catch (error) {
    console.error('Demo init failed:', error);
    failDemo();
  }
}
