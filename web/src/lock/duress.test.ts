import { afterEach, describe, expect, test } from 'vitest';
import { duressWipe, resetDuress } from './duress';

describe('the duress wipe', () => {
  afterEach(resetDuress);

  test('runs once however often it is asked, signs out before wiping, and reloads even when signing out fails', async () => {
    const steps: string[] = [];
    let finishSignOut: () => void = () => {};
    const run = {
      signOut: () =>
        new Promise<void>((_resolve, reject) => {
          steps.push('sign out');
          finishSignOut = () => reject(new Error('offline'));
        }),
      wipeLocal: async () => void steps.push('wipe'),
      reload: () => void steps.push('reload'),
    };
    const first = duressWipe(run);
    const second = duressWipe(run);
    finishSignOut();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(steps).toEqual(['sign out', 'wipe', 'reload']);
  });
});
