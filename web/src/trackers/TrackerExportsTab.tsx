// The data window's Trackers tab: the tracker values of journal entries over a chosen range, as a
// doctor's report, JSON, CSV or a prompt for a chatbot.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { WellnessExports } from './WellnessExports';
import { RangeChoice, useWellnessData } from './WellnessPane';
import { wellnessRangeOrDefault, type RangeId } from './wellnessRange';

export function TrackerExportsTab() {
  const { t } = useTranslation('trackers');
  const [range, setRange] = useState<RangeId>(() => wellnessRangeOrDefault());
  const { settings, entries, medications, context, overview, nameOf, patternTexts, words } = useWellnessData(range);
  if (entries === null || context === null || overview === null) return null;
  const anyData = entries.some((entry) => entry.trashed !== 1);
  return (
    <div data-trackers-tab="">
      <p>{t('exportRows.intro')}</p>
      {!anyData ? (
        <p className="zq-hint" data-trackers-empty="">{t('exportRows.empty')}</p>
      ) : (
        <>
          <RangeChoice range={range} onChange={setRange} />
          {context.inRange.length === 0 ? (
            <p className="zq-hint">{t('stats.noData')}</p>
          ) : (
            <WellnessExports
              context={context}
              overview={overview}
              entries={entries}
              medications={medications}
              factors={settings.factors}
              customTrackers={settings.trackerSettings.customTrackers}
              seriesName={nameOf}
              patternTexts={patternTexts}
              words={words}
              described
            />
          )}
        </>
      )}
    </div>
  );
}

export default TrackerExportsTab;
