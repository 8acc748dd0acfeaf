// The account's phrase was replaced on another device (or the account was deleted): whatever this
// device holds of the old phrase can read local data, but it may no longer speak for the account.
import { createHolds } from '../core/holds';

export type PhraseReplacedStatus = 'retired' | 'deleted';

export class PhraseReplacedError extends Error {
  readonly status: PhraseReplacedStatus;

  constructor(status: PhraseReplacedStatus = 'retired') {
    super(status === 'deleted' ? 'the account was deleted' : 'the recovery phrase was replaced on another device');
    this.name = 'PhraseReplacedError';
    this.status = status;
  }
}

export type PhraseReplacedAnnouncement = { origin: string; status: PhraseReplacedStatus };
type Listener = (announcement: PhraseReplacedAnnouncement) => void;
const listeners = new Set<Listener>();

/** The phrase-change screens listen here to show the replaced state. */
export function onPhraseReplaced(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const holds = createHolds();

/**
 * While any hold is open announcements are swallowed: the device that is replacing the phrase
 * meets its own old phrase refused and must not take itself for replaced. Answers the release,
 * which counts once however often it is called.
 */
export function holdPhraseReplaced(): () => void {
  return holds.take();
}

/** The service's refusal of a retired phrase, as a function or procedure answers it. */
export function isPhraseReplacedError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { code, message } = error as { code?: unknown; message?: unknown };
  return code === 'PT403' && message === 'phrase_replaced';
}

/** Announces the replaced phrase and answers the error that ends what was running. */
export function replacedError(origin: string): PhraseReplacedError {
  announcePhraseReplaced({ origin, status: 'retired' });
  return new PhraseReplacedError('retired');
}

export function announcePhraseReplaced(announcement: PhraseReplacedAnnouncement): void {
  if (holds.count() > 0) return;
  for (const listener of [...listeners]) {
    try {
      listener(announcement);
    } catch {
      // one listener's failure does not keep the others from hearing it
    }
  }
}
