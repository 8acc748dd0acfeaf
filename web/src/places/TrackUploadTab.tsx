// The place dialog's route file tab: a GPX, KML, KMZ or GeoJSON file is read into one track, shown by
// its name and summary line, and inserted as a map block under the name the user gives it.
import { useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { loadLocalSettings } from '../settings/settingsStore';
import { formatTrackSummaryLine, type Track } from './geoTrack';
import { parseSingleGeoFileForEditor, type EditorRoute } from './geoParse';
import { makeLocation, type Location } from './noteLocation';

export const ROUTE_FILE_TYPES = '.gpx,.kml,.kmz,.geojson,.json';

export type InsertedTrack = { place: Location; track: Track; alsoSetNotePlace: boolean };
export type TrackUploadTabProps = {
  /** Inserts the map block (and sets the note's place when asked); false when the place could not be saved. */
  onInsertTrack: (picked: InsertedTrack) => Promise<boolean> | boolean;
  /** Whether the note has a place already; only a note without one is offered to take the route's. */
  hasNotePlace: boolean;
  onCancel: () => void;
};

export function TrackUploadTab({ onInsertTrack, hasNotePlace, onCancel }: TrackUploadTabProps): ReactElement {
  const { t } = useTranslation('editor');
  const [route, setRoute] = useState<EditorRoute | null>(null);
  const [name, setName] = useState('');
  const [unreadable, setUnreadable] = useState(false);
  const [reading, setReading] = useState(false);
  const [alsoSetNotePlace, setAlsoSetNotePlace] = useState(true);
  const [saveFailed, setSaveFailed] = useState(false);
  const read = async (file: File | undefined) => {
    if (!file) return;
    setReading(true);
    const found = await parseSingleGeoFileForEditor(file);
    setReading(false);
    setRoute(found);
    setUnreadable(found === null);
    setName(found?.name ?? '');
  };
  const insert = async () => {
    if (!route) return;
    const place = makeLocation(route.location.lat, route.location.lng, name) ?? route.location;
    setSaveFailed(false);
    const saved = await onInsertTrack({ place, track: route.track, alsoSetNotePlace: !hasNotePlace && alsoSetNotePlace });
    setSaveFailed(!saved);
  };
  return (
    <div className="zq-track-upload">
      <label
        className="zq-track-drop"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          void read(event.dataTransfer.files[0]);
        }}
      >
        <strong>{t('places.routeDrop')}</strong>
        <small>{t('places.routeTypes')}</small>
        <input type="file" accept={ROUTE_FILE_TYPES} aria-label={t('places.routeDrop')} onChange={(event) => void read(event.target.files?.[0])} disabled={reading} />
      </label>
      {unreadable && (
        <p className="zq-place-picker-error" role="alert">
          {t('places.routeUnreadable')}
        </p>
      )}
      {route && (
        <div className="zq-track-read" data-track-points={route.track.points.length}>
          <p className="zq-track-summary">{formatTrackSummaryLine(route.track, loadLocalSettings().measurementUnits)}</p>
          <label>
            {t('places.routeName')}
            <input className="zq-track-name" value={name} onChange={(event) => setName(event.target.value)} />
          </label>
          {!hasNotePlace && (
            <label className="zq-track-set-place">
              <input type="checkbox" checked={alsoSetNotePlace} onChange={(event) => setAlsoSetNotePlace(event.target.checked)} />
              {t('places.alsoSetPlace')}
            </label>
          )}
        </div>
      )}
      {saveFailed && (
        <p className="zq-place-picker-error" role="alert">
          {t('places.placeNotSaved')}
        </p>
      )}
      <div className="zq-track-actions">
        <button type="button" onClick={onCancel}>
          {t('places.cancel')}
        </button>
        <button type="button" className="zq-track-insert" disabled={!route} onClick={() => void insert()}>
          {t('places.insertMap')}
        </button>
      </div>
    </div>
  );
}
