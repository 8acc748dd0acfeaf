import { describe, expect, it } from 'vitest';
import { sourceCode } from './languageChoice';
import { load } from './langidEngine';
import { detectionSample, segment } from './translationUnits';

// eld's real data through the worker's engine, then the sheet's mapping to a translation code.
describe('detecting a note\'s language', () => {
  it.each([
    ['German', 'Morgen fahren wir mit dem Zug nach Hamburg und besuchen die Großeltern, die sich sehr darauf freuen.', 'en', 'de', 'de'],
    ['French', 'Nous partons demain matin pour Lyon, et nous resterons chez nos amis pendant toute la semaine.', 'en', 'fr', 'fr'],
    ['English', 'The garden needs water every evening until the tomatoes are ripe enough to pick.', 'de', 'en', 'en'],
    // eld says "no"; the models are Norwegian Bokmål's.
    ['Norwegian', 'Hei, jeg heter Kari og jeg bor i Oslo sammen med familien min.', 'en', 'no', 'nb'],
    ['simplified Chinese', '我们的国家很大，这里有很多人在学习汉语。', 'en', 'zh', 'zh-Hans'],
    ['traditional Chinese', '我們的國家很大，這裡有很多人在學習漢語。', 'en', 'zh', 'zh-Hant'],
    // As many traditional as simplified characters: the interface language decides.
    ['a tie under zh-TW', '國家和国家', 'zh-TW', 'zh', 'zh-Hant'],
    ['a tie under English', '國家和国家', 'en', 'zh', 'zh-Hans'],
  ])('%s', async (_name, text, ui, detected, code) => {
    const engine = await load();
    const sample = detectionSample(segment(text));
    expect(await engine.run(sample, () => {})).toBe(detected);
    expect(sourceCode(detected, text, ui).code).toBe(code);
  });

  it('finds nothing to detect in a note of only code and a delimiter row', () => {
    expect(detectionSample(segment('```\nconst a = 1;\n```\n\n| --- | --- |')).trim()).toBe('');
  });
});
