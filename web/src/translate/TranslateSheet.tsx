// The translation sheet over a note: finds the note's language, offers the target, gets the
// languages onto the device, runs the translation as a job and shows the result to copy or keep.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TranslateJobRequest } from '../notesView/pluginJobRequest';
import { catalogue, type PluginKey } from '../plugins/catalogue';
import { engineLoader } from '../plugins/engineClient';
import { pluginJobs, usePluginJobs } from '../plugins/pluginJobs';
import { pluginManager } from '../plugins/pluginManager';
import { PluginStateLine } from '../plugins/PluginStateLine';
import { formatPluginSize, languageName } from '../plugins/pluginSizes';
import { pluginState, usePluginStateVersion } from '../plugins/pluginState';
import { renderMarkdownSafe } from '../markdown/render';
import { readText, writeText } from '../core/storage';
import { Modal, ModalFooter } from '../ui/Modal';
import { defaultTarget, neededLanguages, OFFERED, sourceCode, TARGET_KEY, type Code } from './languageChoice';
import { noteTranslator, type TranslatedNote } from './translateNote';
import { detectionSample, segment } from './translationUnits';
import './translateSheet.css';

type Detection = { kind: 'detecting' } | { kind: 'empty' } | { kind: 'found'; source: Code | null; unoffered: string | null };

const keyOf = (code: Code) => `translate.${code}` as PluginKey;
const ALL_KEYS = OFFERED.filter((code) => code !== 'en').map(keyOf);

/** The note's language as a translation code; null when the detector cannot run here. */
async function detect(body: string, uiLanguage: string): Promise<Detection> {
  const sample = detectionSample(segment(body));
  if (sample.trim() === '') return { kind: 'empty' };
  try {
    await engineLoader.ensureLoaded('langid', {}, false);
    const detected = String(await engineLoader.run('langid', sample));
    const { code, offered } = sourceCode(detected, body, uiLanguage);
    return offered ? { kind: 'found', source: code as Code, unoffered: null } : { kind: 'found', source: null, unoffered: code };
  } catch {
    // Without a detector the person picks the source language.
    return { kind: 'found', source: null, unoffered: null };
  }
}

export interface TranslateSheetProps {
  request: TranslateJobRequest;
  noteId: string;
  onClose: () => void;
}

export function TranslateSheet({ request, noteId, onClose }: TranslateSheetProps) {
  const { t, i18n } = useTranslation('translateNote');
  const locale = i18n.language;
  usePluginStateVersion();
  const jobs = usePluginJobs();
  const [detection, setDetection] = useState<Detection>({ kind: 'detecting' });
  const [source, setSource] = useState<Code | null>(null);
  const [target, setTarget] = useState<Code | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const jobRef = useRef<string | null>(null);
  const [copied, setCopied] = useState(false);

  const sorted = useMemo(() => [...OFFERED].sort((a, b) => languageName(a, locale).localeCompare(languageName(b, locale), locale)), [locale]);
  const isOn = (code: Code) => code === 'en' || pluginState.get(keyOf(code)).status === 'on';

  useEffect(() => {
    let live = true;
    void pluginManager.refresh(ALL_KEYS);
    void detect(request.body, locale).then((found) => {
      if (!live) return;
      setDetection(found);
      if (found.kind !== 'found' || !found.source) return;
      setSource(found.source);
      const installed = sorted.filter((code) => code !== 'en' && pluginState.get(keyOf(code)).status === 'on');
      setTarget(defaultTarget({ source: found.source, uiLanguage: locale, stored: readText(TARGET_KEY), installed, sorted }));
    });
    return () => {
      live = false;
    };
    // Detection runs once per opening; a language switch does not detect again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request.body]);

  const needed = source && target ? neededLanguages(source, target) : [];
  useEffect(() => {
    if (needed.length > 0) void pluginManager.refresh(needed.map(keyOf));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source, target]);

  const ready = detection.kind === 'found' && source !== null && target !== null && source !== target && needed.every(isOn);

  useEffect(() => {
    if (!ready || !source || !target) return;
    writeText(TARGET_KEY, target);
    const id = pluginJobs.start('translate', noteId, async ({ signal, progress }) => {
      const result = await noteTranslator.translate(request.body, source, target, signal, progress);
      return { ...result, html: renderMarkdownSafe(result.markdown, locale) };
    });
    jobRef.current = id;
    setJobId(id);
    setCopied(false);
    return () => {
      // A change of either language replaces the running translation.
      pluginJobs.cancel(id);
      pluginJobs.dismiss(id);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, source, target]);

  const close = () => {
    if (jobRef.current) {
      pluginJobs.cancel(jobRef.current);
      pluginJobs.dismiss(jobRef.current);
    }
    onClose();
  };

  const job = jobs.find((candidate) => candidate.id === jobId) ?? null;
  const result = job?.status === 'done' ? (job.result as TranslatedNote & { html: string }) : null;

  const chooseSource = (code: Code) => {
    setSource(code);
    if (code === target) setTarget(code === 'en' ? (sorted.find((other) => other !== 'en') ?? 'de') : 'en');
    else if (target === null) setTarget(defaultTarget({ source: code, uiLanguage: locale, stored: readText(TARGET_KEY), installed: [], sorted }));
  };

  const save = async () => {
    if (!result || !target) return;
    const title = request.title ? t('savedTitle', { title: request.title, language: languageName(target, locale) }) : '';
    await request.save(title, result.markdown);
    close();
  };

  const languageRow = (code: Code) => {
    const key = keyOf(code);
    const state = pluginState.get(key);
    const name = languageName(code, locale);
    if (state.status === 'on') return null;
    if (state.status === 'downloading' || state.status === 'error' || state.status === 'unavailable' || state.status === 'loading') {
      return (
        <div key={code} className="zq-translate-need" data-translate-need={code}>
          <PluginStateLine state={state} name={name} />
        </div>
      );
    }
    return (
      <div key={code} className="zq-translate-need" data-translate-need={code}>
        {state.status === 'kept' ? (
          <button type="button" className="zq-button" data-translate-turn-on={code} onClick={() => pluginManager.setEnabled(key, true)}>
            {t('turnOn', { language: name })}
          </button>
        ) : (
          <button type="button" className="zq-button zq-button-primary" data-translate-download={code} onClick={() => void pluginManager.install(key)}>
            {t('download', { language: name, size: formatPluginSize(catalogue.ownSize(key), locale) })}
          </button>
        )}
      </div>
    );
  };

  const body = (() => {
    if (detection.kind === 'detecting') return <p className="zq-hint">{t('detecting')}</p>;
    if (detection.kind === 'empty') return <p data-translate-state="empty">{t('empty')}</p>;
    return (
      <>
        <div className="zq-translate-languages">
          <label className="zq-field">
            <span>{t('from')}</span>
            <select data-translate-source="" value={source ?? detection.unoffered ?? ''} onChange={(event) => chooseSource(event.target.value as Code)}>
              {source === null && detection.unoffered === null ? <option value="">{t('choose')}</option> : null}
              {detection.unoffered !== null && source === null ? (
                <option value={detection.unoffered} disabled>
                  {languageName(detection.unoffered, locale)}
                </option>
              ) : null}
              {sorted.map((code) => (
                <option key={code} value={code}>
                  {languageName(code, locale)}
                </option>
              ))}
            </select>
          </label>
          <label className="zq-field">
            <span>{t('to')}</span>
            <select data-translate-target="" value={target ?? ''} disabled={source === null} onChange={(event) => setTarget(event.target.value as Code)}>
              {target === null ? <option value="">{t('choose')}</option> : null}
              {sorted
                .filter((code) => code !== source)
                .map((code) => (
                  <option key={code} value={code}>
                    {languageName(code, locale)}
                  </option>
                ))}
            </select>
          </label>
        </div>
        {detection.unoffered !== null && source === null ? <p data-translate-state="unoffered">{t('cannot')}</p> : null}
        {needed.map(languageRow)}
        {job && (job.status === 'running' || job.status === 'waiting') ? (
          <progress className="zq-translate-progress" aria-label={t('progress')} max={job.progress?.total ?? 1} value={job.progress?.done ?? 0} data-translate-state="running" />
        ) : null}
        {job?.status === 'error' ? (
          <p className="zq-error" role="alert" data-translate-state="failed" data-translate-error={job.error}>
            {job.error === 'worker-died' ? t('memory') : t('failed')}
          </p>
        ) : null}
        {result ? (
          <>
            {result.untranslated > 0 ? <p className="zq-hint">{t('untranslated', { count: result.untranslated })}</p> : null}
            <div className="zq-translate-preview zq-markdown" dir="auto" data-translate-state="done" dangerouslySetInnerHTML={{ __html: result.html }} />
          </>
        ) : null}
      </>
    );
  })();

  return (
    <Modal title={t('title')} onClose={close} className="zq-translate-sheet">
      <div className="zq-translate-body" data-translate-sheet={noteId}>
        {body}
      </div>
      {result ? (
        <ModalFooter>
          <button
            type="button"
            className="zq-button"
            data-translate-copy=""
            onClick={() => void navigator.clipboard?.writeText(result.markdown).then(() => setCopied(true), () => setCopied(false))}
          >
            {copied ? t('copied') : t('copy')}
          </button>
          <button type="button" className="zq-button zq-button-primary" data-translate-save="" onClick={() => void save()}>
            {t('save')}
          </button>
        </ModalFooter>
      ) : null}
    </Modal>
  );
}
