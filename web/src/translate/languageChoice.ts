// Which languages a translation goes between: the detected source mapped to a translation code,
// and the target a person most likely wants.
import { TRANSLATION_CODES, UI_LANGUAGE_MAP, type TranslationCode } from '../plugins/catalogue';

export type Code = 'en' | TranslationCode;
export const OFFERED: readonly Code[] = ['en', ...TRANSLATION_CODES];
const offered = (code: string): code is Code => (OFFERED as readonly string[]).includes(code);

export const TARGET_KEY = 'tessellarium.plugin.translateTo';

const SIMPLIFIED = '这为国发时经会说对们个动体来学与开关实进还从无见长问电书车东门马鸟鱼风龙气华汉样让给结线话语认识记读写买';
const TRADITIONAL = '這為國發時經會說對們個動體來學與開關實進還從無見長問電書車東門馬鳥魚風龍氣華漢樣讓給結線話語認識記讀寫買';
const count = (text: string, set: string) => [...text].filter((char) => set.includes(char)).length;

/** The detector's answer as a translation code; the raw answer when it cannot be translated. */
export function sourceCode(detected: string, note: string, uiLanguage: string): { code: string; offered: boolean } {
  let code = detected === 'no' ? 'nb' : detected;
  if (detected === 'zh') {
    const traditional = count(note, TRADITIONAL);
    const simplified = count(note, SIMPLIFIED);
    code = traditional > simplified || (traditional === simplified && uiLanguage === 'zh-TW') ? 'zh-Hant' : 'zh-Hans';
  }
  return { code, offered: offered(code) };
}

/** The interface language as a translation code, or null. */
export function uiTranslationCode(uiLanguage: string): Code | null {
  if (uiLanguage === 'en') return 'en';
  return UI_LANGUAGE_MAP[uiLanguage] ?? (offered(uiLanguage) ? uiLanguage : null);
}

/** The target chosen for a source. `sorted` is the offered list sorted by display name. */
export function defaultTarget(options: { source: Code; uiLanguage: string; stored: string | null; installed: readonly Code[]; sorted: readonly Code[] }): Code {
  const ui = uiTranslationCode(options.uiLanguage) ?? 'en';
  if (ui !== options.source) return ui;
  if (options.stored && offered(options.stored) && options.stored !== options.source) return options.stored;
  if (options.source === 'en') return options.installed.find((code) => code !== 'en') ?? options.sorted.find((code) => code !== 'en') ?? 'de';
  return 'en';
}

/** The languages whose key must be on: the source and the target other than English. */
export const neededLanguages = (source: Code, target: Code): TranslationCode[] => [...new Set([source, target])].filter((code): code is TranslationCode => code !== 'en');
