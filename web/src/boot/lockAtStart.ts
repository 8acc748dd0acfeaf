// Whether the page starts locked. The unlock records (PIN wrap, biometric enrollment, PIN
// record, the stored phrase copy) and the app-lock settings belong to the account and settings
// modules; they register a source here. Without one, no unlock record can exist on this device.
import { readText, sessionStore } from '../core/storage';

export const MANUAL_LOCK_KEY = 'tessellarium.manualLock';
export const UNLOCKED_AT_KEY = 'tessellarium.appUnlockedAt';

export interface LockFacts {
  manualLock: boolean;
  biometricEnrolled: boolean;
  pinWrapStored: boolean;
  pinRecordStored: boolean;
  phraseCopyStored: boolean;
  appLockEnabled: boolean;
  /** 0 always locks, a negative value never expires. */
  appLockTimeoutMinutes: number;
  /** Milliseconds of the last unlock in this browser session, or null. */
  unlockedAt: number | null;
  now: number;
}

export function startsLocked(facts: LockFacts): boolean {
  const unlockMethod = facts.biometricEnrolled || facts.pinWrapStored;
  if (facts.manualLock && (unlockMethod || facts.pinRecordStored)) return true;
  if (!unlockMethod) return false;
  if (!facts.phraseCopyStored) return true;
  if (!facts.appLockEnabled) return false;
  const timeout = facts.appLockTimeoutMinutes;
  if (timeout === 0) return true;
  if (facts.unlockedAt === null) return true;
  if (timeout < 0) return false;
  return facts.now - facts.unlockedAt >= timeout * 60_000;
}

/** A locked page whose account is still onboarding and has no unlock method opens at once. */
export function unlockForOnboarding(locked: boolean, status: string, facts: LockFacts): boolean {
  return locked && status === 'onboarding' && !facts.biometricEnrolled && !facts.pinWrapStored;
}

export interface UnlockRecordSource {
  biometricEnrolled(): boolean;
  pinWrapStored(): boolean;
  pinRecordStored(): boolean;
  phraseCopyStored(): boolean;
  appLockEnabled(): boolean;
  appLockTimeoutMinutes(): number;
}

const noRecords: UnlockRecordSource = {
  biometricEnrolled: () => false,
  pinWrapStored: () => false,
  pinRecordStored: () => false,
  phraseCopyStored: () => false,
  appLockEnabled: () => false,
  appLockTimeoutMinutes: () => 5,
};

let source: UnlockRecordSource = noRecords;

export function registerUnlockRecordSource(next: UnlockRecordSource): void {
  source = next;
}

export function readLockFacts(now: number = Date.now()): LockFacts {
  const unlockedRaw = readText(UNLOCKED_AT_KEY, sessionStore());
  const unlockedAt = unlockedRaw !== null && /^\d+$/.test(unlockedRaw) ? Number(unlockedRaw) : null;
  return {
    manualLock: readText(MANUAL_LOCK_KEY) === '1',
    biometricEnrolled: source.biometricEnrolled(),
    pinWrapStored: source.pinWrapStored(),
    pinRecordStored: source.pinRecordStored(),
    phraseCopyStored: source.phraseCopyStored(),
    appLockEnabled: source.appLockEnabled(),
    appLockTimeoutMinutes: source.appLockTimeoutMinutes(),
    unlockedAt,
    now,
  };
}
