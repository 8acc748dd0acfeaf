// A quiet moment of the page, apart from the editor's code so that callers load nothing with it.

/** Runs `work` once the page has a quiet moment (at the latest after `timeoutMs`). */
export function whenIdle(work: () => void, timeoutMs = 2000): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(() => work(), { timeout: timeoutMs });
    return () => cancelIdleCallback(handle);
  }
  // WebKitGTK has no idle callbacks: a short pause after the first screens settle stands in.
  const timer = setTimeout(work, 300);
  return () => clearTimeout(timer);
}
