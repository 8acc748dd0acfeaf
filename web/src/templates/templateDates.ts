// Date formats of template tokens ("{{date:dddd, MMM D}}"): the moment-style tokens, names in the
// locale, ISO weeks, and text in square brackets copied as written.

const TOKENS = ['GGGG', 'gggg', 'YYYY', 'MMMM', 'dddd', 'YY', 'MMM', 'MM', 'DD', 'Do', 'ddd', 'dd', 'HH', 'hh', 'mm', 'ss', 'WW', 'ww', 'M', 'D', 'H', 'h', 'A', 'a', 'W', 'w', 'Q'];

const pad = (value: number, size = 2) => String(value).padStart(size, '0');

/** The ISO week (weeks start on Monday; week 1 holds the year's first Thursday) and its year. */
export function isoWeek(date: Date): { week: number; year: number } {
  const day = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  const weekday = day.getUTCDay() || 7;
  day.setUTCDate(day.getUTCDate() + 4 - weekday);
  const yearStart = Date.UTC(day.getUTCFullYear(), 0, 1);
  return { week: Math.ceil(((day.getTime() - yearStart) / 86_400_000 + 1) / 7), year: day.getUTCFullYear() };
}

function name(locale: string | undefined, date: Date, options: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(locale, options).format(date);
  } catch {
    return new Intl.DateTimeFormat('en', options).format(date);
  }
}

function ordinal(day: number, locale: string | undefined): string {
  if (!(locale ?? 'en').toLowerCase().startsWith('en')) return String(day);
  const tens = day % 100;
  if (tens >= 11 && tens <= 13) return `${day}th`;
  return `${day}${['th', 'st', 'nd', 'rd'][day % 10] ?? 'th'}`;
}

/** The text of one date token ("YYYY", "MMMM", "dddd" …) for a date, names in the locale's words. */
export function dateTokenText(token: string, date: Date, locale: string | undefined): string {
  const hours = date.getHours();
  switch (token) {
    case 'GGGG':
    case 'gggg':
      return pad(isoWeek(date).year, 4);
    case 'YYYY':
      return pad(date.getFullYear(), 4);
    case 'YY':
      return pad(date.getFullYear() % 100);
    case 'MMMM':
      return name(locale, date, { month: 'long' });
    case 'MMM':
      return name(locale, date, { month: 'short' });
    case 'MM':
      return pad(date.getMonth() + 1);
    case 'M':
      return String(date.getMonth() + 1);
    case 'DD':
      return pad(date.getDate());
    case 'D':
      return String(date.getDate());
    case 'Do':
      return ordinal(date.getDate(), locale);
    case 'dddd':
      return name(locale, date, { weekday: 'long' });
    case 'ddd':
    case 'dd':
      return name(locale, date, { weekday: 'short' });
    case 'HH':
      return pad(hours);
    case 'H':
      return String(hours);
    case 'hh':
      return pad(hours % 12 || 12);
    case 'h':
      return String(hours % 12 || 12);
    case 'mm':
      return pad(date.getMinutes());
    case 'ss':
      return pad(date.getSeconds());
    case 'A':
      return hours < 12 ? 'AM' : 'PM';
    case 'a':
      return hours < 12 ? 'am' : 'pm';
    case 'WW':
    case 'ww':
      return pad(isoWeek(date).week);
    case 'W':
    case 'w':
      return String(isoWeek(date).week);
    case 'Q':
      return String(Math.floor(date.getMonth() / 3) + 1);
    default:
      return token;
  }
}

/** `date` written in `format`: at each position the longest known token wins; "[text]" is copied. */
export function formatTemplateDate(date: Date, format: string, locale?: string): string {
  let out = '';
  for (let index = 0; index < format.length; ) {
    if (format[index] === '[') {
      const close = format.indexOf(']', index + 1);
      if (close !== -1) {
        out += format.slice(index + 1, close);
        index = close + 1;
        continue;
      }
    }
    const token = TOKENS.filter((candidate) => format.startsWith(candidate, index)).sort((a, b) => b.length - a.length)[0];
    if (token) {
      out += dateTokenText(token, date, locale);
      index += token.length;
    } else {
      out += format[index];
      index += 1;
    }
  }
  return out;
}
