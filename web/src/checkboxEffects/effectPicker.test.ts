import { describe, expect, it } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import { CHECKBOX_EFFECTS } from './catalogue';
import { bulkAction, chooseRandom, deselectShown, selectShown, shownEffects, toggleEffect } from './effectPicker';
import { withEffects } from '../settings/panes/paneRules';
import { sortedEffects } from './pick';
import { defaultSettings } from '../settings/userSettings';

const entries = sortedEffects(CHECKBOX_EFFECTS, (id) => id, 'en');
const categoryLabel = (category: string) => ({ japan: 'Japan', nature: 'Nature' })[category] ?? category;
const ids = (list: { id: string }[]) => list.map((entry) => entry.id);

describe('ticking effects', () => {
  it.each([
    ['a tick while "random" makes the list that effect', ['random'], 'coin', true, ['coin'], 'coin'],
    ['a tick adds an unchosen effect and previews it', ['coin'], 'dice', true, ['coin', 'dice'], 'dice'],
    ['unticking removes the effect without a preview', ['coin', 'dice'], 'coin', false, ['dice'], null],
    ['unticking the last chosen effect leaves none', ['coin'], 'coin', false, [], null],
  ])('%s', (_, list, id, on, expected, preview) => {
    expect(toggleEffect(list, id, on)).toEqual({ list: expected, preview });
  });

  it('turning the switch off and on again after the last untick restores "random"', () => {
    const emptied = { ...defaultSettings(), taskCheckboxEffects: toggleEffect(['coin'], 'coin', false).list };
    expect(withEffects(withEffects(emptied, false), true).taskCheckboxEffects).toEqual(['random']);
  });

  it('"Random (All)" previews an effect other than the last preview', () => {
    const random = seededRandom(3);
    let last: string | null = null;
    for (let press = 0; press < 200; press += 1) {
      const change = chooseRandom(last, random);
      expect(change.list).toEqual(['random']);
      expect(change.preview).not.toBe(last);
      last = change.preview;
    }
  });
});

describe('filters and the bulk button', () => {
  it('reads "Checked" as "All" while nothing is chosen', () => {
    expect(shownEffects(entries, 'checked', '', ['random'], categoryLabel)).toHaveLength(CHECKBOX_EFFECTS.length);
    expect(ids(shownEffects(entries, 'checked', '', ['dice', 'coin'], categoryLabel))).toEqual(['coin', 'dice']);
  });

  it('matches the search against the label or the category label', () => {
    expect(ids(shownEffects(entries, 'all', 'korok', ['random'], categoryLabel))).toEqual(['korokLeaf']);
    expect(shownEffects(entries, 'all', 'JAPAN', ['random'], categoryLabel)).toHaveLength(21);
    expect(ids(shownEffects(entries, 'nature', 'japan', ['random'], categoryLabel))).toEqual([]);
  });

  it('offers no bulk button for the whole catalogue or an empty view', () => {
    expect(bulkAction(entries, entries.length, ['random'])).toBeNull();
    expect(bulkAction([], entries.length, ['random'])).toBeNull();
  });

  it('"Select all" from "random" starts from an empty list and previews one of the added effects', () => {
    const shown = shownEffects(entries, 'japan', '', ['random'], categoryLabel);
    expect(bulkAction(shown, entries.length, ['random'])).toBe('select');
    const change = selectShown(['random'], shown, seededRandom(5));
    expect(change.list).toEqual(ids(shown));
    expect(ids(shown)).toContain(change.preview);
  });

  it('"Select all" keeps the chosen effects, adds only the missing ones and previews one of those', () => {
    const shown = shownEffects(entries, 'all', 'zen', ['random'], categoryLabel);
    const change = selectShown(['coin', 'zenLotus'], shown, seededRandom(9));
    expect(change.list).toEqual(['coin', 'zenLotus', ...ids(shown).filter((id) => id !== 'zenLotus')]);
    expect(change.preview).not.toBe('zenLotus');
    expect(ids(shown)).toContain(change.preview);
  });

  it('"Deselect all" appears once every shown effect is chosen and removes only those', () => {
    const shown = shownEffects(entries, 'all', 'zen', ['random'], categoryLabel);
    const list = ['coin', ...ids(shown)];
    expect(bulkAction(shown, entries.length, list)).toBe('deselect');
    expect(deselectShown(list, shown)).toEqual({ list: ['coin'], preview: null });
  });
});
