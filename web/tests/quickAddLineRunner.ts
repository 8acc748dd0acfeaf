// Reads the per-language quick-add lines inside a page, with that page's own Intl: the browser
// and desktop checks inject this bundle and compare its answers with the shared table.
import { parseQuickAdd } from '../src/quickAdd/parseQuickAdd';
import { engineWords, readWords } from '../src/quickAdd/quickAddWords';

type LineCase = { locale: string; line: string };

(globalThis as { __zqQuickAddLines?: unknown }).__zqQuickAddLines = (cases: LineCase[], bundles: Record<string, Record<string, unknown>>, today: string, now: string) =>
  cases.map(({ locale, line }) => {
    const read = parseQuickAdd(line, { words: readWords(bundles[locale] ?? null), engine: engineWords(locale), today, now });
    return { title: read.title, day: read.day, time: read.time, repeat: read.repeat };
  });
