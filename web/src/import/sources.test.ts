import { describe, expect, it } from 'vitest';
import { foldText } from '../textMatching/textMatching';
import { IMPORT_SOURCES, buildCards, converterFor, filterCards, registerImportConverter, sourceEnabled } from './sources';

const matches = (query: string, text: string) => foldText(text).includes(foldText(query));
const heading = (group: string) => ({ notes: 'Notes', tasks: 'Tasks', drawings: 'Canvas', places: 'Places & tracks', calendar: 'Calendar and contacts', bookmarks: 'Bookmarks', passwords: 'Passwords' })[group]!;

describe('the source cards', () => {
  const cards = buildCards(IMPORT_SOURCES);
  const keysIn = (group: string) => cards.filter((card) => card.group === group).map((card) => card.key);

  it('keeps the full backup out of the picker and shows journal and contact sources in their host groups', () => {
    expect(cards.some((card) => card.key === 'tessellarium')).toBe(false);
    expect(keysIn('notes')).toEqual(expect.arrayContaining(['day-one', 'diaro', 'markdown-folder']));
    expect(keysIn('calendar')).toEqual(['apple-calendar', 'vcard', 'google-calendar']);
  });

  it('orders each group by sort key in code-unit order', () => {
    expect(keysIn('places')).toEqual(['gpx', 'strava', 'google-maps', 'organic-maps', 'kml-geojson']);
    expect(keysIn('passwords').slice(0, 3)).toEqual(['apple-passwords', '1password', 'bitwarden']);
    const journal = keysIn('notes');
    expect(journal.indexOf('diaro')).toBeLessThan(journal.indexOf('diarium'));
  });

  it('gives every browser a bookmarks and a passwords card, Safari with the zip too', () => {
    const safari = cards.filter((card) => card.label === 'Safari').map((card) => [card.key, card.fileTypes]);
    expect(safari).toEqual([['safari-bookmarks', '.html, .zip'], ['safari-passwords', '.csv, .zip']]);
    expect(cards.filter((card) => card.source.id === 'browser-bookmarks')).toHaveLength(7);
  });

  it.each<[string, string[]]>([
    ['keep', ['google-keep', 'keepass', 'keepassxc']],
    ['.enex', ['evernote']],
    ['places', ['gpx', 'strava', 'google-maps', 'organic-maps', 'kml-geojson']],
    ['zettlr', ['zettlr']],
  ])('finds %s by label, file type or group heading', (query, keys) => {
    const shown = filterCards(cards, query, matches, heading);
    expect(shown.noMatch).toBe(false);
    expect(shown.cards.map((card) => card.key)).toEqual(keys);
  });

  it('offers the Markdown card alone when nothing matches', () => {
    expect(filterCards(cards, 'no such app', matches, heading)).toEqual({ cards: [cards.find((card) => card.key === 'markdown-folder')], noMatch: true });
  });

  it('opens a card only once its source has a converter', async () => {
    expect(sourceEnabled('notion')).toBe(false);
    expect(converterFor('notion', () => '')).toBeNull();
    const remove = registerImportConverter('notion', async () => ({ source: 'notion', notes: [{ title: 'a', body: 'see https://x.example', tags: [], createdAt: '', updatedAt: '' }], warnings: [], transforms: [] }));
    expect(sourceEnabled('notion')).toBe(true);
    const parsed = await converterFor('notion', (count) => `linked ${count}`)!(new File([], 'x.zip'), () => {});
    expect(parsed.transforms).toEqual(['linked 1']);
    remove();
    expect(sourceEnabled('notion')).toBe(false);
  });
});
