import { afterEach, describe, expect, it } from 'vitest';
import { isLateFieldsEnabled, isSealingEnabled, setLateFieldsEnabled, setSealingEnabled } from '../db/sealSwitches';
import { startSealedWrites } from './sealedWrites';
import { resetWriterStateForTests, startWriterGeneration } from './writerGeneration';

afterEach(() => {
  resetWriterStateForTests();
  setSealingEnabled(false);
  setLateFieldsEnabled(false);
});

describe('sealed writes at boot', () => {
  it('are on once the page announces itself as the writer', () => {
    let sealingWhenAnnounced = false;
    startSealedWrites(() => {
      startWriterGeneration({
        createChannel: () => ({ postMessage: () => (sealingWhenAnnounced = isSealingEnabled()), close() {} }) as unknown as BroadcastChannel,
        session: () => null,
        reload: () => {},
      });
    });
    // The switches are on before other pages hear of this one.
    expect(sealingWhenAnnounced).toBe(true);
    expect(isLateFieldsEnabled()).toBe(true);
  });

  it('are on even where no broadcast channel exists', () => {
    startSealedWrites(() => startWriterGeneration({ createChannel: null, session: () => null, reload: () => {} }));
    expect(isSealingEnabled()).toBe(true);
    expect(isLateFieldsEnabled()).toBe(true);
  });
});
