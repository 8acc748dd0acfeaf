// Long operations the user waits for take a hold here; background work that can wait (the
// re-encryption pass) yields while any hold is open.
import { createHolds } from './holds';

const busy = createHolds();

/** Takes a hold; the answer releases it, and counts once however often it is called. */
export const holdForegroundBusy = busy.take;

/** The number of open holds. */
export const foregroundBusy = busy.count;
