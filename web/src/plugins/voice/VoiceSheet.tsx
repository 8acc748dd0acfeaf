// The sheet "Transcribe": the language of a recording, the running job's progress, and the
// transcript to copy or add to the note.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ensureVoiceLoaded } from '../../i18n';
import { openPluginCard, type VoiceJobRequest } from '../../notesView/pluginJobRequest';
import { Modal } from '../../ui/Modal';
import { pluginJobs, isLowMemory, usePluginJobs, type JobQueue } from '../pluginJobs';
import { pluginManager } from '../pluginManager';
import { pluginState } from '../pluginState';
import { languageName } from '../pluginSizes';
import { startVoiceJob } from './voiceClient';
import './voice.css';

const VOICE_LANGUAGES = ['en', 'de', 'fr', 'it', 'es', 'nl', 'pl', 'pt-PT', 'pt-BR', 'ja', 'ko', 'zh-CN', 'zh-TW', 'ca', 'cs', 'sk', 'tr', 'sv', 'ar', 'uk', 'ru', 'th'] as const;

const FAILURES: Readonly<Record<string, string>> = { 'audio-format': 'failed.format', 'audio-too-long': 'failed.tooLong', 'worker-died': 'failed.memory' };

/** Seconds left from the samples done since the first report and the time that took; null before there is a rate. */
function secondsLeft(first: { at: number; done: number } | null, now: number, done: number, total: number): number | null {
  if (!first || done <= first.done || now <= first.at) return null;
  return ((now - first.at) / (done - first.done)) * (total - done) / 1000;
}

function shortDuration(seconds: number, locale: string): string {
  const minutes = seconds >= 60;
  const value = Math.max(1, Math.round(minutes ? seconds / 60 : seconds));
  try {
    return new Intl.NumberFormat(locale, { style: 'unit', unit: minutes ? 'minute' : 'second', unitDisplay: 'short' }).format(value);
  } catch {
    return `${value} ${minutes ? 'min' : 's'}`;
  }
}

export interface VoiceSheetProps {
  request: VoiceJobRequest;
  onClose: () => void;
  jobs?: JobQueue;
  start?: typeof startVoiceJob;
  lowMemory?: boolean;
}

export function VoiceSheet({ request, onClose, jobs = pluginJobs, start = startVoiceJob, lowMemory = isLowMemory() }: VoiceSheetProps) {
  const { t, i18n } = useTranslation('voice');
  const [language, setLanguage] = useState('auto');
  const [jobId, setJobId] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const first = useRef<{ at: number; done: number } | null>(null);
  const job = usePluginJobs(jobs).find((candidate) => candidate.id === jobId);
  const status = jobId === null ? 'idle' : (job?.status ?? 'error');

  useEffect(() => {
    if (job?.status === 'done' && text === null) setText(typeof job.result === 'string' ? job.result : '');
  }, [job, text]);
  if (job?.progress && job.status === 'running' && first.current === null) first.current = { at: Date.now(), done: job.progress.done };

  const close = () => {
    if (jobId !== null) {
      if (status === 'running' || status === 'waiting') jobs.setWatched(jobId, false);
      else jobs.dismiss(jobId);
    }
    onClose();
  };
  const cancel = () => {
    if (jobId !== null) jobs.cancel(jobId);
    onClose();
  };
  const begin = () => {
    first.current = null;
    setJobId(start(request.noteId, request, language === 'auto' ? null : language));
  };
  const copy = () => {
    void navigator.clipboard?.writeText(text ?? '').then(
      () => setNote(t('copied')),
      () => setNote(t('copyFailed')),
    );
  };
  const insert = () => {
    try {
      request.insert(text ?? '');
      close();
    } catch {
      // The chip the text belonged after was removed from the note meanwhile.
      setNote(t('gone'));
    }
  };

  const names = VOICE_LANGUAGES.map((code) => ({ code, name: languageName(code, i18n.language) })).sort((a, b) => a.name.localeCompare(b.name, i18n.language));
  const progress = job?.progress;
  const left = progress ? secondsLeft(first.current, Date.now(), progress.done, progress.total) : null;
  const failed = status === 'error' ? t(FAILURES[job?.error ?? ''] ?? 'failed.other') : status === 'done' && text !== null && text.trim() === '' ? t('failed.other') : null;

  return (
    <Modal title={t('title')} onClose={close} className="zq-voice-sheet">
      <div className="zq-voice-body" data-voice-sheet={status}>
        {status === 'idle' ? (
          <>
            <label className="zq-voice-field">
              <span>{t('language')}</span>
              <select value={language} data-voice-language onChange={(event) => setLanguage(event.target.value)}>
                <option value="auto">{t('auto')}</option>
                {names.map(({ code, name }) => (
                  <option key={code} value={code}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
            {lowMemory ? <p className="zq-voice-warning">{t('lowMemory')}</p> : null}
            <div className="zq-voice-actions">
              <button type="button" className="zq-button zq-button-primary" data-voice-start onClick={begin}>
                {t('start')}
              </button>
            </div>
          </>
        ) : null}
        {status === 'waiting' || status === 'running' ? (
          <>
            <progress className="zq-voice-progress" data-voice-progress {...(progress && progress.total > 0 ? { max: progress.total, value: progress.done } : {})} />
            <p className="zq-voice-status" role="status">
              {status === 'waiting' ? t('waiting') : left !== null ? t('left', { time: shortDuration(left, i18n.language) }) : t('running')}
            </p>
            <div className="zq-voice-actions">
              <button type="button" className="zq-button" data-voice-cancel onClick={cancel}>
                {t('cancel')}
              </button>
            </div>
          </>
        ) : null}
        {failed !== null ? (
          <>
            <p className="zq-voice-error" role="alert" data-voice-message>
              {failed}
            </p>
            <div className="zq-voice-actions">
              <button type="button" className="zq-button zq-button-primary" data-voice-done onClick={close}>
                {t('done')}
              </button>
            </div>
          </>
        ) : null}
        {status === 'done' && failed === null && text !== null ? (
          <>
            <textarea className="zq-voice-text" rows={10} dir="auto" value={text} data-voice-text aria-label={t('transcript')} onChange={(event) => setText(event.target.value)} />
            {note !== null ? (
              <p className="zq-voice-status" role="status" data-voice-message>
                {note}
              </p>
            ) : null}
            <div className="zq-voice-actions">
              <button type="button" className="zq-button" data-voice-copy onClick={copy}>
                {t('copy')}
              </button>
              <button type="button" className="zq-button zq-button-primary" data-voice-insert onClick={insert}>
                {t('insert')}
              </button>
              <button type="button" className="zq-button" data-voice-done onClick={close}>
                {t('done')}
              </button>
            </div>
          </>
        ) : null}
      </div>
    </Modal>
  );
}

/**
 * Before the sheet opens for a request: when "voice" is not on, its status is refreshed; still not
 * on, the plugin's card opens instead and this answers false.
 */
export async function prepareVoiceSheet(): Promise<boolean> {
  if (pluginState.get('voice').status !== 'on') await pluginManager.refresh(['voice']);
  if (pluginState.get('voice').status !== 'on') {
    openPluginCard('voice');
    return false;
  }
  await ensureVoiceLoaded().catch(() => undefined);
  return true;
}

export default VoiceSheet;
