// Finding settings by what they are called, by their choices and by their keywords, in the
// interface language first and in English where the interface language has no match.
import { foldText, substringMatcher, type Rank } from '../../textMatching';
import { conditionHolds, keywordKey, SETTING_ENTRIES, TAB_LABELS, type CategoryId, type SettingEntry, type SettingsConditions } from './settingEntries';

/** Texts as stored for one language, without falling back to another: null where a language has none. */
export interface SearchTexts {
  language: string;
  text: (key: string, language: string) => string | null;
}

export interface SearchContext {
  entries: readonly SettingEntry[];
  conditions: SettingsConditions;
  texts: SearchTexts;
}

export type Tier = 2 | 3;

export interface SettingsHit {
  entry: SettingEntry;
  label: string;
  /** Found only through the English texts. */
  english: boolean;
  tier: Tier;
  rank: Rank;
  exact: boolean;
  /** The option or keyword that matched, or the English label of an English label match; null for a label match. */
  why: string | null;
  mark: { start: number; end: number } | null;
}

type Candidate = Pick<SettingsHit, 'tier' | 'rank' | 'exact' | 'why' | 'mark'>;

const ENGLISH = 'en';

const stripTags = (text: string) => text.replace(/<[^>]*>/g, '');

function better(a: Candidate, b: Candidate | null): boolean {
  if (b === null) return true;
  if (a.tier !== b.tier) return a.tier > b.tier;
  if (a.rank !== b.rank) return a.rank > b.rank;
  return a.exact && !b.exact;
}

function labelText(entry: SettingEntry, language: string, texts: SearchTexts, rail: Partial<Record<CategoryId, string>>): string | null {
  if (entry.brand) return entry.label;
  // A section is found under the name the rail shows, in the interface language.
  if (entry.isSection && language === texts.language && rail[entry.section]) return rail[entry.section] ?? null;
  const text = texts.text(entry.label, language);
  return text === null ? null : stripTags(text);
}

function bestIn(entry: SettingEntry, language: string, match: ReturnType<typeof substringMatcher>, context: SearchContext, rail: Partial<Record<CategoryId, string>>): Candidate | null {
  let best: Candidate | null = null;
  const consider = (text: string, tier: Tier, why: string | null) => {
    const found = match(text);
    if (!found) return;
    const candidate: Candidate = {
      tier,
      rank: found.rank,
      exact: found.rank === 3 && found.end === text.length,
      why,
      mark: why === null ? { start: found.start, end: found.end } : null,
    };
    if (better(candidate, best)) best = candidate;
  };
  const label = labelText(entry, language, context.texts, rail);
  if (label !== null) consider(label, 3, null);
  for (const key of entry.options ?? []) {
    const option = context.texts.text(key, language);
    if (option !== null) consider(option, 2, option);
  }
  if (entry.keywords) {
    const list = context.texts.text(keywordKey(entry.id), language);
    for (const keyword of list?.split(',') ?? []) {
      const trimmed = keyword.trim();
      if (trimmed !== '') consider(trimmed, 2, trimmed);
    }
  }
  return best;
}

/** The hits for `query`, grouped by section in the order of each section's best hit. Blank: none. */
export function runSettingsSearch(query: string, railLabels: Partial<Record<CategoryId, string>>, context: SearchContext): SettingsHit[] {
  if (query.trim() === '') return [];
  const match = substringMatcher(query);
  const { language } = context.texts;
  const hits: SettingsHit[] = [];
  for (const entry of context.entries) {
    if (!conditionHolds(entry.shownOn, context.conditions)) continue;
    const shown = labelText(entry, language, context.texts, railLabels) ?? (language === ENGLISH ? null : labelText(entry, ENGLISH, context.texts, railLabels)) ?? entry.id;
    const local = bestIn(entry, language, match, context, railLabels);
    if (local) {
      hits.push({ entry, label: shown, english: false, ...local });
      continue;
    }
    if (language === ENGLISH) continue;
    const english = bestIn(entry, ENGLISH, match, context, railLabels);
    if (!english) continue;
    const englishLabel = english.why === null ? labelText(entry, ENGLISH, context.texts, railLabels) : null;
    hits.push({ entry, label: shown, english: true, ...english, ...(englishLabel === null ? {} : { why: englishLabel, mark: null }) });
  }
  // Array.prototype.sort is stable: equal hits keep registry order.
  hits.sort((a, b) => Number(a.english) - Number(b.english) || b.tier - a.tier || b.rank - a.rank || Number(b.exact) - Number(a.exact));
  const sections: CategoryId[] = [];
  for (const hit of hits) if (!sections.includes(hit.entry.section)) sections.push(hit.entry.section);
  const grouped = sections.flatMap((section) => hits.filter((hit) => hit.entry.section === section));
  return grouped.filter(
    (hit) => !hit.entry.isSection || !grouped.some((other) => !other.entry.isSection && other.entry.section === hit.entry.section && foldText(other.label) === foldText(hit.label)),
  );
}

/** The tab a hit lives on, when its name differs from the hit's own. */
export function tabOf(hit: SettingsHit, texts: SearchTexts): string | null {
  if (hit.entry.tab === undefined) return null;
  const key = TAB_LABELS[`${hit.entry.section}/${hit.entry.tab}`];
  if (key === undefined) return null;
  const label = texts.text(key, texts.language) ?? texts.text(key, ENGLISH);
  return label === null || foldText(label) === foldText(hit.label) ? null : label;
}

export const resultOptionId = (index: number): string => `settings-search-result-${index}`;

export { SETTING_ENTRIES };
