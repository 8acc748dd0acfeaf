// A count of open holds, for work that must wait while something else runs (a PIN change, a
// phrase change, a write before a reload). Taking a hold answers its release, which counts once
// however often it is called; the last release runs `onIdle`.

export interface Holds {
  take: () => () => void;
  count: () => number;
  /** Forgets every open hold (test reach between cases); releases of the forgotten ones do nothing. */
  clear: () => void;
}

export function createHolds(onIdle?: () => void): Holds {
  let open = 0;
  let generation = 0;
  return {
    take() {
      open += 1;
      const taken = generation;
      let released = false;
      return () => {
        if (released || taken !== generation) return;
        released = true;
        open -= 1;
        if (open === 0) onIdle?.();
      };
    },
    count: () => open,
    clear() {
      open = 0;
      generation += 1;
    },
  };
}
