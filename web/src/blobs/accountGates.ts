// What every blob backend of one account shares in this page: the pause after a rate-limit
// refusal, the hold on new uploads after the day's upload limit, and one session refresh at a time.

/** How long an account waits after the files host says it is rate limited. */
export const RATE_LIMIT_PAUSE_MS = 30_000;
const DAY_MS = 86_400_000;

const rateLimitedUntil = new Map<string, number>();
const heldUntil = new Map<string, number>();
const refreshing = new Map<string, Promise<void>>();

/** The next UTC midnight after `now` (ms). */
export const nextUtcMidnight = (now: number): number => (Math.floor(now / DAY_MS) + 1) * DAY_MS;

/** Pauses every request of the account for the rate-limit pause, counted from `now`. */
export function pauseForRateLimit(pubkey: string, now: number): void {
  rateLimitedUntil.set(pubkey, Math.max(rateLimitedUntil.get(pubkey) ?? 0, now + RATE_LIMIT_PAUSE_MS));
}

/** How many ms the account still waits before its next request; 0 when it may go now. */
export function rateLimitWaitMs(pubkey: string, now: number): number {
  const until = rateLimitedUntil.get(pubkey);
  if (until === undefined) return 0;
  if (until <= now) {
    rateLimitedUntil.delete(pubkey);
    return 0;
  }
  return Math.min(until - now, RATE_LIMIT_PAUSE_MS);
}

/** After an upload-limit refusal at `now`: new uploads of the account wait until the next UTC midnight. */
export function holdUploads(pubkey: string, now: number): void {
  heldUntil.set(pubkey, nextUtcMidnight(now));
}

/** The time (ms) until which new uploads of the account are refused, or null when they may go. */
export function uploadsHeldUntil(pubkey: string, now: number = Date.now()): number | null {
  const until = heldUntil.get(pubkey);
  if (until === undefined) return null;
  if (until <= now) {
    heldUntil.delete(pubkey);
    return null;
  }
  return until;
}

/**
 * Runs `refresh` for the account unless one is already running, in which case the caller waits for
 * that one: requests that meet an expired token together cause one refresh.
 */
export function refreshOnce(pubkey: string, refresh: () => Promise<void>): Promise<void> {
  const running = refreshing.get(pubkey);
  if (running) return running;
  const started = refresh().finally(() => refreshing.delete(pubkey));
  refreshing.set(pubkey, started);
  return started;
}

/** Forgets every pause and hold (sign-out, tests). */
export function clearAccountGates(): void {
  rateLimitedUntil.clear();
  heldUntil.clear();
  refreshing.clear();
}
