// When a drawing's body is written: the library reports every change, most of which (pointer moves,
// selection, scrolling) change nothing stored. The first report only sets the baseline; a changed
// signature or a newly stored picture schedules one save after a quiet half second, and leaving the
// drawing saves at once.

export const SAVE_DELAY_MS = 500;

export interface DrawingSaverDeps {
  /** The body text of what the library holds now. */
  serialize: () => string;
  /** Hands a new body to whoever stores it. */
  onBodyChange: (body: string) => void;
  /** The body as stored when the drawing opened. */
  initialBody: string;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export interface DrawingSaver {
  /** A report of the library with its signature (see `saveSignature`). */
  report(signature: string): void;
  /** A picture got its image-store reference: the body must pick it up. */
  pictureStored(): void;
  /** Runs a waiting save now; answers whether anything was waiting. */
  flush(): boolean;
  /** The body last written (or the one it opened with). */
  lastBody(): string;
}

export function createDrawingSaver(deps: DrawingSaverDeps): DrawingSaver {
  const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = deps.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  let baseline: string | null = null;
  let timer: unknown = null;
  let last = deps.initialBody;
  const save = () => {
    timer = null;
    const body = deps.serialize();
    if (body === last) return;
    last = body;
    deps.onBodyChange(body);
  };
  const schedule = () => {
    if (timer !== null) clearTimer(timer);
    timer = setTimer(save, SAVE_DELAY_MS);
  };
  return {
    report(signature) {
      if (baseline === null) {
        baseline = signature;
        return;
      }
      if (signature === baseline) return;
      baseline = signature;
      schedule();
    },
    pictureStored: schedule,
    flush() {
      if (timer === null) return false;
      clearTimer(timer);
      save();
      return true;
    },
    lastBody: () => last,
  };
}
