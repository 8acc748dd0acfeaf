// The paper a script-paginated print is laid out on: Letter in North America and where the locale's
// region uses it, A4 everywhere else. Sheets are a little shorter than the paper so that rounding in
// the printer's layout never pushes a sheet onto a second page.

export interface Paper {
  name: 'A4' | 'Letter';
  /** The "@page" size. */
  css: string;
  /** Sheet width and height, in millimetres. */
  width: number;
  height: number;
  /** The body box inside the sheet's padding, in millimetres. */
  body: number;
  bodyHeight: number;
  /** The body height in CSS pixels when it cannot be measured. */
  bodyHeightPx: number;
  /** The tallest a picture may be drawn, in millimetres. */
  pictureHeight: number;
}

export const PAPERS: Record<Paper['name'], Paper> = {
  A4: { name: 'A4', css: 'A4', width: 210, height: 295, body: 170, bodyHeight: 257, bodyHeightPx: 971, pictureHeight: 245 },
  Letter: { name: 'Letter', css: 'letter', width: 215.9, height: 277, body: 175.9, bodyHeight: 239, bodyHeightPx: 903, pictureHeight: 227 },
};

const LETTER_ZONE_PREFIXES = ['US/', 'Canada/', 'Mexico/', 'America/Indiana/', 'America/Kentucky/', 'America/North_Dakota/'];

// The zones of the United States, Canada and Mexico that the prefixes above do not cover.
const LETTER_ZONES = new Set([
  'America/New_York', 'America/Chicago', 'America/Denver', 'America/Phoenix', 'America/Los_Angeles', 'America/Anchorage',
  'America/Juneau', 'America/Sitka', 'America/Yakutat', 'America/Nome', 'America/Metlakatla', 'America/Adak', 'Pacific/Honolulu',
  'America/Boise', 'America/Detroit', 'America/Menominee', 'America/Toronto', 'America/Vancouver', 'America/Edmonton',
  'America/Winnipeg', 'America/Regina', 'America/Halifax', 'America/St_Johns', 'America/Moncton', 'America/Glace_Bay',
  'America/Goose_Bay', 'America/Whitehorse', 'America/Dawson', 'America/Dawson_Creek', 'America/Fort_Nelson', 'America/Creston',
  'America/Yellowknife', 'America/Inuvik', 'America/Iqaluit', 'America/Rankin_Inlet', 'America/Resolute', 'America/Cambridge_Bay',
  'America/Swift_Current', 'America/Atikokan', 'America/Blanc-Sablon', 'America/Nipigon', 'America/Thunder_Bay', 'America/Rainy_River',
  'America/Pangnirtung', 'America/Montreal', 'America/Mexico_City', 'America/Cancun', 'America/Merida', 'America/Monterrey',
  'America/Matamoros', 'America/Chihuahua', 'America/Ciudad_Juarez', 'America/Ojinaga', 'America/Mazatlan', 'America/Bahia_Banderas',
  'America/Hermosillo', 'America/Tijuana', 'America/Ensenada', 'America/Santa_Isabel', 'America/Puerto_Rico', 'America/Shiprock',
  'America/Fort_Wayne', 'America/Indianapolis', 'America/Knox_IN', 'America/Louisville',
]);

const LETTER_REGIONS = new Set(['US', 'CA', 'MX', 'PH', 'PR', 'BZ', 'CR', 'DO', 'GT', 'HN', 'NI', 'PA', 'SV', 'CO', 'VE', 'CL']);
const NO_ZONE = new Set(['UTC', 'Etc/UTC', 'Etc/GMT']);

/** The paper for a time zone and locale; A4 on anything it cannot read. */
export function choosePaper(timeZone: string | undefined, locale: string | undefined): Paper {
  try {
    const zone = timeZone?.trim() ?? '';
    if (zone && !NO_ZONE.has(zone)) {
      if (LETTER_ZONES.has(zone) || LETTER_ZONE_PREFIXES.some((prefix) => zone.startsWith(prefix))) return PAPERS.Letter;
      if (zone.includes('/')) return PAPERS.A4;
    }
    if (!zone || NO_ZONE.has(zone)) {
      const region = locale ? new Intl.Locale(locale).region : undefined;
      if (region && LETTER_REGIONS.has(region)) return PAPERS.Letter;
    }
    return PAPERS.A4;
  } catch {
    return PAPERS.A4;
  }
}

/** The paper of this device's time zone and language. */
export function devicePaper(): Paper {
  try {
    return choosePaper(Intl.DateTimeFormat().resolvedOptions().timeZone, typeof navigator === 'undefined' ? undefined : navigator.language);
  } catch {
    return PAPERS.A4;
  }
}
