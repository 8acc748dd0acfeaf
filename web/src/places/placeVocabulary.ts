// The words postal addresses are written in: country codes, their names in every interface language,
// common aliases, the state and province tables of four countries, and the text tests that place search
// and address matching build on (postal codes, state-and-ZIP lines, street lines, city spellings).

import { LOCALE_CODES } from '../i18n/locales';
import { foldText } from '../textMatching/textMatching';

const CODE_TEXT =
  'AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM ' +
  'CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW ' +
  'GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ' +
  'ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW ' +
  'PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG ' +
  'UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW XK';
/** The ISO 3166-1 alpha-2 codes and XK (Kosovo), in list order. */
export const COUNTRY_CODES: readonly string[] = CODE_TEXT.split(' ');
const CODE_SET = new Set(COUNTRY_CODES);

const ALIAS_TABLE: [string, string][] = [
  ['US', 'usa|u s a|u s|united states of america|united states|vereinigte staaten|etats unis|etats-unis|america'],
  ['GB', 'uk|u k|united kingdom|great britain|royaume uni|royaume-uni|vereinigtes konigreich|britain|england|scotland|wales|gbr'],
  ['AE', 'uae'],
  ['DE', 'deutschland|allemagne|alemania|deu'],
  ['FR', 'frankreich|francia|fra'],
  ['CH', 'schweiz|suisse|svizzera|suiza|che'],
  ['AT', 'osterreich|autriche'],
  ['NL', 'nederland|pays bas|pays-bas|niederlande|holland|nld'],
  ['ES', 'espana|espagne|spanien'],
  ['IT', 'italia|italie|italien'],
  ['CA', 'kanada|can'],
  ['BR', 'brasil'],
  ['MX', 'mexico'],
  ['TR', 'turkey|turkiye'],
  ['CZ', 'czech republic|czechia'],
  ['CI', 'ivory coast'],
  ['MM', 'burma'],
  ['JP', 'japon|日本|jpn'],
  ['BE', 'belgique|belgien'],
  ['PT', 'portugal'],
  ['AU', 'aus'],
  ['PH', 'phl'],
  ['SG', 'sgp'],
  ['NZ', 'nzl'],
];
/** Alias (normalised) to country code; looked up before the country names. */
export const COUNTRY_ALIASES: ReadonlyMap<string, string> = new Map(ALIAS_TABLE.flatMap(([code, names]) => names.split('|').map((name) => [name, code] as [string, string])));

function table(text: string): ReadonlyMap<string, readonly string[]> {
  return new Map(text.split(';').map((entry) => {
    const [abbreviation, names] = entry.trim().split('=') as [string, string];
    return [abbreviation, names.split('|')];
  }));
}

/** Per country, a lower-case abbreviation to its lower-case names without accents. */
export const REGION_TABLES: Readonly<Record<string, ReadonlyMap<string, readonly string[]>>> = {
  US: table(
    'al=alabama;ak=alaska;az=arizona;ar=arkansas;ca=california;co=colorado;ct=connecticut;de=delaware;fl=florida;ga=georgia;hi=hawaii;' +
    'id=idaho;il=illinois;in=indiana;ia=iowa;ks=kansas;ky=kentucky;la=louisiana;me=maine;md=maryland;ma=massachusetts;mi=michigan;' +
    'mn=minnesota;ms=mississippi;mo=missouri;mt=montana;ne=nebraska;nv=nevada;nh=new hampshire;nj=new jersey;nm=new mexico;ny=new york;' +
    'nc=north carolina;nd=north dakota;oh=ohio;ok=oklahoma;or=oregon;pa=pennsylvania;ri=rhode island;sc=south carolina;sd=south dakota;' +
    'tn=tennessee;tx=texas;ut=utah;vt=vermont;va=virginia;wa=washington;wv=west virginia;wi=wisconsin;wy=wyoming;dc=district of columbia;pr=puerto rico',
  ),
  CA: table(
    'ab=alberta;bc=british columbia|colombie-britannique;mb=manitoba;nb=new brunswick|nouveau-brunswick;' +
    'nl=newfoundland and labrador|newfoundland|terre-neuve-et-labrador;ns=nova scotia|nouvelle-ecosse;nt=northwest territories|territoires du nord-ouest;' +
    'nu=nunavut;on=ontario;pe=prince edward island|ile-du-prince-edouard;qc=quebec;sk=saskatchewan;yt=yukon',
  ),
  AU: table('act=australian capital territory;nsw=new south wales;nt=northern territory;qld=queensland;sa=south australia;tas=tasmania;vic=victoria;wa=western australia'),
  CH: table(
    'ag=aargau|argovie;ai=appenzell innerrhoden;ar=appenzell ausserrhoden;be=bern|berne;bl=basel-landschaft|basel-country|bale-campagne;' +
    'bs=basel-stadt|basel-city|bale-ville;fr=fribourg|freiburg;ge=geneva|geneve|genf|ginevra;gl=glarus|glaris;gr=grisons|graubunden|grigioni;ju=jura;' +
    'lu=lucerne|luzern|lucerna;ne=neuchatel|neuenburg;nw=nidwalden|nidwald;ow=obwalden|obwald;' +
    'sg=saint gallen|st. gallen|st gallen|sankt gallen|saint-gall;sh=schaffhausen|schaffhouse;so=solothurn|soleure;sz=schwyz;tg=thurgau|thurgovie;' +
    'ti=ticino|tessin;ur=uri;vd=vaud|waadt;vs=valais|wallis;zg=zug|zoug;zh=zurich',
  ),
};
const TABLE_NAMES: Readonly<Record<string, ReadonlySet<string>>> = Object.fromEntries(
  Object.entries(REGION_TABLES).map(([code, regions]) => [code, new Set([...regions.values()].flat())]),
);

export const fold = (text: string): string => foldText(text).trim();
const collapse = (text: string): string => text.replace(/\s+/g, ' ').trim();
/** Folded, dots as spaces, white space collapsed, trimmed. */
export const normalise = (text: string): string => collapse(foldText(text).replace(/\./g, ' '));
const withoutDots = (text: string): string => fold(text).replace(/\./g, '');

let countryNames: Map<string, string> | null = null;
/** Every localised country name of every interface language, and each code in lower case, to its code. */
export function countryNameTable(): ReadonlyMap<string, string> {
  if (countryNames) return countryNames;
  const names = new Map<string, string>();
  const displays = LOCALE_CODES.flatMap((locale) => {
    try {
      return [new Intl.DisplayNames([locale], { type: 'region', fallback: 'none' })];
    } catch {
      return []; // a runtime without this locale's names still knows the others
    }
  });
  for (const code of COUNTRY_CODES) {
    for (const display of displays) {
      let name: string | undefined;
      try {
        name = display.of(code);
      } catch {
        name = undefined; // a code the runtime does not know has no name there
      }
      const normalised = name ? normalise(name) : '';
      if (normalised.length >= 2) names.set(normalised, code);
    }
  }
  for (const code of COUNTRY_CODES) names.set(code.toLowerCase(), code);
  countryNames = names;
  return names;
}

/** The country a text names: an alias, a listed two-letter code, or a country name; else null. */
export function countryOf(text: string): string | null {
  const normalised = normalise(text);
  const alias = COUNTRY_ALIASES.get(normalised);
  if (alias) return alias;
  if (/^[a-z]{2}$/.test(normalised)) {
    const code = normalised.toUpperCase();
    return CODE_SET.has(code) ? code : null;
  }
  return countryNameTable().get(normalised) ?? null;
}

/** True when `whole` starts with `start` as a word: equal, or followed by a space, a hyphen or a slash. */
export function startsAsWord(whole: string, start: string): boolean {
  return whole === start || (whole.startsWith(start) && ' -/'.includes(whole[start.length]!));
}

export function isRegionAbbreviation(country: string, text: string): boolean {
  return REGION_TABLES[country]?.has(withoutDots(text)) ?? false;
}
export function isAbbreviationAnywhere(text: string): boolean {
  const key = withoutDots(text);
  return Object.values(REGION_TABLES).some((regions) => regions.has(key));
}
export function isTableRegion(country: string, text: string): boolean {
  return isRegionAbbreviation(country, text) || (TABLE_NAMES[country]?.has(fold(text)) ?? false);
}
export function isTableRegionAnywhere(text: string): boolean {
  return Object.keys(REGION_TABLES).some((country) => isTableRegion(country, text));
}

/** A place's region `region` in `country` matches a given region `given` (equal, an abbreviation of it, or one starting the other). */
export function regionMatch(region: string, given: string, country: string): boolean {
  const [placeRegion, wanted] = [fold(region), fold(given)];
  if (placeRegion === '' || wanted === '') return false;
  if (placeRegion === wanted) return true;
  const names = REGION_TABLES[country]?.get(wanted.replace(/\./g, ''));
  if (names?.some((name) => startsAsWord(placeRegion, name))) return true;
  return (wanted.length >= 4 && startsAsWord(placeRegion, wanted)) || (placeRegion.length >= 4 && startsAsWord(wanted, placeRegion));
}

/** A region match, or the place's region merely starting with the given text unless that is a capitalised abbreviation. */
export function looseRegionMatch(region: string, given: string, country: string): boolean {
  if (regionMatch(region, given, country)) return true;
  const [placeRegion, wanted] = [fold(region), fold(given)];
  if (placeRegion === '' || wanted === '') return false;
  if (/^[A-Z]{2,3}\.?$/.test(given.trim()) && isRegionAbbreviation(country, given)) return false;
  return placeRegion.startsWith(wanted);
}

/** The country of "8001 CH", "D-80331 DE" or "1010 AT" style text (any code but NL), else null. */
export function postalCountryPair(text: string): string | null {
  const match = /^(?:[A-Za-z]{1,2}-?)?\d{4,6}(?:-\d{3,4})? ([A-Za-z]{2})$/.exec(collapse(text));
  const code = match?.[1]!.toUpperCase();
  return code && code !== 'NL' && CODE_SET.has(code) ? code : null;
}

/** The US state of "TX 75001" or "Texas 75001-1234": the abbreviation in capitals, or the name as written; else null. */
export function stateAndZip(text: string): string | null {
  const match = /^(.+) (\d{5})(?:-\d{4})?$/.exec(collapse(text));
  if (!match) return null;
  const words = match[1]!;
  if (REGION_TABLES.US!.has(withoutDots(words))) return withoutDots(words).toUpperCase();
  return TABLE_NAMES.US!.has(fold(words)) ? words : null;
}
/** True when the state of a state-and-ZIP text is written as an abbreviation. */
export const stateIsAbbreviation = (text: string): boolean => REGION_TABLES.US!.has(withoutDots(collapse(text).replace(/ \d{5}(?:-\d{4})?$/, '')));
export const isZipPart = (text: string): boolean => /^\d{5}(?:-\d{4})?$/.test(text.trim());
/** The text as a US state abbreviation in capitals, or null. */
export function usAbbreviation(text: string): string | null {
  const key = withoutDots(text);
  return REGION_TABLES.US!.has(key) ? key.toUpperCase() : null;
}

const NOT_WORD_BEFORE = String.raw`(?<![\p{L}\p{N}])`;
const NOT_WORD_AFTER = String.raw`(?![\p{L}\p{N}])`;
const JAPANESE_CODE = /〒 ?\d{3}-?\d{4}/g;
const BRITISH_CODE = new RegExp(String.raw`${NOT_WORD_BEFORE}[a-z]{1,2}\d[a-z\d]? ?\d[a-z]{2}${NOT_WORD_AFTER}`, 'giu');
const CANADIAN_CODE = new RegExp(String.raw`${NOT_WORD_BEFORE}[a-z]\d[a-z] ?\d[a-z]\d${NOT_WORD_AFTER}`, 'giu');
const DUTCH_CODE = new RegExp(String.raw`${NOT_WORD_BEFORE}(?:[A-Z]{1,2}-)?\d{4} [A-Z]{2}(?= \p{L})`, 'gu');
const FINAL_FOUR_AND_TWO = new RegExp(String.raw`${NOT_WORD_BEFORE}\d{4} ([A-Za-z]{2})$`, 'u');
const NUMERIC_CODE = String.raw`(?:[A-Za-z]{1,2}-)?\d{4,6}(?:-\d{3,4})?`;
const ONLY_CODE = new RegExp(`^${NUMERIC_CODE}$`);
const LEADING_CODE = new RegExp(`^${NUMERIC_CODE} `);
const TRAILING_CODE = / \d{4,6}(?:-\d{3,4})?$/;

/** The text without the postal codes of the common national forms. */
export function removePostalCodes(text: string): string {
  let rest = collapse(text).replace(JAPANESE_CODE, '').replace(BRITISH_CODE, '').replace(CANADIAN_CODE, '').replace(DUTCH_CODE, '');
  rest = rest.replace(FINAL_FOUR_AND_TWO, (whole, letters: string) => {
    const code = letters.toUpperCase();
    return code !== 'NL' && CODE_SET.has(code) ? whole : '';
  });
  rest = collapse(rest);
  if (ONLY_CODE.test(rest)) return '';
  return collapse(rest.replace(LEADING_CODE, '').replace(TRAILING_CODE, ''));
}

function replaceWord(text: string, word: RegExp, replacement: string): string {
  return text.replace(word, (_whole, before: string) => `${before}${replacement}`);
}

/** The spellings a city may be listed under: with and without postal codes, its first comma part, and "St." as "St", "Saint" and "Sankt". */
export function cityVariants(city: string): string[] {
  const variants: string[] = [];
  const add = (text: string) => {
    const folded = collapse(foldText(text));
    if (folded !== '' && !variants.includes(folded)) variants.push(folded);
  };
  add(city);
  add(removePostalCodes(city));
  if (city.includes(',')) {
    const first = city.split(',')[0]!;
    add(first);
    add(removePostalCodes(first));
  }
  for (const variant of [...variants]) {
    add(replaceWord(variant, /(^|[\s-])st\.\s/g, 'st '));
    add(replaceWord(variant, /(^|[\s-])st\s/g, 'st. '));
    add(replaceWord(variant, /(^|[\s-])st\.?\s/g, 'saint '));
    add(replaceWord(variant, /(^|[\s-])st\.?\s/g, 'sankt '));
    for (const word of [/(^|[\s-])saint\s/g, /(^|[\s-])sankt\s/g]) {
      add(replaceWord(variant, word, 'st '));
      add(replaceWord(variant, word, 'st. '));
    }
    add(variant.replace(/-/g, ' '));
  }
  return variants;
}

const STREET_LINE = /(?:^|\s)(?:st|street|ave|avenue|rd|road|blvd|boulevard|dr|drive|ln|lane|ct|court|way|pl|place|pkwy|parkway|str|strasse|rue|weg|allee)\.?(?:\s+\d+[a-z]?)?$/i;
/** True for an address line that ends in a street word, with or without a house number after it. */
export const isStreetLine = (line: string): boolean => STREET_LINE.test(foldText(line).trim());
