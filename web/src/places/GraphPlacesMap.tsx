// The places map: every placed item as a pin over the basemap (grouped where pins would overlap), their
// tracks as lines, zoom and fit buttons and the map's credits. Reports which items the view holds.
import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import { deployment } from '../boot/config';
import { openExternalLink } from '../editor/linkClicks';
import { clickWasRouted } from '../platform/links';
import { mountLiveMap, paintedDark, TRACK_BLUE } from './NoteLocationMap';
import { groupPins, idsInView, initialView, samePlace, placesBounds, type PinGroup, type PlacesMapItem } from './placesMapModel';
import './maps.css';

export type PlacesMapPin = PlacesMapItem & { title: string; kind: string; initials?: string; color: string };

export type GraphPlacesMapProps = {
  items: readonly PlacesMapPin[];
  focusedId?: string | null;
  selectedIds: readonly string[];
  onSelect: (ids: string[]) => void;
  onOpen: (id: string) => void;
  /** The ids inside the view after each move, when they changed; null once the map cannot show. */
  onViewChange?: (ids: string[] | null) => void;
  height: number | string;
};

const ACCENT = 'var(--zq-accent, #2563eb)';

function trackData(items: readonly PlacesMapPin[], selected: readonly string[]) {
  return {
    type: 'FeatureCollection' as const,
    features: items
      .filter((item) => (item.points?.length ?? 0) > 1)
      .map((item) => ({
        type: 'Feature' as const,
        properties: { id: item.id, selected: selected.includes(item.id) },
        geometry: { type: 'LineString' as const, coordinates: item.points!.map(([lat, lng]) => [lng, lat]) },
      })),
  };
}

export function GraphPlacesMap({ items, focusedId = null, selectedIds, onSelect, onOpen, onViewChange, height }: GraphPlacesMapProps): ReactElement {
  const { t, i18n } = useTranslation('editor');
  const container = useRef<HTMLDivElement>(null);
  const mapRef = useRef<MapLibreMap | null>(null);
  const [groups, setGroups] = useState<PinGroup[]>([]);
  const [failed, setFailed] = useState(false);
  const [build, setBuild] = useState(0);
  const [loaded, setLoaded] = useState(false);
  // The latest props, read by the map's handlers without rebuilding the map.
  const latest = useRef({ items, selectedIds, onSelect, onOpen, onViewChange });
  latest.current = { items, selectedIds, onSelect, onOpen, onViewChange };
  const reported = useRef<string | null>(null);

  const regroup = useCallback(() => {
    const map = mapRef.current;
    if (!map) return;
    const canvas = map.getContainer();
    const size = { width: canvas.clientWidth, height: canvas.clientHeight };
    const projected = latest.current.items.map((item) => {
      const point = map.project([item.lng, item.lat]);
      return { id: item.id, x: point.x, y: point.y };
    });
    setGroups(groupPins(projected, size));
  }, []);

  const reportView = useCallback(() => {
    const map = mapRef.current;
    if (!map) return;
    const view = map.getBounds();
    const ids = idsInView(latest.current.items, [
      [view.getWest(), view.getSouth()],
      [view.getEast(), view.getNorth()],
    ]);
    const key = ids.join('\n');
    if (key === reported.current) return;
    reported.current = key;
    latest.current.onViewChange?.(ids);
  }, []);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    let frame = 0;
    setFailed(false);
    setLoaded(false);
    const stop = mountLiveMap(element, {
      options: ({ setup }) => {
        const first = initialView(latest.current.items, focusedId, { width: element.clientWidth, height: element.clientHeight });
        return {
          style: setup.buildMapStyle({ dark: paintedDark(), language: i18n.language, source: setup.mapSource() }),
          attributionControl: false,
          dragRotate: false,
          pitchWithRotate: false,
          touchPitch: false,
          maxPitch: 0,
          ...('bounds' in first ? { bounds: first.bounds, fitBoundsOptions: { padding: first.padding, maxZoom: first.maxZoom } } : first),
        };
      },
      ready: (shown) => {
        mapRef.current = shown;
        // Pins follow the map at most once per frame.
        shown.on('move', () => {
          if (frame === 0)
            frame = requestAnimationFrame(() => {
              frame = 0;
              regroup();
            });
        });
        shown.on('moveend', reportView);
        shown.on('click', (event) => {
          const hit = shown.getLayer('places-track-line') ? shown.queryRenderedFeatures(event.point, { layers: ['places-track-line'] })[0] : undefined;
          const id = hit?.properties?.id;
          latest.current.onSelect(typeof id === 'string' ? [id] : []);
        });
        regroup();
        reportView();
      },
      loaded: (shown) => {
        const blue = paintedDark() ? TRACK_BLUE.dark : TRACK_BLUE.light;
        shown.addSource('places-tracks', { type: 'geojson', data: trackData(latest.current.items, latest.current.selectedIds) });
        const round = { 'line-join': 'round', 'line-cap': 'round' } as const;
        const selected = (on: number, off: number) => ['case', ['get', 'selected'], on, off] as ['case', ['get', string], number, number];
        shown.addLayer({ id: 'places-track-halo', type: 'line', source: 'places-tracks', layout: round, paint: { 'line-color': blue, 'line-width': selected(9, 6), 'line-opacity': selected(0.32, 0.14) } });
        shown.addLayer({ id: 'places-track-line', type: 'line', source: 'places-tracks', layout: round, paint: { 'line-color': blue, 'line-width': selected(4, 2.5), 'line-opacity': selected(0.98, 0.68) } });
        setLoaded(true);
      },
      onFail: () => {
        cancelAnimationFrame(frame);
        mapRef.current = null;
        reported.current = null;
        latest.current.onViewChange?.(null);
        setFailed(true);
      },
    });
    return () => {
      cancelAnimationFrame(frame);
      stop();
      mapRef.current = null;
    };
    // Rebuilt on "retry" and for another focus; the items are followed below without a rebuild.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [build, focusedId]);

  // Light and dark, or another language, swap the style in place.
  const dark = paintedDark();
  useEffect(() => {
    void import('./mapLibreSetup').then((setup) => {
      // The track layers are the map's own additions and stay across the swap.
      mapRef.current?.setStyle(setup.buildMapStyle({ dark, language: i18n.language, source: setup.mapSource() }), {
        diff: true,
        transformStyle: (previous, next) => {
          const tracks = previous?.sources['places-tracks'];
          if (!previous || !tracks) return next;
          return { ...next, sources: { ...next.sources, 'places-tracks': tracks }, layers: [...next.layers, ...previous.layers.filter((layer) => layer.id.startsWith('places-track'))] };
        },
      });
    });
  }, [dark, i18n.language]);

  useEffect(() => {
    regroup();
    reportView();
    mapRef.current?.getSource<GeoJSONSource>('places-tracks')?.setData(trackData(items, selectedIds));
  }, [items, selectedIds, loaded, regroup, reportView]);

  const byId = new Map(items.map((item) => [item.id, item]));
  const clickGroup = (group: PinGroup) => {
    const map = mapRef.current;
    const members = group.ids.map((id) => byId.get(id)).filter((item): item is PlacesMapPin => item !== undefined);
    if (!map || group.ids.length === 1 || samePlace(members) || map.getZoom() >= 17) {
      onSelect(group.ids);
      return;
    }
    map.fitBounds(placesBounds(members), { padding: 48, maxZoom: 17, duration: 500 });
  };
  const fitAll = () => {
    const map = mapRef.current;
    if (!map || items.length === 0) return;
    const first = initialView(items, null, { width: map.getContainer().clientWidth, height: map.getContainer().clientHeight });
    if ('bounds' in first) map.fitBounds(first.bounds, { padding: first.padding, maxZoom: first.maxZoom, duration: 500 });
    else map.easeTo({ center: first.center, zoom: first.zoom, duration: 500 });
  };
  const credit = (url: string, text: string) => (
    <a
      href={url}
      onClick={(event) => {
        event.preventDefault();
        if (!clickWasRouted(event.nativeEvent)) openExternalLink(url);
      }}
    >
      {text}
    </a>
  );

  if (failed) {
    return (
      <div className="zq-map-fallback zq-places-map-fallback" style={{ height }}>
        <span>{t('places.map.fallback')}</span>
        <button
          type="button"
          className="zq-places-map-retry"
          onClick={() => {
            // The map's box comes back first, so the new map has somewhere to draw.
            setFailed(false);
            setBuild((count) => count + 1);
          }}
        >
          {t('places.map.retry')}
        </button>
      </div>
    );
  }
  return (
    <div className="zq-places-map" style={{ height }}>
      <div ref={container} className="zq-places-map-canvas" data-loaded={loaded ? 'true' : undefined} />
      <div className="zq-places-pins">
        {groups.map((group) => {
          const item = group.ids.length === 1 ? byId.get(group.ids[0]!) : undefined;
          const contact = item?.kind === 'contact';
          const size = item ? (contact ? 28 : 16) : undefined;
          return (
            <button
              key={group.key}
              type="button"
              className={`zq-places-pin${item ? '' : ' zq-places-group'}`}
              data-key={group.key}
              data-count={group.ids.length}
              aria-pressed={group.ids.some((id) => selectedIds.includes(id))}
              title={item?.title ?? String(group.ids.length)}
              style={{
                left: group.x,
                top: group.y,
                width: size,
                height: size,
                padding: item ? 0 : group.ids.length >= 10 ? '2px 8px' : '2px 6px',
                background: item ? item.color : ACCENT,
              }}
              onClick={(event) => {
                event.stopPropagation();
                clickGroup(group);
              }}
              onDoubleClick={() => item && onOpen(item.id)}
            >
              {item ? (contact ? item.initials?.slice(0, 2) : '') : group.ids.length}
            </button>
          );
        })}
      </div>
      <div className="zq-places-map-buttons">
        <button type="button" aria-label={t('places.map.zoomIn')} onClick={() => mapRef.current?.zoomIn()}>
          +
        </button>
        <button type="button" aria-label={t('places.map.zoomOut')} onClick={() => mapRef.current?.zoomOut()}>
          −
        </button>
        <button type="button" className="zq-places-map-fit" aria-label={t('places.map.fitAll')} onClick={fitAll}>
          ⤢
        </button>
      </div>
      <p className="zq-places-map-credits">
        {credit(deployment.maps.openStreetMapCopyright, '© OpenStreetMap contributors')} · {credit(deployment.maps.protomapsSite, 'Protomaps')}
      </p>
    </div>
  );
}
