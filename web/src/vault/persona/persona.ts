// Made-up identities: a new persona rolled section by section, and single fields rolled again from
// the form's dice. Every choice is the generator's uniform choice over the secure random source;
// tests hand in a seeded one.
import { aliasAddress, generateUsername, pick, secureRandom, uniformIndex, type RandomSource } from '../../passwordGenerator/generator';
import type { PasswordGeneratorOptions } from '../../passwordGenerator/options';
import { AVATAR_STYLES, PERSONA_KEYS, type AvatarStyle, type PersonaBody } from '../bodies';
import { BIO_TEMPLATES, COLORS, COMPANY_SUFFIXES, COMPANY_WORDS, FAMOUS_NAMES, FORBIDDEN_USERNAME_WORDS, HOBBIES, LANGUAGES, OCCUPATIONS } from './data/common';
import { US_STREET_TYPES } from './data/countryUS';
import { FR_REGION_PREFIXES } from './data/countryFR';
import { AU_FICTION_MOBILES, AU_STATE_AREA, SE_FICTION_PREFIXES } from './data/fictionNumbers';
import type { CountryData, Town, UsData } from './personaTypes';

type Loader<T> = () => Promise<{ default: T }>;

// One lazily loaded file per country.
const COUNTRY_LOADERS: Readonly<Record<string, Loader<CountryData>>> = {
  US: () => import('./data/countryUS'),
  AT: () => import('./data/countryAT'),
  AU: () => import('./data/countryAU'),
  BE: () => import('./data/countryBE'),
  CH: () => import('./data/countryCH'),
  CL: () => import('./data/countryCL'),
  CZ: () => import('./data/countryCZ'),
  DE: () => import('./data/countryDE'),
  DK: () => import('./data/countryDK'),
  ES: () => import('./data/countryES'),
  FI: () => import('./data/countryFI'),
  FR: () => import('./data/countryFR'),
  HR: () => import('./data/countryHR'),
  HU: () => import('./data/countryHU'),
  IT: () => import('./data/countryIT'),
  MX: () => import('./data/countryMX'),
  NO: () => import('./data/countryNO'),
  NZ: () => import('./data/countryNZ'),
  PL: () => import('./data/countryPL'),
  SE: () => import('./data/countrySE'),
  SI: () => import('./data/countrySI'),
  SK: () => import('./data/countrySK'),
  ZA: () => import('./data/countryZA'),
};
const US_TOWNS: Loader<UsData> = () => import('./data/us');

export const PERSONA_COUNTRIES: readonly string[] = Object.keys(COUNTRY_LOADERS);
export const COUNTRY_WAIT_MS = 3_000;

/** A remembered country as one the generator has data for; anything else reads as "US". */
export const personaCountryOf = (value: unknown): string => (typeof value === 'string' && PERSONA_COUNTRIES.includes(value) ? value : 'US');

export interface PersonaData {
  country: CountryData;
  us: UsData;
}

export interface LoadOptions {
  waitMs?: number;
  loaders?: Readonly<Record<string, Loader<CountryData>>>;
  usTowns?: Loader<UsData>;
}

/** The US data and the country's, loaded side by side; a country that does not arrive in time gives way to the US. */
export async function loadPersonaData(code: string, options: LoadOptions = {}): Promise<PersonaData> {
  const loaders = options.loaders ?? COUNTRY_LOADERS;
  const wanted = personaCountryOf(code);
  const usNames = loaders.US!().then((module) => module.default);
  const us = (options.usTowns ?? US_TOWNS)().then((module) => module.default);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), options.waitMs ?? COUNTRY_WAIT_MS)));
  const own = wanted === 'US' ? usNames : Promise.race([(loaders[wanted] ?? loaders.US!)().then((module) => module.default, () => null), late]);
  try {
    const [country, usData, fallback] = await Promise.all([own, us, usNames]);
    return { country: country ?? fallback, us: usData };
  } finally {
    clearTimeout(timer);
  }
}

export interface PersonaContext {
  data: PersonaData;
  pwGen: PasswordGeneratorOptions;
  /** The generator's word list. */
  words: readonly string[];
  /** YYYY-MM-DD. */
  today: string;
  random?: RandomSource;
}

export const PERSONA_DICE = [
  'name', 'birthDate', 'place', 'street', 'username', 'email', 'pin', 'phone', 'occupation', 'company', 'language', 'favoriteColor', 'hobby', 'bio', 'avatar',
] as const;
export type PersonaDie = (typeof PERSONA_DICE)[number];

/** The die that rolls each form field again. */
export const PERSONA_FIELD_DIE: Readonly<Partial<Record<(typeof PERSONA_KEYS)[number], PersonaDie>>> = {
  firstName: 'name', lastName: 'name', displayName: 'name', gender: 'name', birthDate: 'birthDate', city: 'place', state: 'place', postalCode: 'place',
  street: 'street', username: 'username', emailHandle: 'email', email: 'email', pin: 'pin', phone: 'phone', occupation: 'occupation', company: 'company',
  language: 'language', favoriteColor: 'favoriteColor', hobby: 'hobby', bio: 'bio',
};

export function emptyPersona(country: string): PersonaBody {
  const texts = Object.fromEntries(PERSONA_KEYS.map((key) => [key, ''])) as Record<(typeof PERSONA_KEYS)[number], string>;
  return { ...texts, country, avatar: { style: 'initials', n: 0 } };
}

const GENDERS = ['Woman', 'Man', 'Non-binary'] as const;
const TRIES = 20;

const plain = (text: string): string => text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim().replace(/\s+/g, ' ');
const FAMOUS = new Set(FAMOUS_NAMES.flatMap((name) => {
  const parts = plain(name).split(' ');
  return [parts.join(' '), [...parts].reverse().join(' ')];
}));
const isFamous = (first: string, last: string): boolean => FAMOUS.has(plain(`${first} ${last}`)) || FAMOUS.has(plain(`${last} ${first}`));

function drawOther<T>(list: readonly T[], not: readonly T[], random: RandomSource): T {
  const allowed = list.filter((item) => !not.includes(item));
  return pick(allowed.length > 0 ? allowed : list, random);
}

function rollName(data: CountryData, random: RandomSource): Partial<PersonaBody> {
  let result: Partial<PersonaBody> = {};
  for (let attempt = 0; attempt < TRIES; attempt += 1) {
    const gender = pick(GENDERS, random);
    const list = gender === 'Woman' ? data.women : gender === 'Man' ? data.men : pick([data.women, data.men], random);
    const firstName = pick(list, random);
    const surnames = list === data.women && data.womenSurnames ? data.womenSurnames : data.surnames;
    const family = drawOther(surnames, [firstName], random);
    // Spanish-speaking countries carry two different family names.
    const lastName = ['ES', 'MX', 'CL'].includes(data.code) ? `${family} ${drawOther(surnames, [firstName, family], random)}` : family;
    const displayName = data.code === 'HU' ? `${lastName.split(' ')[0]} ${[...firstName][0]}.` : `${firstName} ${[...lastName][0]}.`;
    result = { gender, firstName, lastName, displayName };
    if (!isFamous(firstName, lastName)) break;
  }
  return result;
}

// Days as whole numbers since 1970-01-01 (UTC), so no time zone moves a date.
const dayNumber = (y: number, m: number, d: number): number => Math.round(Date.UTC(y, m - 1, d) / 86_400_000);
const isLeap = (y: number): boolean => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;

/** The age on `today` of someone born on `birth`; a 29 February birthday falls on 28 February in other years. */
export function ageOn(birth: { y: number; m: number; d: number }, today: { y: number; m: number; d: number }): number {
  const day = birth.m === 2 && birth.d === 29 && !isLeap(today.y) ? 28 : birth.d;
  const before = today.m < birth.m || (today.m === birth.m && today.d < day);
  return today.y - birth.y - (before ? 1 : 0);
}

const parseDay = (text: string): { y: number; m: number; d: number } => {
  const [y, m, d] = text.split('-').map(Number) as [number, number, number];
  return { y, m, d };
};
const dayText = (value: number): string => new Date(value * 86_400_000).toISOString().slice(0, 10);

function rollBirthDate(today: string, random: RandomSource): string {
  const now = parseDay(today);
  const age = 21 + uniformIndex(44, random);
  // Every day at which the persona is exactly `age` on `today`: a window a little wider than a year, filtered.
  const from = dayNumber(now.y - age - 1, now.m, now.d) - 2;
  const to = dayNumber(now.y - age, now.m, now.d) + 2;
  const days: number[] = [];
  for (let day = from; day <= to; day += 1) {
    const date = new Date(day * 86_400_000);
    if (ageOn({ y: date.getUTCFullYear(), m: date.getUTCMonth() + 1, d: date.getUTCDate() }, now) === age) days.push(day);
  }
  return dayText(pick(days, random));
}

function townOf(data: CountryData, city: string): Town | undefined {
  return data.towns?.find((town) => town.city === city);
}

function rollPlace(context: PersonaContext, random: RandomSource): Partial<PersonaBody> {
  const { country, us } = context.data;
  if (country.code === 'US' || !country.towns?.length) {
    const town = pick(us.towns, random);
    const sizes = town.ranges.map(([from, to]) => to - from + 1);
    let index = uniformIndex(sizes.reduce((sum, size) => sum + size, 0), random);
    let zip = 0;
    for (const [position, [from]] of town.ranges.entries()) {
      if (index < sizes[position]!) {
        zip = from + index;
        break;
      }
      index -= sizes[position]!;
    }
    return { city: town.city, state: town.state, postalCode: String(zip).padStart(5, '0') };
  }
  const town = pick(country.towns, random);
  return { city: town.city, state: town.region, postalCode: pick(town.postalCodes, random) };
}

const townLanguage = (data: CountryData, city: string): string => townOf(data, city)?.language ?? data.language;

function rollStreet(persona: PersonaBody, data: CountryData, random: RandomSource): string {
  if (data.code === 'US') return `${100 + uniformIndex(9900, random)} ${pick(data.streets.English!.names, random)} ${pick(US_STREET_TYPES, random)}`;
  const style = data.streets[townLanguage(data, persona.city)] ?? Object.values(data.streets)[0]!;
  const number = String(1 + uniformIndex(120, random));
  return pick(style.patterns, random).replace('{name}', pick(style.names, random)).replace('{n}', number);
}

const usernameWords = (words: readonly string[]): readonly string[] => {
  const allowed = words.filter((word) => ![...FORBIDDEN_USERNAME_WORDS].some((bad) => word.toLowerCase().includes(bad)));
  return allowed.length > 0 ? allowed : words;
};

function rollUsername(context: PersonaContext, random: RandomSource): string {
  return generateUsername({ ...context.pwGen, usernameKind: 'words' }, usernameWords(context.words), '', random);
}

function rollEmail(persona: PersonaBody, context: PersonaContext, fresh: boolean, random: RandomSource): Partial<PersonaBody> {
  const words = usernameWords(context.words).map((word) => word.toLowerCase());
  const first = pick(words, random);
  const emailHandle = `${first}.${drawOther(words, [first], random)}`;
  const derived = (handle: string) => aliasAddress(context.pwGen, handle) || handle;
  // An address the user typed (one that is not made from the handle) stays.
  const typed = !fresh && persona.email.trim() !== '' && persona.email !== derived(persona.emailHandle);
  return { emailHandle, email: typed ? persona.email : derived(emailHandle) };
}

/** Four digits that are never all equal nor a run up or down. */
export function rollPin(random: RandomSource): string {
  const digits = Array.from({ length: 4 }, () => uniformIndex(10, random));
  const text = digits.join('');
  if (new Set(digits).size === 1 || '0123456789'.includes(text) || '9876543210'.includes(text)) digits[3] = (digits[3]! + 5) % 10;
  return digits.join('');
}

const digitsOf = (count: number, random: RandomSource): string => Array.from({ length: count }, () => String(uniformIndex(10, random))).join('');
const pairs = (count: number, random: RandomSource): string => Array.from({ length: count }, () => digitsOf(2, random)).join(' ');

// Numbers from the ranges kept for fiction, so a persona never hands out a real person's number.
function rollPhone(persona: PersonaBody, data: CountryData, us: UsData, random: RandomSource): string {
  switch (data.code) {
    case 'US': {
      const codes = us.areaCodes[persona.state] ?? Object.values(us.areaCodes).flat();
      return `(${pick(codes, random)}) 555-01${digitsOf(2, random)}`;
    }
    case 'FR': {
      const regional = FR_REGION_PREFIXES[persona.state];
      return `${regional && uniformIndex(2, random) === 1 ? regional : '06 39 98'} ${pairs(2, random)}`;
    }
    case 'DE':
      return `${pick(['030 23125', '069 90009', '040 66969', '0221 4710', '089 99998'], random)} ${digitsOf(3, random)}`;
    case 'NO':
      return `68 05 ${pairs(2, random)}`;
    case 'AU': {
      if (uniformIndex(2, random) === 0) return pick(AU_FICTION_MOBILES, random);
      const area = AU_STATE_AREA[persona.state] ?? pick(['02', '03', '07', '08'], random);
      return `(${area}) ${pick(['5550', '7010'], random)} ${digitsOf(4, random)}`;
    }
    case 'SE': {
      const regional = SE_FICTION_PREFIXES[persona.city] ?? pick(Object.values(SE_FICTION_PREFIXES), random);
      if (uniformIndex(2, random) === 0) return `${regional}${digitsOf(2, random)}`;
      return `070-17406${String(5 + uniformIndex(95, random)).padStart(2, '0')}`;
    }
    default:
      return '';
  }
}

function rollHobby(occupation: string, current: string, random: RandomSource): string {
  let hobby = current;
  for (let attempt = 0; attempt < TRIES; attempt += 1) {
    const choice = pick(HOBBIES, random);
    hobby = choice.hobby;
    if (!choice.occupations.includes(occupation) && hobby !== current) break;
  }
  return hobby;
}

function rollCompany(data: CountryData, random: RandomSource): string {
  if (uniformIndex(2, random) === 0) return `${pick(COMPANY_WORDS, random)} ${pick(COMPANY_SUFFIXES, random)}`;
  const first = pick(data.surnames, random);
  return `${first} & ${drawOther(data.surnames, [first], random)} ${pick(COMPANY_SUFFIXES, random)}`;
}

function rollLanguage(persona: PersonaBody, data: CountryData, fresh: boolean, random: RandomSource): string {
  const own = townLanguage(data, persona.city);
  let language = persona.language;
  for (let attempt = 0; attempt < TRIES; attempt += 1) {
    language = uniformIndex(5, random) === 0 ? `${own}, ${drawOther(LANGUAGES, [own], random)}` : own;
    if (fresh || language !== persona.language) break;
  }
  return language;
}

function rollBio(persona: PersonaBody, random: RandomSource): string {
  const made = BIO_TEMPLATES.map((template) => template(persona.city, persona.occupation, persona.hobby));
  return drawOther(made, [persona.bio], random);
}

const GENERATED_STYLES = AVATAR_STYLES.filter((style): style is Exclude<AvatarStyle, 'initials'> => style !== 'initials');

/** The fields one die changes; `fresh` while a new persona is being built. */
export function rollPersonaField(field: PersonaDie, persona: PersonaBody, context: PersonaContext, fresh: boolean): Partial<PersonaBody> {
  const random = context.random ?? secureRandom;
  const { country: data, us } = context.data;
  switch (field) {
    case 'name':
      return rollName(data, random);
    case 'birthDate':
      return { birthDate: rollBirthDate(context.today, random) };
    case 'place':
      return rollPlace(context, random);
    case 'street':
      return { street: rollStreet(persona, data, random) };
    case 'username':
      return { username: rollUsername(context, random) };
    case 'email':
      return rollEmail(persona, context, fresh, random);
    case 'pin':
      return { pin: rollPin(random) };
    case 'phone':
      return { phone: rollPhone(persona, data, us, random) };
    case 'occupation': {
      const occupation = drawOther(OCCUPATIONS, [persona.occupation], random);
      // A hobby the new occupation already implies is drawn again.
      const clash = HOBBIES.find((entry) => entry.hobby === persona.hobby)?.occupations.includes(occupation) ?? false;
      return clash ? { occupation, hobby: rollHobby(occupation, persona.hobby, random) } : { occupation };
    }
    case 'hobby':
      return { hobby: rollHobby(persona.occupation, fresh ? '' : persona.hobby, random) };
    case 'company':
      return { company: rollCompany(data, random) };
    case 'language':
      return { language: rollLanguage(persona, data, fresh, random) };
    case 'favoriteColor':
      return { favoriteColor: drawOther(COLORS, [persona.favoriteColor], random) };
    case 'bio':
      return { bio: rollBio(persona, random) };
    case 'avatar':
      return { avatar: { style: fresh ? pick(GENERATED_STYLES, random) : persona.avatar.style, n: uniformIndex(2_147_483_648, random) } };
  }
}

// Each section sees the fields filled before it.
const NEW_PERSONA_ORDER: readonly PersonaDie[] = [
  'name', 'birthDate', 'place', 'street', 'username', 'email', 'pin', 'phone', 'occupation', 'company', 'language', 'favoriteColor', 'hobby', 'bio', 'avatar',
];

/** A whole new persona of the data's country, notes left empty. */
export function rollNewPersona(pwGen: PasswordGeneratorOptions, words: readonly string[], today: string, data: PersonaData, random: RandomSource = secureRandom): PersonaBody {
  const context: PersonaContext = { data, pwGen, words, today, random };
  let persona = emptyPersona(data.country.code);
  for (const die of NEW_PERSONA_ORDER) persona = { ...persona, ...rollPersonaField(die, persona, context, true) };
  return persona;
}
