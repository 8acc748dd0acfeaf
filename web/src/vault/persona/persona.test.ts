import { describe, expect, it, vi } from 'vitest';
import { defaultPasswordOptions } from '../../passwordGenerator/options';
import { seededWords } from '../../testing/seededRandom';
import { HOBBIES } from './data/common';
import usNames from './data/countryUS';
import esNames from './data/countryES';
import huNames from './data/countryHU';
import usTowns from './data/us';
import { avatarSvg, nameInitials } from './avatar';
import { PERSONA_COUNTRIES, ageOn, emptyPersona, loadPersonaData, personaCountryOf, rollNewPersona, rollPersonaField, rollPin, type PersonaData } from './persona';

// The numbers each country keeps for fiction; countries without such a range get no phone.
const FICTION_PHONES: Record<string, RegExp> = {
  FR: /^(06 39 98|0\d \d\d \d\d) \d\d \d\d$/,
  DE: /^(030 23125|069 90009|040 66969|0221 4710|089 99998) \d{3}$/,
  NO: /^68 05 \d\d \d\d$/,
  AU: /^(0491 57[0-3] \d{3}|\((02|03|07|08)\) (5550|7010) \d{4})$/,
  SE: /^(08-465 004 |031-390 006 |040-628 04 )\d\d$|^070-17406(0[5-9]|[1-9]\d)$/,
};
const WORDS = ['apple', 'river', 'stone', 'cloud', 'tiger', 'maple', 'orbit', 'lemon', 'admin', 'bloodhound'];
const US: PersonaData = { country: usNames, us: usTowns };
const day = (text: string) => {
  const [y, m, d] = text.split('-').map(Number) as [number, number, number];
  return { y, m, d };
};

describe('personas', () => {
  it('fills every section of a US persona from the data', () => {
    for (let seed = 1; seed <= 40; seed += 1) {
      const persona = rollNewPersona(defaultPasswordOptions(), WORDS, '2026-12-16', US, seededWords(seed));
      expect(persona.country).toBe('US');
      expect(['Woman', 'Man', 'Non-binary']).toContain(persona.gender);
      expect(persona.firstName).not.toBe(persona.lastName);
      expect(persona.displayName).toBe(`${persona.firstName} ${persona.lastName[0]}.`);
      const age = ageOn(day(persona.birthDate), day('2026-12-16'));
      expect(age).toBeGreaterThanOrEqual(21);
      expect(age).toBeLessThanOrEqual(64);
      const town = usTowns.towns.find((entry) => entry.city === persona.city)!;
      expect(town.state).toBe(persona.state);
      expect(town.ranges.some(([from, to]) => Number(persona.postalCode) >= from && Number(persona.postalCode) <= to)).toBe(true);
      expect(persona.postalCode).toMatch(/^\d{5}$/);
      expect(persona.street).toMatch(/^\d{3,4} \S+ \S+$/);
      expect(Number(persona.street.split(' ')[0])).toBeGreaterThanOrEqual(100);
      // The phone is in the fiction range with an area code of the persona's state.
      const [, area] = persona.phone.match(/^\((\d{3})\) 555-01\d\d$/) ?? [];
      expect(usTowns.areaCodes[persona.state]).toContain(area);
      // No forbidden word reaches the username or the e-mail handle.
      expect(persona.username).not.toMatch(/admin|blood/i);
      expect(persona.emailHandle).toMatch(/^[a-z]+\.[a-z]+$/);
      expect(new Set(persona.emailHandle.split('.')).size).toBe(2);
      expect(HOBBIES.find((entry) => entry.hobby === persona.hobby)!.occupations).not.toContain(persona.occupation);
      expect(persona.bio).toContain(persona.city);
      expect(persona.avatar.style).not.toBe('initials');
      expect(persona.notes).toBe('');
    }
  });

  it.each([
    ['no alias configured: the e-mail is the handle', {}, (handle: string) => handle],
    ['a plus address', { aliasStyle: 'plus' as const, aliasEmail: 'me+old@mail.example' }, (handle: string) => `me+${handle}@mail.example`],
    ['a catch-all domain', { aliasStyle: 'catchall' as const, aliasDomain: 'https://Mine.Example/' }, (handle: string) => `${handle}@mine.example`],
  ])('e-mail: %s', (_name, change, expected) => {
    const persona = rollNewPersona({ ...defaultPasswordOptions(), ...change }, WORDS, '2026-12-16', US, seededWords(3));
    expect(persona.email).toBe(expected(persona.emailHandle));
  });

  it('keeps an address the user typed when the e-mail is rolled again, and follows the handle otherwise', () => {
    const context = { data: US, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-12-16', random: seededWords(9) };
    const typed = { ...emptyPersona('US'), emailHandle: 'apple.river', email: 'real@home.example' };
    const again = rollPersonaField('email', typed, context, false);
    expect(again.email).toBe('real@home.example');
    const derived = rollPersonaField('email', { ...typed, email: 'apple.river' }, context, false);
    expect(derived.email).toBe(derived.emailHandle);
  });

  it('never gives a PIN of four equal digits or a run', () => {
    // Seeded sources that start with the digits of each bad PIN (uniformIndex(10) of k is k).
    for (const bad of ['0000', '7777', '0123', '6789', '9876', '3210']) {
      const digits = [...bad].map(Number);
      const pin = rollPin(() => digits.shift()!);
      expect(pin.slice(0, 3)).toBe(bad.slice(0, 3));
      expect(pin[3]).toBe(String((Number(bad[3]) + 5) % 10));
    }
    for (let seed = 0; seed < 2000; seed += 1) {
      const pin = rollPin(seededWords(seed));
      expect(new Set(pin).size > 1 && !'0123456789'.includes(pin) && !'9876543210'.includes(pin)).toBe(true);
    }
  });

  it('puts the family name first for Hungary and gives Spain two different family names', () => {
    for (let seed = 1; seed <= 20; seed += 1) {
      const hu = rollPersonaField('name', emptyPersona('HU'), { data: { country: huNames, us: usTowns }, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-01-01', random: seededWords(seed) }, true);
      expect(hu.displayName).toBe(`${hu.lastName} ${hu.firstName![0]}.`);
      const es = rollPersonaField('name', emptyPersona('ES'), { data: { country: esNames, us: usTowns }, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-01-01', random: seededWords(seed) }, true);
      const families = es.lastName!.split(' ');
      expect(families).toHaveLength(2);
      expect(families[0]).not.toBe(families[1]);
    }
  });

  it.each(PERSONA_COUNTRIES.filter((code) => code !== 'US'))('makes a %s persona from its own data: town, street in the town language, phone in the fiction range', async (code) => {
    const data = await loadPersonaData(code);
    expect(data.country.code).toBe(code);
    for (let seed = 1; seed <= 25; seed += 1) {
      const persona = rollNewPersona(defaultPasswordOptions(), WORDS, '2026-12-16', data, seededWords(seed));
      expect(persona.country).toBe(code);
      const town = data.country.towns!.find((entry) => entry.city === persona.city)!;
      expect(town.postalCodes).toContain(persona.postalCode);
      expect(persona.state).toBe(town.region);
      const language = town.language ?? data.country.language;
      expect(persona.language.split(', ')[0]).toBe(language);
      const style = data.country.streets[language]!;
      expect(style.patterns.some((pattern) => style.names.some((name) => new RegExp(`^${pattern.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace('{name}', name.replace(/[.*+?^$()|[\]\\]/g, '\\$&')).replace('{n}', '\\d+')}$`).test(persona.street)))).toBe(true);
      // Family names agree with the first name where the language has feminine forms.
      const surnames = data.country.womenSurnames && data.country.women.includes(persona.firstName) ? data.country.womenSurnames : data.country.surnames;
      for (const family of ['ES', 'MX', 'CL'].includes(code) ? persona.lastName.split(' ') : [persona.lastName]) expect(surnames).toContain(family);
      expect(persona.phone).toMatch(FICTION_PHONES[code] ?? /^$/);
    }
  });

  it('draws the name again while it is a famous one, in either order and without accents', () => {
    const famous = { ...usNames, women: ['Marie'], men: ['Marie'], surnames: ['Curie', 'Shelley'] };
    const seen = new Set<string>();
    for (let seed = 1; seed <= 30; seed += 1) {
      const name = rollPersonaField('name', emptyPersona('US'), { data: { country: famous, us: usTowns }, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-01-01', random: seededWords(seed) }, true);
      seen.add(`${name.firstName} ${name.lastName}`);
    }
    expect([...seen]).toEqual(['Marie Shelley']);
    const reversed = { ...usNames, women: ['Curie'], men: ['Curie'], surnames: ['Märie', 'Jones'] };
    const name = rollPersonaField('name', emptyPersona('US'), { data: { country: reversed, us: usTowns }, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-01-01', random: seededWords(4) }, true);
    expect(name.lastName).toBe('Jones');
  });

  it.each([
    ['a 29 February birthday is a year older on 28 February', '2000-02-29', '2025-02-28', 25],
    ['and not the day before', '2000-02-29', '2025-02-27', 24],
    ['in a leap year it waits for 29 February', '2000-02-29', '2028-02-28', 27],
    ['an ordinary birthday', '1990-06-15', '2026-06-14', 35],
  ])('age: %s', (_name, birth, today, age) => {
    expect(ageOn(day(birth), day(today))).toBe(age);
  });

  it('gives a birth date at which the persona has the drawn age, around a leap day', () => {
    for (let seed = 0; seed < 200; seed += 1) {
      const { birthDate } = rollPersonaField('birthDate', emptyPersona('US'), { data: US, pwGen: defaultPasswordOptions(), words: WORDS, today: '2028-02-29', random: seededWords(seed) }, true);
      const age = ageOn(day(birthDate!), day('2028-02-29'));
      expect(age >= 21 && age <= 64).toBe(true);
    }
  });

  it('changes the language on a fresh roll of the field, and redraws a hobby the new occupation implies', () => {
    const context = { data: US, pwGen: defaultPasswordOptions(), words: WORDS, today: '2026-01-01', random: seededWords(5) };
    for (const language of ['English', 'English, French']) expect(rollPersonaField('language', { ...emptyPersona('US'), language }, context, false).language).not.toBe(language);
    for (let seed = 0; seed < 50; seed += 1) {
      const change = rollPersonaField('occupation', { ...emptyPersona('US'), occupation: 'Teacher', hobby: 'Cooking' }, { ...context, random: seededWords(seed) }, false);
      const hobby = change.hobby ?? 'Cooking';
      expect(HOBBIES.find((entry) => entry.hobby === hobby)!.occupations).not.toContain(change.occupation);
    }
  });

  it('makes the persona for the US when the country does not load within the wait, and reads unknown countries as the US', async () => {
    vi.useFakeTimers();
    try {
      const never = () => new Promise<never>(() => undefined);
      const loading = loadPersonaData('DE', { loaders: { US: async () => ({ default: usNames }), DE: never } });
      await vi.advanceTimersByTimeAsync(2_999);
      let done = false;
      void loading.then(() => (done = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect((await loading).country.code).toBe('US');
    } finally {
      vi.useRealTimers();
    }
    expect((await loadPersonaData('DE')).country.code).toBe('DE');
    expect(['de', 'ZZ', 7, ''].map(personaCountryOf)).toEqual(['US', 'US', 'US', 'US']);
    // A country file that fails to load gives way to the US too.
    expect((await loadPersonaData('FR', { loaders: { US: async () => ({ default: usNames }), FR: () => Promise.reject(new Error('gone')) } })).country.code).toBe('US');
  });
});

describe('persona pictures', () => {
  it('draws the same picture for the same style and n, and a different one for another n', () => {
    for (const style of ['pixel', 'critter', 'mask', 'bot', 'landscape', 'orbit', 'prism'] as const) {
      expect(avatarSvg(style, 123_456, 'Ada')).toBe(avatarSvg(style, 123_456, 'Someone else'));
      expect(avatarSvg(style, 123_456, 'Ada')).not.toBe(avatarSvg(style, 123_457, 'Ada'));
      expect(avatarSvg(style, 2_147_483_647, '')).toMatch(/^<svg [^>]*viewBox="0 0 48 48"/);
    }
  });

  it.each([
    ['Ada Lovelace', 'AL'],
    ['  grace  m. hopper', 'GM'],
    ['ada@example.org', 'A'],
    ['Émile 2nd Zola', 'É2'],
    ['', ''],
  ])('initials of %j are %j', (name, initials) => {
    expect(nameInitials(name)).toBe(initials);
  });

  it('escapes the name in the initials picture', () => {
    // An address's first character is taken as it is, so markup could reach the picture.
    expect(avatarSvg('initials', 1, '<b>@x')).toContain('>&#60;</text>');
  });
});
