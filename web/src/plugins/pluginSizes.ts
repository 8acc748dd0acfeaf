// Byte sizes and language names as the plugin pane shows them, in the interface language.
import { intlLocale } from '../i18n/locales';

const UNITS = ['byte', 'kilobyte', 'megabyte', 'gigabyte'] as const;

/** Binary steps, at most one decimal below ten ("1.5 MB", "12 MB"), unit names of the locale. */
export function formatPluginSize(bytes: number, locale: string): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  try {
    return new Intl.NumberFormat(intlLocale(locale), { style: 'unit', unit: UNITS[unit], unitDisplay: 'short', maximumFractionDigits: digits }).format(value);
  } catch {
    return `${value.toFixed(digits)} ${['B', 'KB', 'MB', 'GB'][unit]}`;
  }
}

/** The language's own name in the interface language, or the code when the platform knows none. */
export function languageName(code: string, locale: string): string {
  try {
    return new Intl.DisplayNames([intlLocale(locale)], { type: 'language' }).of(code) ?? code;
  } catch {
    return code;
  }
}
