import { describe, expect, it } from 'vitest';
import { cardBrand, cardExpiryDay, expiryStatus, formatCardNumber, itemExpiryDay, maskedCardLabel, personaAddressLines, readExpiryAlerts, vaultKindCounts, withExpiry, isGeneratedCardTitle } from './vaultItems';

describe('vault item functions', () => {
  it.each([
    ['4111 1111 1111 1111', 'Visa'], ['5500000000000004', 'Mastercard'], ['2221000000000009', 'Mastercard'], ['2720990000000000', 'Mastercard'],
    ['2721000000000000', null], ['378282246310005', 'Amex'], ['30569309025904', 'Diners'], ['3095000000000000', 'Diners'], ['38520000023237', 'Diners'],
    ['6011111111111117', 'Discover'], ['6440000000000000', 'Discover'], ['3530111333300000', 'JCB'], ['3590000000000000', null], ['', null],
  ])('card %s is %s', (number, brand) => {
    expect(cardBrand(number)).toBe(brand);
  });

  it('formats, masks and recognises generated card titles', () => {
    expect(formatCardNumber('3782 822463 10005 999')).toBe('3782 8224 6310 005');
    expect(formatCardNumber('41111111111111112222')).toBe('4111 1111 1111 1111 222');
    expect(maskedCardLabel('4111111111111234')).toBe('Visa ending in 1234');
    expect(maskedCardLabel('9999991234')).toBe('Card ending in 1234');
    expect(maskedCardLabel('123')).toBeNull();
    expect([isGeneratedCardTitle('Visa ending in 1234'), isGeneratedCardTitle('My Visa')]).toEqual([true, false]);
  });

  it.each([
    ['2', '28', '2028-02-29'], ['2', '2027', '2027-02-28'], ['12', '30', '2030-12-31'], ['13', '30', null], ['0', '30', null], ['1', '202', null], ['x', '30', null],
  ])('a card of %s/%s expires on %s', (month, year, day) => {
    expect(cardExpiryDay(month, year)).toBe(day);
    expect(itemExpiryDay({ type: 'card', body: JSON.stringify({ expMonth: month, expYear: year }) })).toBe(day);
  });

  it('keeps real expiry dates and at most five valid alerts', () => {
    const alerts = [0, 1, 7, 14, 30, 60, 90].map((days) => ({ days, at: '09:00' }));
    const trackers = withExpiry({ other: 1 }, '2027-02-28', [...alerts, { days: 400, at: '09:00' }]);
    expect(readExpiryAlerts(trackers).map((alert) => alert.days)).toEqual([0, 1, 7, 14, 30]);
    expect(itemExpiryDay({ type: 'login', body: '', trackers })).toBe('2027-02-28');
    expect(withExpiry(trackers, '2027-02-30')).toEqual({ other: 1 });
    expect(withExpiry(trackers, null, [{ days: 1, at: '10:00' }])).toEqual({ other: 1, vaultExpiryAlerts: [{ days: 1, at: '10:00' }] });
    expect(itemExpiryDay({ type: 'note', body: '', trackers })).toBeNull();
  });

  it.each([
    ['2026-01-01', 'expired', -1], ['2026-01-02', 'today', 0], ['2026-02-01', 'soon', 30], ['2026-02-02', 'future', 31],
  ])('expiry on %s is %s', (day, state, daysDiff) => {
    expect(expiryStatus(day, '2026-01-02')).toEqual({ state, daysDiff });
  });

  it('counts vault kinds and never counts a locked login as a passkey', () => {
    const items = [{ type: 'login', body: '' }, { type: 'card', body: '' }, { type: 'note', body: '' }, { type: 'wifi', body: '{' }];
    expect(vaultKindCounts(items, () => false)).toEqual({ all: 3, login: 1, passkey: 0, card: 1, identity: 0, 'ssh-key': 0, wifi: 1, persona: 0 });
  });
});

describe('persona address lines', () => {
  const name = (code: string) => `<${code}>`;
  const persona = (country: string) => ({ street: '12 Elm St', city: 'Town', state: 'ST', postalCode: '1234', country });
  it.each([
    ['US', ['12 Elm St', 'Town, ST 1234', '<US>']],
    ['', ['12 Elm St', 'Town, ST 1234']],
    ['AU', ['12 Elm St', 'Town ST 1234', '<AU>']],
    ['NZ', ['12 Elm St', 'Town 1234', '<NZ>']],
    ['ZA', ['12 Elm St', 'Town', '1234', '<ZA>']],
    ['IT', ['12 Elm St', '1234 Town ST', '<IT>']],
    ['MX', ['12 Elm St', '1234', 'Town, ST', '<MX>']],
    ['CL', ['12 Elm St', '1234 Town', 'ST', '<CL>']],
    ['HU', ['Town', '12 Elm St', '1234', '<HU>']],
    ['DE', ['12 Elm St', '1234 Town', '<DE>']],
    ['Atlantis', ['12 Elm St', '1234 Town', 'Atlantis']],
  ])('%j', (country, lines) => {
    expect(personaAddressLines(persona(country), name)).toEqual(lines);
  });

  it('leaves out empty parts without stray separators', () => {
    expect(personaAddressLines({ street: ' ', city: 'Town', state: '', postalCode: '', country: 'US' }, name)).toEqual(['Town', '<US>']);
  });
});
