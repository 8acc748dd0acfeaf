// The map of one place or one track, drawn by MapLibre from the map-tile host; when the page cannot draw
// maps, or the host does not answer in time, a line that opens the point in OpenStreetMap instead.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { GeoJSONSource, Map as MapLibreMap, Marker } from 'maplibre-gl';
import { openExternalLink } from '../editor/linkClicks';
import { clickWasRouted } from '../platform/links';
import { trackBounds, type Track, type TrackPoint } from './geoTrack';
import type { MapLibre } from './mapLibreSetup';
import { osmUrl, type Location } from './noteLocation';
import './maps.css';

export const MAP_LOAD_TIMEOUT_MS = 15_000;
// Ends closer than this (in degrees) share one split dot; tracks smaller than this are not fitted.
export const SAME_PLACE_DEGREES = 0.0002;
export const TRACK_BLUE = { light: '#2563eb', dark: '#60a5fa' };
const AMBER = '#f59e0b';

export type NoteLocationMapProps = {
  place: Location;
  track?: Track | null;
  height: number;
  scrollZoom?: boolean;
  /** A point the chart points at. */
  scrub?: TrackPoint | null;
  /** The polyline of the selected split. */
  highlight?: readonly TrackPoint[] | null;
};

/** The map set-up and MapLibre, loaded together on first use. */
export async function loadMapModules(): Promise<{ setup: typeof import('./mapLibreSetup'); maplibre: MapLibre }> {
  const setup = await import('./mapLibreSetup');
  return { setup, maplibre: await setup.loadMapLibre() };
}

type MapModules = Awaited<ReturnType<typeof loadMapModules>>;
type MapOptions = ConstructorParameters<MapLibre['Map']>[0];

/**
 * Shows a live map in `element` once MapLibre is loaded, and hands over to the caller's fallback
 * (`onFail`) when it cannot be shown: without WebGL the constructor throws and no error event
 * follows; an error before the style loaded that is not a cancelled request; a lost context; or no
 * load within MAP_LOAD_TIMEOUT_MS. `ready` wires the built map before its style loads, `loaded`
 * runs once it has. Answers the teardown.
 */
export function mountLiveMap(
  element: HTMLElement,
  spec: {
    options(modules: MapModules): Omit<MapOptions, 'container'>;
    ready(map: MapLibreMap, modules: MapModules): void;
    loaded(map: MapLibreMap): void;
    onFail(): void;
  },
): () => void {
  let ended = false;
  let map: MapLibreMap | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let resize: ResizeObserver | undefined;
  let forget: (() => void) | undefined;
  const stop = () => {
    ended = true;
    clearTimeout(timer);
    resize?.disconnect();
    forget?.();
    map?.remove();
    map = null;
  };
  const fail = () => {
    if (ended) return;
    stop();
    spec.onFail();
  };
  loadMapModules().then((modules) => {
    if (ended) return;
    const { setup, maplibre } = modules;
    try {
      map = new maplibre.Map({ container: element, ...spec.options(modules) });
    } catch {
      fail();
      return;
    }
    const shown = map;
    forget = setup.noteLiveMap(shown);
    let styleLoaded = false;
    timer = setTimeout(() => !styleLoaded && fail(), MAP_LOAD_TIMEOUT_MS);
    shown.on('error', (event: { error?: unknown }) => {
      if (!styleLoaded && !setup.isCancelledRequest(event.error)) fail();
    });
    shown.on('webglcontextlost', fail);
    spec.ready(shown, modules);
    shown.on('load', () => {
      styleLoaded = true;
      clearTimeout(timer);
      spec.loaded(shown);
    });
    resize = new ResizeObserver(() => shown.resize());
    resize.observe(element);
  }, fail);
  return stop;
}

/** Whether the page is painted dark now. */
export function paintedDark(): boolean {
  return document.documentElement.classList.contains('dark');
}

function dot(size: number, background: string, kind: string, title?: string): HTMLElement {
  const element = document.createElement('div');
  element.className = `zq-map-dot zq-map-dot-${kind}`;
  element.style.width = element.style.height = `${size}px`;
  element.style.background = background;
  if (title) element.title = title;
  return element;
}

const line = (points: readonly TrackPoint[]) => ({
  type: 'Feature' as const,
  properties: {},
  geometry: { type: 'LineString' as const, coordinates: points.map(([lat, lng]) => [lng, lat]) },
});

function near(a: TrackPoint, b: TrackPoint): boolean {
  return Math.abs(a[0] - b[0]) <= SAME_PLACE_DEGREES && Math.abs(a[1] - b[1]) <= SAME_PLACE_DEGREES;
}

/** The markers of a place or a track: one pin, or start and finish (or the split dot) and waypoints. */
function addMarkers(maplibre: MapLibre, map: MapLibreMap, place: Location, track: Track | null | undefined, waypointTitle: (name: string, ele?: number) => string, startFinish: string): Marker[] {
  const at = (element: HTMLElement | undefined, lng: number, lat: number) => (element ? new maplibre.Marker({ element }) : new maplibre.Marker()).setLngLat([lng, lat]).addTo(map);
  if (!track || (track.points.length === 0 && track.waypoints.length === 0)) return [at(undefined, place.lng, place.lat)];
  const markers: Marker[] = [];
  const first = track.points[0];
  const last = track.points[track.points.length - 1];
  if (first && last && track.points.length > 1) {
    if (near(first, last)) {
      markers.push(at(dot(13, 'linear-gradient(90deg, #16a34a 50%, #dc2626 50%)', 'split', startFinish), first[1], first[0]));
    } else {
      markers.push(at(dot(12, '#16a34a', 'start'), first[1], first[0]), at(dot(12, '#dc2626', 'finish'), last[1], last[0]));
    }
  }
  for (const way of track.waypoints) {
    markers.push(at(dot(10, AMBER, 'waypoint', waypointTitle(way.name ?? '', way.ele)), way.lng, way.lat));
  }
  return markers;
}

export function NoteLocationMap({ place, track, height, scrollZoom = false, scrub, highlight }: NoteLocationMapProps): ReactElement {
  const { t, i18n } = useTranslation('editor');
  const container = useRef<HTMLDivElement>(null);
  const mapRef = useRef<{ map: MapLibreMap; maplibre: MapLibre } | null>(null);
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    setFailed(false);
    setLoaded(false);
    const dark = paintedDark();
    // The style and MapLibre load with the first map, so notes without one never fetch them.
    const stop = mountLiveMap(element, {
      options: ({ setup }) => ({
        style: setup.buildMapStyle({ dark, language: i18n.language, source: setup.mapSource() }),
        center: [place.lng, place.lat],
        zoom: 14,
        attributionControl: false,
        dragRotate: false,
        pitchWithRotate: false,
        touchPitch: false,
        maxPitch: 0,
        cooperativeGestures: !scrollZoom,
        locale: {
          'CooperativeGesturesHandler.WindowsHelpText': t('places.map.ctrlScroll'),
          'CooperativeGesturesHandler.MacHelpText': t('places.map.cmdScroll'),
          'CooperativeGesturesHandler.MobileHelpText': t('places.map.twoFingers'),
        },
      }),
      ready: (shown, { maplibre }) => {
        mapRef.current = { map: shown, maplibre };
        const bounds = track ? trackBounds(track) : null;
        if (bounds && (bounds[1][0] - bounds[0][0] > SAME_PLACE_DEGREES || bounds[1][1] - bounds[0][1] > SAME_PLACE_DEGREES)) {
          shown.fitBounds(bounds, { padding: 28, maxZoom: 15, animate: false });
        }
        addMarkers(maplibre, shown, place, track, (name, ele) => (ele === undefined ? name : `${name} (${Math.round(ele)} m)`), t('places.map.startFinish'));
      },
      loaded: (shown) => {
        if (track && track.points.length > 1) {
          const blue = dark ? TRACK_BLUE.dark : TRACK_BLUE.light;
          shown.addSource('track', { type: 'geojson', data: line(track.points) });
          shown.addSource('highlight', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
          const round = { 'line-join': 'round', 'line-cap': 'round' } as const;
          shown.addLayer({ id: 'track-casing', type: 'line', source: 'track', layout: round, paint: { 'line-color': blue, 'line-width': 7, 'line-opacity': 0.24 } });
          shown.addLayer({ id: 'track-line', type: 'line', source: 'track', layout: round, paint: { 'line-color': blue, 'line-width': 3 } });
          shown.addLayer({ id: 'highlight-casing', type: 'line', source: 'highlight', layout: round, paint: { 'line-color': AMBER, 'line-width': 10, 'line-opacity': 0.3 } });
          shown.addLayer({ id: 'highlight-line', type: 'line', source: 'highlight', layout: round, paint: { 'line-color': AMBER, 'line-width': 4.5 } });
        }
        setLoaded(true);
      },
      onFail: () => {
        mapRef.current = null;
        setFailed(true);
      },
    });
    return () => {
      stop();
      mapRef.current = null;
    };
    // The map is built again only for another place or track; the texts are read when it is built.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [place.lat, place.lng, track, scrollZoom]);

  // The chart's pointer and the selected split follow without rebuilding the map.
  useEffect(() => {
    const current = mapRef.current;
    if (!current || !scrub) return;
    const marker = new current.maplibre.Marker({ element: dot(14, '#2563eb', 'scrub') }).setLngLat([scrub[1], scrub[0]]).addTo(current.map);
    return () => void marker.remove();
  }, [scrub, loaded]);
  useEffect(() => {
    const source = mapRef.current?.map.getSource<GeoJSONSource>('highlight');
    source?.setData(highlight && highlight.length > 1 ? line(highlight) : { type: 'FeatureCollection', features: [] });
  }, [highlight, loaded]);

  if (failed) {
    const url = osmUrl(place.lat, place.lng);
    return (
      <p className="zq-map-fallback" style={{ minHeight: Math.min(height, 120) }}>
        <a
          href={url}
          onClick={(event) => {
            event.preventDefault();
            if (!clickWasRouted(event.nativeEvent)) openExternalLink(url);
          }}
        >
          {t('places.map.fallback')}
        </a>
      </p>
    );
  }
  return <div ref={container} className="zq-note-map" style={{ height }} data-loaded={loaded ? 'true' : undefined} />;
}
