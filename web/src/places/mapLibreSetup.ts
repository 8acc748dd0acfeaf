// The maps' shared set-up: where tiles, fonts and sprites come from, the basemap style for a shade and
// a language, and the PMTiles protocol that reads the tile archive by range requests. MapLibre itself
// is loaded on first use, so pages without a map never fetch it.
import { language_script_pairs, layers, namedFlavor } from '@protomaps/basemaps';
import type { AddProtocolResponseData, ExpressionSpecification, GetResourceResponse, LayerSpecification, StyleSpecification } from 'maplibre-gl';
import { PMTiles, Protocol } from 'pmtiles';
import { deployment } from '../boot/config';

export const TILE_ARCHIVE = 'planet-20261110.pmtiles';
const SOURCE_NAME = 'protomaps';
const DEVANAGARI_FONT = 'Noto Sans Devanagari Regular v1';
// The flavours name no fonts of their own; these are the basemap's defaults.
const REGULAR_FONT = 'Noto Sans Regular';
const BOLD_FONT = 'Noto Sans Medium';
// Symbol layers whose text is not a place name.
const UNNAMED_SYMBOL_LAYERS = new Set(['address_label', 'roads_oneway', 'roads_shields']);

export type MapSource = { tiles: string; glyphs: string; sprite: string };

/** The tile archive, glyphs and sprite of the map-tile host at `base` (the deployment's by default). */
export function mapSource(base: string = deployment.mapTilesBase): MapSource {
  return {
    tiles: `pmtiles://${base}/${TILE_ARCHIVE}`,
    glyphs: `${base}/fonts/{fontstack}/{range}.pbf`,
    sprite: `${base}/sprites/v4`,
  };
}

const SUPPORTED = new Set(language_script_pairs.map((pair) => pair.lang));

/**
 * The basemap language for an interface language tag: Chinese by script, then the tag itself, then
 * its base language; null when the basemap has neither.
 */
export function basemapLanguage(tag: string): string | null {
  const folded = tag.trim().toLowerCase().replace(/_/g, '-');
  if (['zh-tw', 'zh-hk', 'zh-mo', 'zh-hant'].includes(folded) || folded.startsWith('zh-hant-')) return 'zh-Hant';
  if (['zh', 'zh-cn', 'zh-sg', 'zh-hans'].includes(folded) || folded.startsWith('zh-hans-')) return 'zh-Hans';
  if (SUPPORTED.has(folded)) return folded;
  const base = folded.split('-')[0] ?? '';
  return SUPPORTED.has(base) ? base : null;
}

function localName(font: string): ExpressionSpecification {
  return [
    'format',
    ['coalesce', ['get', 'pgf:name'], ['get', 'name']],
    { 'text-font': ['case', ['==', ['get', 'script'], 'Devanagari'], ['literal', [DEVANAGARI_FONT]], ['literal', [font]]] },
  ];
}

/** The English layers relabelled with each feature's own name, for languages the basemap lacks. */
function localNameLayers(all: LayerSpecification[]): LayerSpecification[] {
  return all.map((layer) => {
    if (layer.type !== 'symbol' || UNNAMED_SYMBOL_LAYERS.has(layer.id)) return layer;
    const font = layer.id === 'places_country' ? BOLD_FONT : REGULAR_FONT;
    const name = localName(font);
    const textField: ExpressionSpecification = layer.id === 'places_region' ? ['step', ['zoom'], ['get', 'ref'], 6, name] : name;
    return { ...layer, layout: { ...layer.layout, 'text-field': textField, 'text-font': [font] } };
  });
}

/** The style of every map: the basemap in the shade's flavour, labelled in `language` where it can be. */
export function buildMapStyle({ dark, language, source }: { dark: boolean; language: string; source: MapSource }): StyleSpecification {
  const flavour = dark ? 'dark' : 'light';
  const lang = basemapLanguage(language);
  const basemap = layers(SOURCE_NAME, namedFlavor(flavour), { lang: lang ?? 'en' });
  return {
    version: 8,
    glyphs: source.glyphs,
    sprite: `${source.sprite}/${flavour}`,
    sources: { [SOURCE_NAME]: { type: 'vector', url: source.tiles, attribution: '' } },
    layers: lang ? basemap : localNameLayers(basemap),
  };
}

/** Whether a map or fetch error only says a request was cancelled (the map moved on); such errors are no failure. */
export function isCancelledRequest(error: unknown): boolean {
  const value = error as { name?: unknown; message?: unknown } | null;
  if (value === null || typeof value !== 'object') return false;
  return value.name === 'AbortError' || (typeof value.message === 'string' && /abort|cancel/i.test(value.message));
}

type ProtocolHost = Pick<typeof import('maplibre-gl'), 'addProtocol'>;

let registered = false;

/**
 * Registers "pmtiles" once per page over one shared archive reader. A request that fails other than
 * by cancellation clears the reader's cache first, so the next request reads the archive's header
 * again (the archive may have been replaced on the host) instead of reusing a stale directory.
 */
export function registerPmtilesProtocol(host: ProtocolHost, base: string = deployment.mapTilesBase): void {
  if (registered) return;
  registered = true;
  const protocol = new Protocol();
  const archive = new PMTiles(`${base}/${TILE_ARCHIVE}`);
  protocol.add(archive);
  host.addProtocol('pmtiles', async (params, abort) => {
    try {
      return (await protocol.tile(params, abort)) as GetResourceResponse<AddProtocolResponseData>;
    } catch (error) {
      if (!abort.signal.aborted && !isCancelledRequest(error)) await archive.cache.invalidate(archive.source);
      throw error;
    }
  });
}

export type MapLibre = typeof import('maplibre-gl');
let loading: Promise<MapLibre> | null = null;

/** MapLibre with its bundled worker and the PMTiles protocol; one load per page, forgotten when it fails. */
export function loadMapLibre(): Promise<MapLibre> {
  loading ??= (async () => {
    const [maplibre, worker] = await Promise.all([
      import('maplibre-gl'),
      import('maplibre-gl/dist/maplibre-gl-worker.mjs?url'),
      import('maplibre-gl/dist/maplibre-gl.css'),
    ]);
    // MapLibre finds its worker beside its own module only on http(s) pages; the app's own scheme is not.
    maplibre.setWorkerUrl(new URL(worker.default, document.baseURI).href);
    registerPmtilesProtocol(maplibre);
    return maplibre;
  })().catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

// Test builds list the maps on the page, so browser checks can ask a map where its markers stand.
const liveMaps = new Set<unknown>();
export function noteLiveMap(map: unknown): () => void {
  if (import.meta.env.MODE !== 'test') return () => undefined;
  liveMaps.add(map);
  return () => void liveMaps.delete(map);
}
export const listLiveMaps = (): unknown[] => [...liveMaps];
