import { readQuickDate } from '../quickAdd/parseQuickAdd';
import { engineWords, readWords } from '../quickAdd/quickAddWords';
import { localDay, localTime } from '../syntax/days';

// Date phrases typed after "/" ("tomorrow", "fri", "next week", "in 3 days", "2025-03-04"), read by
// quick add's date reader so the editor and quick add agree on every typed date. English is read in
// every language; with a `locale`, the platform's words of that language beside it.

/** The day ("YYYY-MM-DD") a date phrase names, or null when the text is no date phrase. */
export function readDatePhrase(text: string, now: Date = new Date(), locale?: string, words = readWords(null)): string | null {
  return readQuickDate(text, { words, engine: engineWords(locale ?? 'en'), today: localDay(now), now: localTime(now) });
}
