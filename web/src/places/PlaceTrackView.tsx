// A map block as the editor shows it: the map of its place or track and, for a track, its summary line,
// the GPX download and the chart, whose pointer and splits the map follows.
import { useMemo, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFile } from '../backup/saveFileNative';
import { loadLocalSettings } from '../settings/settingsStore';
import { formatTrackSummaryLine, parseMapTrack, type Track, type TrackPoint } from './geoTrack';
import { NoteLocationMap } from './NoteLocationMap';
import type { Location } from './noteLocation';
import { TrackElevationChart } from './TrackElevationChart';

export type PlaceTrackViewProps = {
  place: Location;
  /** The block's stored track line (after "track: "), or a track already read. */
  rawTrack?: string | Track | null;
  height: number;
};

/** The name a downloaded GPX is named after: the place's label, else the track's file name without extension. */
export function gpxName(place: Location, track: Track): string | undefined {
  return place.label ?? track.fileName?.replace(/\.[^.]*$/, '');
}

export function PlaceTrackView({ place, rawTrack, height }: PlaceTrackViewProps): ReactElement {
  const { t } = useTranslation('editor');
  const track = useMemo(() => (typeof rawTrack === 'string' ? parseMapTrack(rawTrack) : (rawTrack ?? null)), [rawTrack]);
  const [scrub, setScrub] = useState<TrackPoint | null>(null);
  const [highlight, setHighlight] = useState<TrackPoint[] | null>(null);
  const [saveFailed, setSaveFailed] = useState(false);
  const download = async () => {
    if (!track) return;
    // The export code loads with the first download, not with every map.
    const { exportTrackGpxFile } = await import('../export/dataExports');
    const outcome = await exportTrackGpxFile(track, gpxName(place, track), { saveBlob: saveFile });
    setSaveFailed(outcome.failed !== undefined);
  };
  return (
    <div className="zq-track-view">
      <NoteLocationMap place={place} track={track} height={height} scrub={scrub} highlight={highlight} />
      {track && (
        <>
          <div className="zq-track-view-head">
            {place.label && <strong>{place.label}</strong>}
            <span className="zq-track-view-summary">{formatTrackSummaryLine(track, loadLocalSettings().measurementUnits)}</span>
            <button type="button" className="zq-track-download" onClick={() => void download()}>
              {t('places.chart.downloadGpx')}
            </button>
          </div>
          {saveFailed && <p role="alert">{t('places.chart.saveFailed')}</p>}
          <details className="zq-track-stats">
            <summary>{t('places.chart.title')}</summary>
            <TrackElevationChart track={track} onScrub={setScrub} onHighlightSegment={setHighlight} />
          </details>
        </>
      )}
    </div>
  );
}
