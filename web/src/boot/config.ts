// Addresses that differ per deployment. They come from the build environment; an empty value
// means the deployment has no such host, and the rules that depend on it never fire.
const env = import.meta.env;

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export const deployment = {
  marketingHost: text(env.VITE_MARKETING_HOST),
  webAppHost: text(env.VITE_WEB_APP_HOST),
  demoHost: text(env.VITE_DEMO_HOST),
  // The demo signs itself in with this phrase. It is public by design, so its signing key is among
  // the published keys that real sign-ins refuse; it is not read from the environment so that the
  // key shipped in that list always matches it.
  demoPhrase: 'inner clog system skull short cost situate concert honey hen bone sweet',
  syncServiceUrl: text(env.VITE_SYNC_SERVICE_URL),
  syncServiceAnonKey: text(env.VITE_SYNC_SERVICE_ANON_KEY),
  // The maker's files host (blobs in front of the service's store); without it blobs go to the
  // service's storage bucket.
  filesHostUrl: text(env.VITE_FILES_HOST_URL),
  privacyUrl: text(env.VITE_PRIVACY_URL),
  termsUrl: text(env.VITE_TERMS_URL),
  // The maker named in the About window.
  makerName: text(env.VITE_MAKER_NAME) || 'The Tessellarium project',
  issueTrackerUrl: text(env.VITE_ISSUE_TRACKER_URL) || 'https://github.com/tessellarium/tessellarium/issues',
  // The public discussion board where community themes are voted on, one thread per theme.
  themeDiscussionsUrl: (text(env.VITE_THEME_DISCUSSIONS_URL) || 'https://github.com/tessellarium/tessellarium/discussions').replace(/\/+$/, ''),
  // The storage providers the own-storage connect page names: the large public S3 provider's
  // domain for its regional endpoints, and the address templates of the preset buttons.
  storageProviders: {
    awsS3Domain: text(env.VITE_AWS_S3_DOMAIN) || 'amazonaws.com',
    r2Template: text(env.VITE_R2_ENDPOINT_TEMPLATE) || 'https://<account-id>.r2.cloudflarestorage.com',
    nextcloudTemplate: text(env.VITE_NEXTCLOUD_DAV_TEMPLATE) || 'https://<your-server>/remote.php/dav/files/<user>/',
    synologyTemplate: text(env.VITE_SYNOLOGY_DAV_TEMPLATE) || 'https://<your-nas>:5006/<shared-folder>/',
  },
  // The domain after "@" in the UIDs of calendar files this program writes.
  calendarUidDomain: text(env.VITE_CALENDAR_UID_DOMAIN) || 'tessellarium.app',
  // The maker's browser-side page that writes a Microsoft To Do export; the To Do import names it.
  microsoftToDoExportTool: text(env.VITE_MICROSOFT_TODO_EXPORT_TOOL) || 'https://tessellarium.app/tools/microsoft-to-do-export',
  // The maker's map-tile host: the tile archive, fonts, sprites and gazetteer files. Its origin is the
  // one the native host's content policy lets the page connect to.
  mapTilesBase: (text(env.VITE_MAP_TILES_BASE) || 'https://tiles.tessellarium.app').replace(/\/+$/, ''),
  // The map pages a place opens in, and the hosts whose links only redirect to a place (the point is
  // not in such a link until it is opened, which needs the internet).
  maps: {
    openStreetMapPage: text(env.VITE_OSM_PAGE) || 'https://www.openstreetmap.org/',
    openStreetMapCopyright: text(env.VITE_OSM_COPYRIGHT_PAGE) || 'https://www.openstreetmap.org/copyright',
    protomapsSite: text(env.VITE_PROTOMAPS_SITE) || 'https://protomaps.com',
    googleMapsSearch: text(env.VITE_GOOGLE_MAPS_SEARCH) || 'https://www.google.com/maps/search/',
    shortLinkHosts: ['maps.app.goo.gl', 'goo.gl', 'g.co', 'maps.apple', 'apple.co'],
  },
  // The maker's plugin host, which serves the on-device engines' pinned files. The test build names
  // a loopback server that plays the host with fixture files.
  pluginHostUrl: (text(env.VITE_PLUGIN_HOST_URL) || (import.meta.env.MODE === 'test' ? 'https://localhost:47108' : 'https://plugins.tessellarium.app')).replace(/\/+$/, ''),
  translationIssueUrl:
    text(env.VITE_TRANSLATION_ISSUE_URL) ||
    'https://github.com/tessellarium/tessellarium/issues/new?template=translation.yml',
};
