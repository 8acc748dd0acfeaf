// Quick add for the rest of the program: the parser, and the context it reads a line in for the
// interface language.
import i18n, { activeLocale, intlLocale } from '../i18n';
import { localDay, localTime } from '../syntax/days';
import type { QuickAddContext } from './parseQuickAdd';
import { engineWords, readWords, type QuickAddWords } from './quickAddWords';

export { parseQuickAdd, plainWordsHint, readQuickDate, replaceShorthandWithPlain } from './parseQuickAdd';
export type { ItemKind, PartKind, QuickAddContext, QuickAddPart, QuickAddRepeat, QuickAddResult } from './parseQuickAdd';
export { engineWords, readWords } from './quickAddWords';

const wordsByLanguage = new Map<string, QuickAddWords>();

function wordsFor(language: string): QuickAddWords {
  const bundle = i18n.getResourceBundle?.(language, 'quickAdd') as Record<string, unknown> | undefined;
  // A language whose bundle is still loading reads English until it arrives, and is not cached.
  if (!bundle) return readWords(null);
  let words = wordsByLanguage.get(language);
  if (!words) wordsByLanguage.set(language, (words = readWords(bundle)));
  return words;
}

/** The context for reading a line now, in the interface language (or `language`). */
export function quickAddContext(options: Partial<Omit<QuickAddContext, 'words' | 'engine'>> & { language?: string; at?: Date } = {}): QuickAddContext {
  const language = options.language ?? activeLocale();
  const at = options.at ?? new Date();
  const { language: _language, at: _at, ...rest } = options;
  return { today: localDay(at), now: localTime(at), ...rest, words: wordsFor(language), engine: engineWords(intlLocale(language)) };
}
