import { describe, expect, it } from 'vitest';
import { load } from './langidEngine';

describe('the language detector', () => {
  it.each([
    ['de', 'Morgen fahren wir mit dem Zug nach Hamburg und besuchen die Großeltern, die sich sehr darauf freuen.'],
    ['fr', 'Nous partons demain matin pour Lyon, et nous resterons chez nos amis pendant toute la semaine.'],
    // Norwegian comes back as eld's "no"; the sheet maps it to the "nb" models.
    ['no', 'Vi skal reise til Bergen i morgen, og jeg gleder meg veldig til å se fjellene igjen.'],
    ['en', 'The garden needs water every evening until the tomatoes are ripe enough to pick.'],
    ['ja', '明日は朝早く起きて、駅まで歩いて電車に乗ります。'],
  ])('names %s as eld reports it', async (code, text) => {
    const engine = await load();
    expect(await engine.run(text, () => {})).toBe(code);
  });
});
