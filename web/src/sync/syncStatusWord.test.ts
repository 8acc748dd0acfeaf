// The status word's order: each row's facts hold everything of the rows below it too, so a word
// that wins too late or too early shows.
import { describe, expect, it } from 'vitest';
import { statusWord, type StatusFacts } from './syncStatusWord';

const calm: StatusFacts = {
  demo: false,
  belowFloor: false,
  paused: false,
  online: true,
  syncing: false,
  failedNotes: 0,
  haltedNotes: null,
  log: 'ok',
  standing: null,
  notesInStorage: false,
  waitingFiles: 0,
  wifiHold: false,
  filesWaitingForSpace: 0,
  refusedFiles: 0,
};

// From the weakest to the strongest: each row adds its fact to all the rows before it.
const ladder: Array<[string, Partial<StatusFacts>, string]> = [
  ['refused files', { refusedFiles: 2 }, 'refusedFiles'],
  ['files waiting', { waitingFiles: 3 }, 'uploading'],
  ['every waiting file waits for space', { filesWaitingForSpace: 3 }, 'storageFull'],
  ['Wi-Fi holds the files', { wifiHold: true }, 'wifiHold'],
  ['the storage has a standing', { standing: 'unreachable' }, 'ownStorage'],
  ['the last pull failed', { log: 'pullFailed' }, 'notSynced'],
  ['notes failed to push', { failedNotes: 4 }, 'notBackedUp'],
  ['a pass runs', { syncing: true }, 'syncing'],
  ['offline', { online: false }, 'offline'],
  ['paused by the user', { paused: true }, 'paused'],
  ['below the version floor', { belowFloor: true }, 'floor'],
  ['the demo', { demo: true }, 'demo'],
];

describe('statusWord', () => {
  it('is "Synced" with nothing to say, without a tooltip', () => {
    expect(statusWord(calm)).toEqual({ state: 'synced', word: 'syncStatus:word.synced', tooltip: null });
  });

  it.each(ladder.map((row, index) => [row[0], index] as const))('%s wins over everything below it', (_name, index) => {
    const facts = ladder.slice(0, index + 1).reduce<StatusFacts>((sum, [, add]) => ({ ...sum, ...add }), calm);
    expect(statusWord(facts).state).toBe(ladder[index]![2]);
  });

  it.each([
    ['some waiting files have space', { waitingFiles: 3, filesWaitingForSpace: 2 }, 'uploading', { key: 'syncStatus:tooltip.uploading', values: { count: 3 } }],
    ['a halted pass counts what it left', { failedNotes: 1, haltedNotes: 7 }, 'notBackedUp', { key: 'syncStatus:tooltip.halted', values: { count: 7 } }],
    ['a first sync not finished', { log: 'never' }, 'notSynced', { key: 'syncStatus:tooltip.neverSynced' }],
    ['storage out of reach with files only', { standing: 'unreachable', waitingFiles: 5 }, 'ownStorage', { key: 'syncStatus:standing.unreachableFiles', values: { count: 5 } }],
    ['storage out of reach with the notes in it', { standing: 'unreachable', notesInStorage: true }, 'ownStorage', { key: 'syncStatus:standing.unreachableNotes' }],
    ['storage wants the secret', { standing: 'enter-secret' }, 'ownStorage', { key: 'syncStatus:standing.enter-secret' }],
  ] as const)('%s', (_name, facts, state, tooltip) => {
    const word = statusWord({ ...calm, ...facts });
    expect(word.state).toBe(state);
    expect(word.tooltip).toEqual(tooltip);
  });
});
