// The supported locales and the pure rules around them (no i18next here, so they test alone).

export interface LocaleInfo {
  code: string;
  nativeName: string;
  prefix: string;
}

export const SUPPORTED_LOCALES: readonly LocaleInfo[] = [
  { code: 'en', nativeName: 'English', prefix: '/en' },
  { code: 'de', nativeName: 'Deutsch', prefix: '/de' },
  { code: 'fr', nativeName: 'Français', prefix: '/fr' },
  { code: 'it', nativeName: 'Italiano', prefix: '/it' },
  { code: 'es', nativeName: 'Español', prefix: '/es' },
  { code: 'nl', nativeName: 'Nederlands', prefix: '/nl' },
  { code: 'pl', nativeName: 'Polski', prefix: '/pl' },
  { code: 'pt-PT', nativeName: 'Português (PT)', prefix: '/pt' },
  { code: 'pt-BR', nativeName: 'Português (BR)', prefix: '/br' },
  { code: 'ja', nativeName: '日本語', prefix: '/ja' },
  { code: 'ko', nativeName: '한국어', prefix: '/ko' },
  { code: 'zh-CN', nativeName: '简体中文', prefix: '/cn' },
  { code: 'zh-TW', nativeName: '繁體中文', prefix: '/tw' },
  { code: 'ca', nativeName: 'Català', prefix: '/ca' },
  { code: 'cs', nativeName: 'Čeština', prefix: '/cs' },
  { code: 'sk', nativeName: 'Slovenčina', prefix: '/sk' },
  { code: 'tr', nativeName: 'Türkçe', prefix: '/tr' },
  { code: 'sv', nativeName: 'Svenska', prefix: '/sv' },
  { code: 'ar', nativeName: 'العربية', prefix: '/ar' },
  { code: 'uk', nativeName: 'Українська', prefix: '/uk' },
  { code: 'ru', nativeName: 'Русский', prefix: '/ru' },
  { code: 'th', nativeName: 'ไทย', prefix: '/th' },
];

export const LOCALE_CODES: readonly string[] = SUPPORTED_LOCALES.map((locale) => locale.code);

/** For documents made outside the page (exported reports), which cannot ask i18next. */
export const RTL_LOCALES: readonly string[] = ['ar'];

/** i18next's fallback table: keys missing in a bundle are looked up along these chains. */
export const FALLBACK_CHAINS: Record<string, string[]> = {
  pt: ['pt-PT', 'en'],
  'zh-Hant': ['zh-TW', 'en'],
  'zh-HK': ['zh-TW', 'en'],
  'zh-MO': ['zh-TW', 'en'],
  zh: ['zh-CN', 'en'],
  'zh-Hans': ['zh-CN', 'en'],
  'zh-SG': ['zh-CN', 'en'],
  'zh-MY': ['zh-CN', 'en'],
  kk: ['ru', 'en'],
  sk: ['cs', 'en'],
  'zh-TW': ['en'],
  default: ['en'],
};

/** The supported locales a locale falls back to, in order, without itself. */
export function fallbackChain(code: string): string[] {
  return FALLBACK_CHAINS[code] ?? FALLBACK_CHAINS.default ?? ['en'];
}

export function normalizeLocale(code: string | null | undefined): string {
  const tag = (code ?? '').trim().toLowerCase();
  if (!tag) return 'en';
  const exact = LOCALE_CODES.find((locale) => locale.toLowerCase() === tag);
  if (exact) return exact;
  if (tag === 'pt' || tag.startsWith('pt-')) return 'pt-PT';
  if (tag.startsWith('zh-hant') || tag === 'zh-tw' || tag === 'zh-hk' || tag === 'zh-mo') return 'zh-TW';
  if (tag === 'zh' || tag.startsWith('zh-')) return 'zh-CN';
  if (tag === 'kk' || tag.startsWith('kk-')) return 'ru';
  const language = tag.slice(0, 2);
  return LOCALE_CODES.includes(language) ? language : 'en';
}

/** Arabic keeps Latin digits in dates and numbers. */
export function intlLocale(code: string): string {
  const lower = code.toLowerCase();
  if (lower === 'ar' || lower.startsWith('ar-')) return `${code}-u-nu-latn`;
  return code;
}

export function localeFromPath(path: string): string | null {
  const segment = path.split('/').find((part) => part !== '')?.toLowerCase();
  if (!segment) return null;
  return SUPPORTED_LOCALES.find((locale) => locale.prefix === `/${segment}`)?.code ?? null;
}

/** The maker's home page path in a language: "/" for English, else the language's prefix. */
export function homePath(locale: string): string {
  const code = normalizeLocale(locale);
  if (code === 'en') return '/';
  const info = SUPPORTED_LOCALES.find((entry) => entry.code === code);
  return `${info?.prefix ?? ''}/`;
}

export function helpPath(locale: string): string {
  const code = normalizeLocale(locale);
  if (code === 'en') return '/help';
  const info = SUPPORTED_LOCALES.find((entry) => entry.code === code);
  return `${info?.prefix ?? ''}/help`;
}
