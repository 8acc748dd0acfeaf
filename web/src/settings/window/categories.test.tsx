import { describe, expect, it } from 'vitest';
import { settingsCategories } from './categories';
import { settingsConditions } from './conditions';

const conditions = settingsConditions({ desktop: true, os: 'Linux', touchOnly: false, demo: false, ownStorageOpen: true });
const badges = (updateAvailable: boolean) =>
  settingsCategories({ t: (key) => key, conditions, locale: 'en', onImported: () => undefined, updateAvailable })
    .filter((category) => category.badgeTip !== undefined)
    .map((category) => [category.id, category.badgeTip]);

describe('the settings rail', () => {
  it('marks only the About entry while a newer version is known', () => {
    expect(badges(true)).toEqual([['about', 'common:update.available']]);
    expect(badges(false)).toEqual([]);
  });
});
