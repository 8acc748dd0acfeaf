import { layers, namedFlavor } from '@protomaps/basemaps';
import { describe, expect, it } from 'vitest';
import { basemapLanguage, buildMapStyle, isCancelledRequest, mapSource } from './mapLibreSetup';

const source = mapSource('https://tiles.example.org');

describe('map style', () => {
  it.each([
    ['zh-TW', 'zh-Hant'],
    ['zh_HK', 'zh-Hant'],
    ['zh-mo', 'zh-Hant'],
    ['zh-Hant-TW', 'zh-Hant'],
    ['zh', 'zh-Hans'],
    ['zh-CN', 'zh-Hans'],
    ['zh-SG', 'zh-Hans'],
    ['zh-Hans-SG', 'zh-Hans'],
    [' DE ', 'de'],
    ['pt-BR', 'pt'],
    ['en-US', 'en'],
    ['ca', null],
    ['th', null],
    ['', null],
  ])('labels a map for %j in %j', (tag, expected) => {
    expect(basemapLanguage(tag)).toBe(expected);
  });

  it('reads tiles, glyphs and the shade\'s sprite from the map-tile host', () => {
    const style = buildMapStyle({ dark: true, language: 'de', source });
    expect(style.sources.protomaps).toEqual({ type: 'vector', url: 'pmtiles://https://tiles.example.org/planet-20261110.pmtiles', attribution: '' });
    expect(style.glyphs).toBe('https://tiles.example.org/fonts/{fontstack}/{range}.pbf');
    expect(style.sprite).toBe('https://tiles.example.org/sprites/v4/dark');
    expect(style.layers).toEqual(layers('protomaps', namedFlavor('dark'), { lang: 'de' }));
  });

  it('labels places by their own names where the basemap lacks the language', () => {
    const style = buildMapStyle({ dark: false, language: 'ca', source });
    const english = layers('protomaps', namedFlavor('light'), { lang: 'en' });
    const byId = new Map(style.layers.map((layer) => [layer.id, layer]));
    const layout = (id: string) => (byId.get(id) as { layout: Record<string, unknown> }).layout;
    const own = (font: string) => [
      'format',
      ['coalesce', ['get', 'pgf:name'], ['get', 'name']],
      { 'text-font': ['case', ['==', ['get', 'script'], 'Devanagari'], ['literal', ['Noto Sans Devanagari Regular v1']], ['literal', [font]]] },
    ];
    expect(layout('places_locality')['text-field']).toEqual(own('Noto Sans Regular'));
    expect(layout('places_country')['text-field']).toEqual(own('Noto Sans Medium'));
    expect(layout('places_country')['text-font']).toEqual(['Noto Sans Medium']);
    expect(layout('places_region')['text-field']).toEqual(['step', ['zoom'], ['get', 'ref'], 6, own('Noto Sans Regular')]);
    for (const id of ['address_label', 'roads_oneway', 'roads_shields', 'earth', 'water']) expect(byId.get(id)).toEqual(english.find((layer) => layer.id === id));
    expect(style.layers.map((layer) => layer.id)).toEqual(english.map((layer) => layer.id));
  });

  it.each([
    [{ name: 'AbortError', message: 'The user aborted a request.' }, true],
    [new Error('Request cancelled'), true],
    [new Error('Failed to fetch'), false],
    [new Error('Bad response code: 500'), false],
    [null, false],
    ['abort', false],
  ])('counts %j as a cancelled request: %j', (error, expected) => {
    expect(isCancelledRequest(error)).toBe(expected);
  });
});
