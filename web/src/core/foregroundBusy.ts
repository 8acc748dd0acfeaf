// Long operations the user waits for take a hold here; background work that can wait (the
// re-encryption pass) yields while any hold is open.

let holds = 0;

/** Takes a hold; the answer releases it, and counts once however often it is called. */
export function holdForegroundBusy(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
  };
}

/** The number of open holds. */
export function foregroundBusy(): number {
  return holds;
}
