import { describe, expect, it } from 'vitest';
import { startsLocked, unlockForOnboarding, type LockFacts } from './lockAtStart';

const base: LockFacts = {
  manualLock: false,
  biometricEnrolled: false,
  pinWrapStored: false,
  pinRecordStored: false,
  phraseCopyStored: true,
  appLockEnabled: true,
  appLockTimeoutMinutes: 5,
  unlockedAt: null,
  now: 10_000_000,
};

describe('locked at start', () => {
  it.each<[string, Partial<LockFacts>, boolean]>([
    ['no unlock method', {}, false],
    ['manual lock with only a PIN record', { manualLock: true, pinRecordStored: true }, true],
    ['manual lock without any record', { manualLock: true }, false],
    ['PIN wrap but no phrase copy', { pinWrapStored: true, phraseCopyStored: false }, true],
    ['biometric, app lock off', { biometricEnrolled: true, appLockEnabled: false }, false],
    ['PIN wrap, no unlock this session', { pinWrapStored: true }, true],
    ['PIN wrap, unlocked 4 minutes ago', { pinWrapStored: true, unlockedAt: 10_000_000 - 240_000 }, false],
    ['PIN wrap, unlocked 5 minutes ago', { pinWrapStored: true, unlockedAt: 10_000_000 - 300_000 }, true],
    ['timeout 0 always locks', { pinWrapStored: true, appLockTimeoutMinutes: 0, unlockedAt: 10_000_000 }, true],
    ['negative timeout never expires', { pinWrapStored: true, appLockTimeoutMinutes: -1, unlockedAt: 1 }, false],
    ['negative timeout still needs an unlock this session', { pinWrapStored: true, appLockTimeoutMinutes: -1 }, true],
  ])('%s', (_name, facts, expected) => {
    expect(startsLocked({ ...base, ...facts })).toBe(expected);
  });

  it('unlocks an onboarding page that has no unlock method', () => {
    const facts = { ...base, manualLock: true, pinRecordStored: true };
    expect(unlockForOnboarding(startsLocked(facts), 'onboarding', facts)).toBe(true);
    expect(unlockForOnboarding(true, 'authenticated', facts)).toBe(false);
    expect(unlockForOnboarding(true, 'onboarding', { ...facts, pinWrapStored: true })).toBe(false);
  });
});
