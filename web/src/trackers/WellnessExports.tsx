// The statistics' export actions over the chosen range: JSON and CSV files, the doctor's report
// (a new window on the web, a file in the desktop app) and the assistant prompt to copy.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFile } from '../backup/saveFileNative';
import type { NoteRecord } from '../notes/noteRecord';
import { inNativeShell } from '../platform/platform';
import { localDay } from '../syntax/days';
import type { Medication } from './medicationSchedule';
import { assistantPrompt, doctorReport, wellnessCsv, wellnessFileNames, wellnessJson, type ReportContext } from './wellnessExports';
import type { Overview } from './wellnessInsights';
import { EMOTIONS, type WellnessContext, type WellnessSeries } from './wellnessRange';

type Props = {
  context: WellnessContext;
  overview: Overview;
  entries: readonly NoteRecord[];
  medications: readonly Medication[];
  factors: readonly Record<string, unknown>[];
  customTrackers: readonly Record<string, unknown>[];
  seriesName: (series: WellnessSeries) => string;
  patternTexts: readonly string[];
};

const RTL = new Set(['ar']);

export function WellnessExports({ context, overview, entries, medications, factors, customTrackers, seriesName, patternTexts }: Props) {
  const { t, i18n } = useTranslation('trackers');
  const [failed, setFailed] = useState(false);
  const [prompt, setPrompt] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const today = localDay(new Date());
  const names = wellnessFileNames(today);
  const reportContext: ReportContext = {
    wellness: context, language: i18n.language, rtl: RTL.has(i18n.language.split('-')[0]!), today, seriesName,
    ruleText: (result) => t(`stats.rule.${result.rule.kind}`, { threshold: result.rule.threshold ?? '' }),
    patternTexts,
  };
  const translate = (key: string, values?: Record<string, unknown>) => t(key, values);
  const save = async (text: string, file: { name: string; type: string }) => {
    const result = await saveFile(new Blob([text], { type: file.type }), file.name, { mime: file.type });
    if (result.ok) setFailed(false);
    else if (result.reason === 'failed') setFailed(true);
  };
  const factorList = factors.filter((factor): factor is { id: string; name: string } => typeof factor.id === 'string' && typeof factor.name === 'string');
  const level = (series: WellnessSeries, key: string): string => {
    if (series.id === 'emotions' && (EMOTIONS as readonly string[]).includes(key)) return key.charAt(0).toUpperCase() + key.slice(1);
    return key;
  };

  return (
    <section className="zq-tracker-row" data-wellness-exports="">
      <button
        type="button"
        data-export="json"
        onClick={() => void save(wellnessJson(entries, context.bounds.start, context.bounds.end, undefined, { customTrackers, medications, factors }, today), names.json)}
      >
        {t('report.exportJson')}
      </button>
      <button
        type="button"
        data-export="csv"
        onClick={() => void save(wellnessCsv(context.inRange, context.registry, { date: t('report.csvDate'), series: seriesName, level, factors: factorList }), names.csv)}
      >
        {t('report.exportCsv')}
      </button>
      <button
        type="button"
        data-export="report"
        onClick={() => {
          const html = doctorReport(overview, medications, translate, reportContext);
          if (inNativeShell) {
            void save(html, names.report);
            return;
          }
          const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
          const opened = window.open(url, '_blank');
          if (opened) setTimeout(() => URL.revokeObjectURL(url), 60_000);
          else {
            URL.revokeObjectURL(url);
            void save(html, names.report);
          }
        }}
      >
        {t('report.exportReport')}
      </button>
      <button type="button" data-export="prompt" onClick={() => setPrompt(assistantPrompt(overview, medications, translate, reportContext))}>
        {t('prompt.show')}
      </button>
      {failed && (
        <p role="alert" className="zq-hint zq-tracker-low">
          {t('report.saveFailed')}
        </p>
      )}
      {prompt !== null && (
        <div className="zq-wellness-card" data-assistant-prompt="">
          <p className="zq-hint">{t('prompt.hint')}</p>
          <textarea readOnly value={prompt} rows={10} style={{ width: '100%' }} aria-label={t('prompt.show')} />
          <button
            type="button"
            onClick={() =>
              void navigator.clipboard.writeText(prompt).then(() => {
                setCopied(true);
                setTimeout(() => setCopied(false), 2000);
              }, () => undefined)
            }
          >
            {copied ? t('prompt.copied') : t('prompt.copy')}
          </button>
        </div>
      )}
    </section>
  );
}
