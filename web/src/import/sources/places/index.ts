// The place and track sources of the import picker. The readers load only when a file is picked, and
// a track's figures are written in the user's measurement units of that moment.
import { loadLocalSettings } from '../../../settings/settingsStore';
import { registerImportConverter } from '../../sources';

const units = () => ({ units: loadLocalSettings().measurementUnits });

registerImportConverter('gpx', async (file, progress) => (await import('./readPlaces')).readGpxTracks(file, progress, units()));
registerImportConverter('strava', async (file, progress) => (await import('./readPlaces')).readStrava(file, progress, units()));
registerImportConverter('google-maps', async (file, progress) => (await import('./readPlaces')).readGoogleMaps(file, progress, units()));
for (const source of ['organic-maps', 'kml-geojson'] as const) {
  registerImportConverter(source, async (file, progress) => (await import('./readPlaces')).readMapFiles(file, progress, source, units()));
}
