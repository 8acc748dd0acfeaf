// Loading indicators stay invisible for their first 400 ms, measured from the first of any
// overlapping indicators, so a chain of short loads never restarts the delay and fast loads
// show nothing. The start time is forgotten 400 ms after the last indicator goes away.

export const LOADING_DELAY_MS = 400;

export function createLoadingGate(now: () => number = () => performance.now()) {
  let mounted = 0;
  let startedAt: number | null = null;
  let forgetTimer: ReturnType<typeof setTimeout> | null = null;

  return {
    /** Registers an indicator; returns the milliseconds it must still wait before showing. */
    mount(): number {
      mounted += 1;
      if (forgetTimer) {
        clearTimeout(forgetTimer);
        forgetTimer = null;
      }
      if (startedAt === null) startedAt = now();
      return Math.max(0, LOADING_DELAY_MS - (now() - startedAt));
    },
    unmount(): void {
      mounted = Math.max(0, mounted - 1);
      if (mounted > 0) return;
      forgetTimer = setTimeout(() => {
        forgetTimer = null;
        if (mounted === 0) startedAt = null;
      }, LOADING_DELAY_MS);
    },
  };
}

export const loadingGate = createLoadingGate();
