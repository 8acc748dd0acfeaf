// What the vault's forms and list compute from a body: card brand and labels, expiry dates and their
// alerts, display lines, the vault filter and its counts.
import type { NoteRecord, Trackers } from '../notes/noteRecord';
import { isVaultType, loginHasPasskey, parseCardBody, type IdentityBody, type PersonaBody, type VaultType } from './bodies';

// Cards.

export type CardBrand = 'Visa' | 'Mastercard' | 'Amex' | 'Diners' | 'Discover' | 'JCB';

const digitsOf = (text: string): string => text.replace(/\D/g, '');
const prefixIn = (digits: string, length: number, low: number, high: number): boolean => {
  if (digits.length < length) return false;
  const value = Number(digits.slice(0, length));
  return value >= low && value <= high;
};

export function cardBrand(number: string): CardBrand | null {
  const d = digitsOf(number);
  if (d.startsWith('4')) return 'Visa';
  if (prefixIn(d, 2, 51, 55) || prefixIn(d, 6, 222100, 272099)) return 'Mastercard';
  if (d.startsWith('34') || d.startsWith('37')) return 'Amex';
  if (d.startsWith('36') || prefixIn(d, 2, 38, 39) || prefixIn(d, 4, 3000, 3059) || d.startsWith('3095')) return 'Diners';
  if (d.startsWith('6011') || d.startsWith('65') || prefixIn(d, 6, 644000, 649999)) return 'Discover';
  if (prefixIn(d, 4, 3528, 3589)) return 'JCB';
  return null;
}

export const cardMaxDigits = (number: string): number => (/^3[47]/.test(digitsOf(number)) ? 15 : 19);

/** The digits in groups of four, cut to the brand's length. */
export function formatCardNumber(number: string): string {
  const digits = digitsOf(number).slice(0, cardMaxDigits(number));
  return digits.replace(/(\d{4})(?=\d)/g, '$1 ');
}

/** "Visa ending in 4242"; null with fewer than four digits. */
export function maskedCardLabel(number: string): string | null {
  const digits = digitsOf(number);
  if (digits.length < 4) return null;
  return `${cardBrand(digits) ?? 'Card'} ending in ${digits.slice(-4)}`;
}

const GENERATED_TITLE = /^(?:Visa|Mastercard|Amex|Diners|Discover|JCB|Card) ending in \d{4}$/;
export const isGeneratedCardTitle = (title: string): boolean => GENERATED_TITLE.test(title.trim());

// Expiry.

export const EXPIRY_KEY = 'vaultExpiry';
export const EXPIRY_ALERTS_KEY = 'vaultExpiryAlerts';
export const EXPIRY_ALERT_CHOICES = [0, 1, 7, 14, 30] as const;
const MAX_ALERTS = 5;

const pad = (n: number, width = 2): string => String(n).padStart(width, '0');

/** Whether the text is a real calendar date written yyyy-mm-dd. */
export function isCalendarDay(text: unknown): text is string {
  if (typeof text !== 'string') return false;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/** The last day of a card's expiry month, or null when month or year do not read. */
export function cardExpiryDay(expMonth: string, expYear: string): string | null {
  const month = /^\d{1,2}$/.test(expMonth.trim()) ? Number(expMonth.trim()) : NaN;
  const yearText = expYear.trim();
  if (!(month >= 1 && month <= 12) || !/^(?:\d{2}|\d{4})$/.test(yearText)) return null;
  const year = yearText.length === 2 ? 2000 + Number(yearText) : Number(yearText);
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${pad(year, 4)}-${pad(month)}-${pad(last)}`;
}

/** The expiry day of a vault item: a card's from its number fields, the others' from their trackers. */
export function itemExpiryDay(item: Pick<NoteRecord, 'type' | 'body' | 'trackers'>): string | null {
  if (!isVaultType(item.type)) return null;
  if (item.type === 'card') {
    const card = parseCardBody(item.body);
    return cardExpiryDay(card.expMonth, card.expYear);
  }
  const stored = item.trackers?.[EXPIRY_KEY];
  return isCalendarDay(stored) ? stored : null;
}

export type ExpiryState = 'expired' | 'today' | 'soon' | 'future';

export function expiryStatus(day: string, today: string): { state: ExpiryState; daysDiff: number } {
  const diff = Math.round((Date.parse(`${day}T00:00:00Z`) - Date.parse(`${today}T00:00:00Z`)) / 86_400_000);
  const state: ExpiryState = diff < 0 ? 'expired' : diff === 0 ? 'today' : diff <= 30 ? 'soon' : 'future';
  return { state, daysDiff: diff };
}

export interface ExpiryAlert {
  days: number;
  at: string;
}

export function readExpiryAlerts(trackers: Trackers | undefined): ExpiryAlert[] {
  const list = trackers?.[EXPIRY_ALERTS_KEY];
  if (!Array.isArray(list)) return [];
  return list
    .flatMap((entry): ExpiryAlert[] => {
      if (typeof entry !== 'object' || entry === null) return [];
      const { days, at } = entry as Record<string, unknown>;
      if (typeof days !== 'number' || !Number.isInteger(days) || days < 0 || days > 365) return [];
      if (typeof at !== 'string' || !/^([01]\d|2[0-3]):[0-5]\d$/.test(at)) return [];
      return [{ days, at }];
    })
    .slice(0, MAX_ALERTS);
}

/**
 * The trackers with a new expiry date (and alerts when given). A date that is not a calendar day
 * removes the date, and with it the alerts unless alerts are given in the same change.
 */
export function withExpiry(trackers: Trackers | undefined, day: string | null, alerts?: readonly ExpiryAlert[]): Trackers {
  const out: Trackers = { ...(trackers ?? {}) };
  if (isCalendarDay(day)) out[EXPIRY_KEY] = day;
  else {
    delete out[EXPIRY_KEY];
    if (alerts === undefined) delete out[EXPIRY_ALERTS_KEY];
  }
  if (alerts !== undefined) {
    const kept = readExpiryAlerts({ [EXPIRY_ALERTS_KEY]: alerts });
    if (kept.length > 0) out[EXPIRY_ALERTS_KEY] = kept;
    else delete out[EXPIRY_ALERTS_KEY];
  }
  return out;
}

// Display.

const joinBlank = (parts: readonly string[]): string => parts.map((part) => part.trim()).filter((part) => part !== '').join(' ');

export function identityFullName(identity: IdentityBody): string {
  return joinBlank([identity.title, identity.firstName, identity.middleName, identity.lastName, identity.suffix]);
}

export function identityShortName(identity: IdentityBody): string {
  return joinBlank([identity.firstName, identity.middleName, identity.lastName]) || identity.email.trim() || identity.company.trim() || identity.username.trim();
}

export function identityAddressLines(identity: IdentityBody): string[] {
  const cityState = [identity.city, identity.state].map((part) => part.trim()).filter((part) => part !== '').join(', ');
  return [identity.address1, identity.address2, identity.address3, joinBlank([cityState, identity.postalCode]), identity.country]
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/**
 * A persona's address as the post of its country writes it: the street, the town lines in the
 * country's order, then the country's name in the user's language (`countryName`).
 */
export function personaAddressLines(persona: Pick<PersonaBody, 'street' | 'city' | 'state' | 'postalCode' | 'country'>, countryName: (code: string) => string): string[] {
  const [street, city, state, postal] = [persona.street, persona.city, persona.state, persona.postalCode].map((part) => part.trim()) as [string, string, string, string];
  const comma = (...parts: string[]) => parts.filter((part) => part !== '').join(', ');
  const code = persona.country.trim().toUpperCase();
  let lines: string[];
  switch (code) {
    case '':
    case 'US':
      lines = [street, joinBlank([comma(city, state), postal])];
      break;
    case 'AU':
      lines = [street, joinBlank([city, state, postal])];
      break;
    case 'NZ':
      lines = [street, joinBlank([city, postal])];
      break;
    case 'ZA':
      lines = [street, city, postal];
      break;
    case 'IT':
      lines = [street, joinBlank([postal, city, state])];
      break;
    case 'MX':
      lines = [street, postal, comma(city, state)];
      break;
    case 'CL':
      lines = [street, joinBlank([postal, city]), state];
      break;
    case 'HU':
      lines = [city, street, postal];
      break;
    default:
      lines = [street, joinBlank([postal, city])];
  }
  const country = /^[A-Z]{2}$/.test(code) ? countryName(code) : persona.country.trim();
  return [...lines, country].map((line) => line.trim()).filter((line) => line !== '');
}

// The vault list.

export type VaultFilter = 'all' | 'passkey' | VaultType;

export function matchesVaultFilter(filter: VaultFilter, item: Pick<NoteRecord, 'type' | 'body'>, locked: boolean): boolean {
  if (!isVaultType(item.type)) return false;
  if (filter === 'all') return true;
  if (filter === 'passkey') return !locked && loginHasPasskey({ type: item.type, body: item.body });
  return item.type === filter;
}

export type VaultCounts = Record<'all' | 'passkey' | VaultType, number>;

export function vaultKindCounts(items: readonly Pick<NoteRecord, 'type' | 'body'>[], isLocked: (item: Pick<NoteRecord, 'type' | 'body'>) => boolean): VaultCounts {
  const counts: VaultCounts = { all: 0, login: 0, passkey: 0, card: 0, identity: 0, 'ssh-key': 0, wifi: 0, persona: 0 };
  for (const item of items) {
    if (!isVaultType(item.type)) continue;
    counts.all += 1;
    counts[item.type] += 1;
    if (matchesVaultFilter('passkey', item, isLocked(item))) counts.passkey += 1;
  }
  return counts;
}
