// The settings search's result list: a count for screen readers, a header per section, each
// result with its match marked, its tab and why it matched; with no results, a way on to the help
// centre.
import { useTranslation } from 'react-i18next';
import type { ReactNode } from 'react';
import { helpPath } from '../../i18n/locales';
import { deployment } from '../../boot/config';
import { openWebPage } from '../../about/openPage';
import type { CategoryId } from './settingEntries';
import { resultOptionId, type SearchTexts, type SettingsHit } from './settingsSearch';

/** The help centre's search page for `locale` with `query` in `q`. */
export function helpSearchAddress(query: string, locale: string, host: string = deployment.marketingHost, origin: string = window.location.origin): string {
  const base = host === '' ? origin : `https://${host}`;
  return `${base}${helpPath(locale)}/search?${new URLSearchParams({ q: query }).toString()}`;
}

function Marked({ label, mark }: { label: string; mark: SettingsHit['mark'] }) {
  if (!mark || mark.end <= mark.start) return <>{label}</>;
  return (
    <>
      {label.slice(0, mark.start)}
      <mark>{label.slice(mark.start, mark.end)}</mark>
      {label.slice(mark.end)}
    </>
  );
}

export interface SettingsSearchResultsProps {
  query: string;
  hits: readonly SettingsHit[];
  active: number;
  onActive: (index: number) => void;
  onOpen: (hit: SettingsHit) => void;
  onClear: () => void;
  sectionLabel: (section: CategoryId) => string;
  sectionIcon?: (section: CategoryId) => ReactNode;
  tabOf: (hit: SettingsHit) => string | null;
  texts: SearchTexts;
}

export function SettingsSearchResults({ query, hits, active, onActive, onOpen, onClear, sectionLabel, sectionIcon, tabOf }: SettingsSearchResultsProps) {
  const { t, i18n } = useTranslation('settingsSearch');
  const trimmed = query.trim();
  return (
    <div className="zq-settings-results" data-settings-results="">
      <p role="status" className="zq-visually-hidden" data-settings-result-count="">
        {t('results.count', { count: hits.length })}
      </p>
      {hits.length === 0 ? (
        <div className="zq-settings-no-results" data-settings-no-results="">
          <p>{t('results.none', { query: trimmed })}</p>
          <button type="button" className="zq-button" onClick={onClear} data-action="clear-search">
            {t('results.clear')}
          </button>
          <a
            href={helpSearchAddress(trimmed, i18n.language)}
            target="_blank"
            rel="noreferrer"
            data-help-search=""
            onClick={(event) => {
              event.preventDefault();
              openWebPage(event.currentTarget.href);
            }}
          >
            {t('results.helpCenter', { query: trimmed })}
          </a>
        </div>
      ) : (
        <ul role="listbox" id="settings-search-results" aria-label={t('results.label')}>
          {hits.map((hit, index) => {
            const header = index === 0 || hits[index - 1]?.entry.section !== hit.entry.section;
            const tab = tabOf(hit);
            return (
              <li key={hit.entry.id} role="presentation">
                {header && (
                  <div role="presentation" className="zq-settings-result-section" data-result-section={hit.entry.section}>
                    {sectionIcon?.(hit.entry.section)}
                    {sectionLabel(hit.entry.section)}
                  </div>
                )}
                <div
                  role="option"
                  id={resultOptionId(index)}
                  aria-selected={index === active}
                  className="zq-settings-result"
                  data-result={hit.entry.id}
                  onPointerMove={() => index !== active && onActive(index)}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => onOpen(hit)}
                >
                  <span className="zq-settings-result-label">
                    <Marked label={hit.label} mark={hit.mark} />
                  </span>
                  {tab && <span className="zq-settings-result-tab">{tab}</span>}
                  {hit.why !== null && (
                    <span className="zq-settings-result-why" data-result-why="">
                      {t(hit.english ? 'results.matchedEnglish' : 'results.matched')} {hit.why}
                    </span>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
