// The account's phrase was replaced on another device (or the account was deleted): whatever this
// device holds of the old phrase can read local data, but it may no longer speak for the account.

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

export function announcePhraseReplaced(announcement: PhraseReplacedAnnouncement): void {
  for (const listener of [...listeners]) {
    try {
      listener(announcement);
    } catch {
      // one listener's failure does not keep the others from hearing it
    }
  }
}
