import { hasBioRecord } from '../authStorage/biometricRecord';
import { hasPinVerifier } from '../authStorage/pin';
import { hasPinRecord } from '../authStorage/pinWrap';
import { MANUAL_LOCK_KEY } from '../boot/lockAtStart';
import { createHolds } from '../core/holds';

// The app lock engine: locks after the window sat idle for the chosen time, and on demand.

export const IDLE_CHECK_MS = 5_000;
export const ACTIVITY_EVENTS = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;
export const REOPEN_NOTE_KEY = 'tessellarium.lockReopenNote';
export const TIMEOUT_CHOICES = [1, 5, 15, 30, 60, 240, 480, 720, -1] as const;
export const DEFAULT_TIMEOUT_MINUTES = 5;

export type LockSettings = { appLockEnabled: boolean; appLockTimeoutMinutes?: number | null; pinTimeoutMinutes?: number | null };

/** A stored 0 reads as the default; a missing lock timeout takes the PIN timeout's. */
export function effectiveLockTimeout(settings: LockSettings): number {
  const pin = settings.pinTimeoutMinutes === 0 || settings.pinTimeoutMinutes == null ? DEFAULT_TIMEOUT_MINUTES : settings.pinTimeoutMinutes;
  const lock = settings.appLockTimeoutMinutes;
  if (lock == null) return pin;
  return lock === 0 ? DEFAULT_TIMEOUT_MINUTES : lock;
}

/** A lock screen has something to open with: a biometric record, a PIN-wrapped phrase or a PIN record. */
export function canLock(): boolean {
  return hasBioRecord() || hasPinRecord() || hasPinVerifier();
}

/** An onboarding state with nothing that could open a lock shows onboarding, not the lock screen. */
export function lockOnOnboarding(state: string): boolean {
  return state === 'onboarding' && !hasBioRecord() && !hasPinRecord();
}

export interface IdleLockDeps {
  settings: () => LockSettings;
  /** A record exists that can open the lock again after an idle lock. */
  unlockRecordHere: () => boolean;
  now: () => number;
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
}

function defaultDeps(): IdleLockDeps {
  return {
    settings: () => ({ appLockEnabled: false }),
    unlockRecordHere: () => hasBioRecord() || hasPinRecord(),
    now: () => Date.now(),
    target: window,
    document,
  };
}

type Engine = { lock: () => void; suspended: boolean; lastActivity: number; lastResume: number };
let engine: Engine | null = null;

/** Installs the activity listeners and the 5-second check; answers the function that stops them. */
export function startIdleLock(onLock: () => void, overrides: Partial<IdleLockDeps> = {}): () => void {
  const deps = { ...defaultDeps(), ...overrides };
  const own: Engine = { lock: onLock, suspended: false, lastActivity: deps.now(), lastResume: deps.now() };
  engine = own;
  const activity = () => {
    own.lastActivity = deps.now();
  };
  const check = () => {
    if (own.suspended || engine !== own) return;
    const settings = deps.settings();
    if (!settings.appLockEnabled || !deps.unlockRecordHere()) return;
    const minutes = effectiveLockTimeout(settings);
    if (minutes <= 0) return;
    if (deps.now() - Math.max(own.lastActivity, own.lastResume) >= minutes * 60_000) lock(own);
  };
  const visible = () => {
    if (deps.document.visibilityState === 'visible') check();
  };
  for (const name of ACTIVITY_EVENTS) deps.target.addEventListener(name, activity, { capture: true, passive: true });
  deps.document.addEventListener('visibilitychange', visible);
  const timer = setInterval(check, IDLE_CHECK_MS);
  suspendClock = deps.now;
  return () => {
    clearInterval(timer);
    for (const name of ACTIVITY_EVENTS) deps.target.removeEventListener(name, activity, { capture: true });
    deps.document.removeEventListener('visibilitychange', visible);
    if (engine === own) engine = null;
  };
}

let suspendClock: () => number = () => Date.now();

function lock(own: Engine): void {
  own.lastActivity = suspendClock();
  // A write under the hold finishes first; the lock follows the last release.
  whenReloadLockFree('lock', () => {
    if (engine === own) own.lock();
  });
}

// The reload-and-lock hold: while a write holds it, an idle or manual lock and a page reload wait,
// and the last release runs what waited (one lock and one reload at most).
const waiting = new Map<string, () => void>();
const holds = createHolds(() => {
  const actions = [...waiting.values()];
  waiting.clear();
  for (const action of actions) action();
});

/** Takes the hold; answers its release, which acts once however often it is called. Taking never fails. */
export function reloadLockHold(): () => void {
  return holds.take();
}

/** Runs the action now, or, while the hold is taken, once the last hold is released (a later one of the same kind replaces it). */
export function whenReloadLockFree(kind: 'lock' | 'reload', action: () => void): void {
  if (holds.count() === 0) action();
  else waiting.set(kind, action);
}

/** Pauses the idle clock while a native dialog or a long task holds the window; resuming counts as activity. */
export function suspendIdleLock(suspended: boolean): void {
  if (!engine) return;
  engine.suspended = suspended;
  if (!suspended) engine.lastResume = suspendClock();
}

/** The manual lock: only while the engine runs and something can open the lock. */
export function lockNow(beforeLock: () => void = () => {}): boolean {
  if (!engine || !canLock()) return false;
  try {
    localStorage.setItem(MANUAL_LOCK_KEY, '1');
  } catch {
    // the lock still shows; only a restart would forget it was manual
  }
  beforeLock();
  lock(engine);
  return true;
}

export function isManuallyLocked(): boolean {
  try {
    return localStorage.getItem(MANUAL_LOCK_KEY) === '1';
  } catch {
    return false;
  }
}

export function clearManualLock(): void {
  try {
    localStorage.removeItem(MANUAL_LOCK_KEY);
  } catch {
    // nothing to clear in a storage that cannot be read
  }
}

export function rememberOpenNote(noteId: string | null): void {
  try {
    if (noteId) sessionStorage.setItem(REOPEN_NOTE_KEY, noteId);
    else sessionStorage.removeItem(REOPEN_NOTE_KEY);
  } catch {
    // the note simply is not reopened
  }
}

export function savedReopenNote(): string | null {
  try {
    return sessionStorage.getItem(REOPEN_NOTE_KEY);
  } catch {
    return null;
  }
}

export function clearReopenNote(): void {
  rememberOpenNote(null);
}
