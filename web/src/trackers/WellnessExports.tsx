// The tracker export actions over the chosen range: JSON and CSV files, the doctor's report (a new
// window on the web, a file in the desktop app) and the assistant prompt to copy. The statistics
// show them as buttons, the data window's Trackers tab as described rows.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFile } from '../backup/saveFileNative';
import type { NoteRecord } from '../notes/noteRecord';
import { inNativeShell } from '../platform/platform';
import { passGateFor } from '../notesView/pinGate';
import { localDay } from '../syntax/days';
import { entryDay } from './journalDay';
import type { Medication } from './medicationSchedule';
import { assistantPrompt, doctorReport, wellnessCsv, wellnessFileNames, wellnessJson, type ReportContext } from './wellnessExports';
import type { Overview } from './wellnessInsights';
import { compareRuleText, insightSentence, type Words } from './wellnessTexts';
import type { WellnessContext, WellnessSeries } from './wellnessRange';

type Props = {
  context: WellnessContext;
  overview: Overview;
  entries: readonly NoteRecord[];
  medications: readonly Medication[];
  factors: readonly Record<string, unknown>[];
  customTrackers: readonly Record<string, unknown>[];
  seriesName: (series: WellnessSeries) => string;
  patternTexts: readonly string[];
  words: Words;
  /** Rows with a title and a description, the prompt copied at once (the data window's tab). */
  described?: boolean;
};

type Row = 'json' | 'csv' | 'report' | 'prompt';
const ROWS: readonly Row[] = ['report', 'json', 'csv', 'prompt'];

const RTL = new Set(['ar']);

export function WellnessExports({ context, overview, entries, medications, factors, customTrackers, seriesName, patternTexts, words, described = false }: Props) {
  const { t, i18n } = useTranslation('trackers');
  const [failed, setFailed] = useState(false);
  const [prompt, setPrompt] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const today = localDay(new Date());
  const names = wellnessFileNames(today);
  const reportContext: ReportContext = {
    wellness: context, language: i18n.language, rtl: RTL.has(i18n.language.split('-')[0]!), today, seriesName, memberLabel: words.member,
    ruleText: (result) => compareRuleText(result, context.byId.get(result.trackerId)!, words),
    insightText: (result) => insightSentence(result, context.byId.get(result.trackerId)!, context.byId.get(result.outcomeId)!, words),
    patternTexts,
  };
  const translate = (key: string, values?: Record<string, unknown>) => t(key, values);
  const save = async (text: string, file: { name: string; type: string }) => {
    const result = await saveFile(new Blob([text], { type: file.type }), file.name, { mime: file.type });
    if (result.ok) setFailed(false);
    else if (result.reason === 'failed') setFailed(true);
  };
  const factorList = factors.filter((factor): factor is { id: string; name: string } => typeof factor.id === 'string' && typeof factor.name === 'string');
  const level = words.member;

  // The files carry the values of protected entries: the PIN first, as for any export.
  const guarded = entries.filter((entry) => entry.trashed !== 1 && entry.locked !== 1 && entry.pinProtected === 1 && (() => {
    const day = entryDay(entry);
    return day >= context.bounds.start && day <= context.bounds.end;
  })());
  const unlocked = () => passGateFor(guarded, 'export');
  const copy = (text: string) =>
    navigator.clipboard.writeText(text).then(() => {
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    }, () => undefined);
  const runs: Record<Row, () => Promise<void>> = {
    json: async () => {
      if (await unlocked()) await save(wellnessJson(entries, context.bounds.start, context.bounds.end, undefined, { customTrackers, medications, factors }, today), names.json);
    },
    csv: async () => {
      if (await unlocked()) await save(wellnessCsv(context.inRange, context.registry, { date: t('report.csvDate'), series: seriesName, level, factors: factorList }), names.csv);
    },
    report: async () => {
      if (!(await unlocked())) return;
      const html = doctorReport(overview, medications, translate, reportContext);
      if (inNativeShell) {
        await save(html, names.report);
        return;
      }
      const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
      const opened = window.open(url, '_blank');
      if (opened) setTimeout(() => URL.revokeObjectURL(url), 60_000);
      else {
        URL.revokeObjectURL(url);
        await save(html, names.report);
      }
    },
    prompt: async () => {
      const text = assistantPrompt(overview, medications, translate, reportContext);
      setPrompt(text);
      if (described) await copy(text);
    },
  };
  const buttonText: Record<Row, string> = { json: t('report.exportJson'), csv: t('report.exportCsv'), report: t('report.exportReport'), prompt: t('prompt.show') };

  return (
    <section className={described ? 'zq-wellness-rows' : 'zq-tracker-row'} data-wellness-exports="">
      {described
        ? ROWS.map((row) => (
            <button key={row} type="button" className="zq-import-card" data-setting={`wellness.${row === 'report' ? 'doctorReport' : row === 'prompt' ? 'aiPrompt' : row}`} data-export={row} onClick={() => void runs[row]()}>
              <strong>{row === 'prompt' && copied ? t('prompt.copied') : t(`exportRows.${row}.title`)}</strong>
              <span>{t(`exportRows.${row}.description`)}</span>
            </button>
          ))
        : (['json', 'csv', 'report', 'prompt'] as const).map((row) => (
            <button key={row} type="button" data-export={row} onClick={() => void runs[row]()}>
              {buttonText[row]}
            </button>
          ))}
      {failed && (
        <p role="alert" className="zq-hint zq-tracker-low">
          {t('report.saveFailed')}
        </p>
      )}
      {prompt !== null && (
        <div className="zq-wellness-card" data-assistant-prompt="">
          <p className="zq-hint">{t('prompt.hint')}</p>
          <textarea readOnly value={prompt} rows={10} style={{ width: '100%' }} aria-label={t('prompt.show')} />
          {!described && (
            <button type="button" onClick={() => void copy(prompt)}>
              {copied ? t('prompt.copied') : t('prompt.copy')}
            </button>
          )}
        </div>
      )}
    </section>
  );
}
