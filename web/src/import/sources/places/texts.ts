// The import-log texts of the place and track sources, in the user's language. The English words stand
// beside each key so a run whose language file has not loaded still reads sensibly.
import { importLogTexts } from '../../importLogTexts';

const { say, counted } = importLogTexts('places');

export const texts = {
  readingFile: () => say('readingFile', 'Reading map file...'),
  readingZip: () => say('readingZip', 'Reading zip...'),
  parsed: (done: number, total: number) => say('parsed', `Parsed ${done} of ${total}...`, { done, total }),
  doctype: () => say('doctype', 'This XML file contains a DOCTYPE declaration and was refused for safety.'),
  gpxNone: () => say('gpxNone', 'No .gpx files were found inside that .zip archive.'),
  gpxInvalid: () => say('gpxInvalid', 'This file is not a valid GPX file. Pick a .gpx file or a .zip of .gpx files.'),
  stravaNone: () => say('stravaNone', 'No Strava activities or GPX tracks were found. Pick your Strava archive .zip (with activities.csv or .gpx files) or a single .gpx file.'),
  googleNone: () => say('googleNone', 'No Google Maps places found. Pick Saved Places.json or a Saved list .csv from Google Takeout, a Google My Maps .kml/.kmz, or the Takeout .zip.'),
  organicNone: () => say('organicNone', 'No Organic Maps bookmarks or tracks found. Export a bookmark list as .kmz, .kml, or .gpx and drop it here.'),
  mapInvalid: () => say('mapInvalid', 'This file is not a valid KML, KMZ, or GeoJSON map file.'),
  noCoordinates: () => say('noCoordinates', 'No tracks or places with coordinates were found in this file.'),
  tracks: (count: number) => counted('tracks', count, 'Imported {{count}} GPS track with its route map and location pin.', 'Imported {{count}} GPS tracks with their route maps and location pins.'),
  places: (count: number) => counted('places', count, 'Imported {{count}} place pinned on the Places map.', 'Imported {{count}} places pinned on the Places map.'),
  filed: (count: number) => counted('filed', count, '{{count}} note filed', '{{count}} notes filed'),
  folders: (count: number, filed: string) => counted('folders', count, 'Rebuilt {{count}} list as a folder ({{filed}}).', 'Rebuilt {{count}} lists as folders ({{filed}}).', { filed }),
  skippedNoCoords: (count: number) => counted('skippedNoCoords', count, 'Skipped {{count}} item without coordinates.', 'Skipped {{count}} items without coordinates.'),
  skippedInvalid: (count: number) => counted('skippedInvalid', count, 'Skipped {{count}} unreadable track or point.', 'Skipped {{count}} unreadable tracks or points.'),
  binaryTracks: (count: number) =>
    counted(
      'binaryTracks',
      count,
      '{{count}} activity used a binary .fit or .tcx track file; imported its title, date, stats and description without a trail map.',
      '{{count}} activities used binary .fit or .tcx track files; imported their titles, dates, stats and descriptions without trail maps.',
    ),
  unlocated: (count: number) =>
    counted(
      'unlocated',
      count,
      '{{count}} Google Maps CSV row had no coordinates in its link; imported it as a note with its Google Maps link.',
      '{{count}} Google Maps CSV rows had no coordinates in their links; imported them as notes with their Google Maps links.',
    ),
  partLeftOut: (file: string) => say('partLeftOut', `${file} was larger than an import can take, so part of it was left out.`, { file }),
};
