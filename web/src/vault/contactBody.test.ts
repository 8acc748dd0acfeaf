import { describe, expect, it } from 'vitest';
import { parseIdentityBody } from './bodies';
import {
  contactBirthday, contactColorSlot, contactDisplayName, contactFromIdentity, contactInitials, contactPhoneLink, contactSubtitle, formatContactDate,
  parseContactBody, parseContactDate, serializeContactBody,
} from './contactBody';

describe('contact dates', () => {
  it.each([
    ['1990-03-10', { year: 1990, month: 3, day: 10 }],
    ['19900310', { year: 1990, month: 3, day: 10 }],
    [' 1604-02-29 ', { year: null, month: 2, day: 29 }],
    ['--03-10', { year: null, month: 3, day: 10 }],
    ['--0310', { year: null, month: 3, day: 10 }],
    ['1990-13-01', null],
    ['1990-00-10', null],
    ['1990-03-32', null],
    ['90-03-10', null],
    ['---03-10', null],
    ['March 10', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseContactDate(text)).toEqual(expected);
  });

  it('the birthday is the first date labelled so, in any case', () => {
    const dates = [{ label: 'anniversary', value: '2001-06-01' }, { label: ' BIRTHDAY', value: '--12-24' }, { label: 'birthday', value: '1980-01-01' }];
    expect(contactBirthday({ dates })).toEqual({ year: null, month: 12, day: 24 });
    expect(contactBirthday({ dates: dates.slice(0, 1) })).toBeNull();
  });
});

describe('contact display', () => {
  const contact = (body: object) => parseContactBody(JSON.stringify(body));

  it.each([
    ['names', { first: 'Ada', last: 'Lovelace', phones: [{ label: 'mobile', value: '+44 20 7946 0000' }], org: 'Engines' }, 'Ada Lovelace', '+44 20 7946 0000', 'AL'],
    ['only a last name', { last: 'ölund', org: 'Acme' }, 'ölund', 'Acme', 'Ö'],
    ['organisation', { org: 'the  Analytical Engine Co', emails: [{ label: '', value: 'x@y.z' }] }, 'the  Analytical Engine Co', 'the  Analytical Engine Co', 'TA'],
    ['e-mail', { emails: [{ label: 'home', value: 'ada@example.org' }] }, 'ada@example.org', 'ada@example.org', 'A'],
    ['words without letters are passed over', { nickname: '— «42» ☺ zed' }, '— «42» ☺ zed', '', '4Z'],
    ['nothing', {}, '', '', ''],
  ])('%s', (_name, body, display, subtitle, initials) => {
    const read = contact(body);
    const name = contactDisplayName('', read);
    expect(name).toBe(display);
    expect(contactSubtitle(read)).toBe(subtitle);
    expect(contactInitials(read, name)).toBe(initials);
  });

  it('the title names the contact, while first and last name still give the initials', () => {
    const read = contact({ first: 'grace', last: 'hopper' });
    expect(contactDisplayName(' Admiral ', read)).toBe('Admiral');
    expect(contactInitials(read, 'Admiral')).toBe('GH');
  });

  it('the colour slot hashes the trimmed, lower-cased name over unsigned 32 bits', () => {
    // Worked by hand: "ab" is 97 × 31 + 98 = 3105, slot 1.
    expect(contactColorSlot('ab')).toBe(1);
    expect(contactColorSlot('  AB ')).toBe(1);
    // A long name overflows 32 bits many times; the slot must still follow the unsigned hash.
    let hash = 0n;
    const long = 'Ζωή Ἀλεξάνδρου-Παπαδοπούλου 😀 of a very long household name';
    for (const char of long.toLowerCase()) hash = (hash * 31n + BigInt(char.codePointAt(0)!)) % 2n ** 32n;
    expect(contactColorSlot(long)).toBe(Number(hash % 8n));
    expect(contactColorSlot('')).toBe(0);
  });
});

describe('phone links', () => {
  it.each([
    ['tel', '+1 (555) 010-9999', 'tel:+15550109999'],
    ['sms', '+44 20 7946 0000', 'sms:+442079460000'],
    ['tel', '555-0100,,1234#;ext=9*', 'tel:5550100,,1234%23;9*'],
    ['tel', '1-800-FLOWERS', 'tel:1800'],
    ['tel', 'javascript:alert(1)//', 'tel:1'],
    ['sms', '12\u0000\r\n34\u202e56', 'sms:123456'],
    ['tel', '١٢٣ ５５５', null],
    ['tel', 'javascript:alert()', null],
    ['sms', '', null],
  ] as const)('%s %j', (scheme, value, expected) => {
    expect(contactPhoneLink(scheme, value)).toBe(expected);
  });
});

describe('contact date formats', () => {
  it.each([
    [{ year: 1990, month: 3, day: 7 }, undefined, '1990-03-07'],
    [{ year: null, month: 2, day: 29 }, undefined, '02-29'],
    [{ year: 812, month: 12, day: 25 }, undefined, '0812-12-25'],
    [{ year: 1990, month: 3, day: 7 }, 'en-GB', '7 March 1990'],
    [{ year: null, month: 2, day: 29 }, 'en-GB', '29 February'],
    [{ year: 1990, month: 1, day: 1 }, 'de', '1. Januar 1990'],
    [{ year: null, month: 12, day: 31 }, 'fr', '31 décembre'],
    [{ year: 1990, month: 3, day: 7 }, 'not a language!', new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(Date.UTC(1990, 2, 7))],
  ] as const)('%j in %s', (date, language, expected) => {
    expect(formatContactDate(date, language)).toBe(expected);
  });

  it('a date read back formats as it was stored, with no year for 1604', () => {
    for (const text of ['1990-03-07', '--02-29']) expect(formatContactDate(parseContactDate(text)!)).toBe(text.replace(/^--/, ''));
    expect(formatContactDate(parseContactDate('16040229')!)).toBe('02-29');
  });
});

describe('contact from an identity', () => {
  it('carries the person, work, e-mail, phone, one address and the birthday', () => {
    const identity = parseIdentityBody(JSON.stringify({
      title: 'Dr', firstName: ' Ada ', middleName: 'King', lastName: 'Lovelace', suffix: 'FRS', company: 'Engines', jobTitle: 'Analyst',
      email: 'ada@example.org', phone: '+44 20 7946 0000', address1: '12 St James Sq', address2: '', address3: 'Flat 2', city: 'London', state: 'Greater London',
      postalCode: 'SW1Y 4JH', country: 'GB', birthDate: '1815-12-10', ssn: '078-05-1120', passportNumber: 'P123', username: 'ada',
    }));
    const body = JSON.parse(serializeContactBody(contactFromIdentity(identity))) as Record<string, unknown>;
    expect(body).toEqual({
      prefix: 'Dr', first: 'Ada', middle: 'King', last: 'Lovelace', suffix: 'FRS', org: 'Engines', jobTitle: 'Analyst',
      emails: [{ label: 'home', value: 'ada@example.org' }], phones: [{ label: 'mobile', value: '+44 20 7946 0000' }],
      dates: [{ label: 'birthday', value: '1815-12-10' }],
      addresses: [{ label: 'home', street: '12 St James Sq\nFlat 2', city: 'London', region: 'Greater London', postal: 'SW1Y 4JH', country: 'GB' }],
    });
    // Nothing secret of the identity rides along.
    expect(JSON.stringify(body)).not.toMatch(/078-05|P123/);
  });

  it('an empty identity gives an empty contact', () => {
    expect(serializeContactBody(contactFromIdentity(parseIdentityBody('not json')))).toBe('{}');
  });
});
