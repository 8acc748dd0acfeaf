// Tests of stored notes run with sealing on, a fresh local data key and empty tables for every case,
// as the booted program stores them.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { clearLocalDataKey } from '../crypto/keyRing';
import { db } from './database';
import { ledgerSettled } from './dayLedger';
import { clearPlaintextCache, setLateFieldsEnabled, setSealingEnabled } from './localSeal';
import { installFreshLocalKey } from './testKeys';

/** Registers the hooks in the calling `describe` (or file) scope. */
export function withSealedTestDatabase(): void {
  beforeAll(() => {
    setSealingEnabled(true);
    setLateFieldsEnabled(true);
  });
  afterAll(() => {
    setSealingEnabled(false);
    setLateFieldsEnabled(false);
  });
  beforeEach(async () => {
    installFreshLocalKey();
    await ledgerSettled();
    await Promise.all(db.tables.map((table) => table.clear()));
  });
  afterEach(() => {
    clearLocalDataKey();
    clearPlaintextCache();
  });
}
