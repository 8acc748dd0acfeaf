// The text-recognition sheet: starts a recognition job for the request (or opens the plugin's card
// when the plugin is not on this device), shows its progress, and offers the text read to copy or to
// add to the note. The job runs in the queue, so closing the sheet leaves it running.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { OcrJobRequest } from '../notesView/pluginJobRequest';
import type { JobQueue, PluginJob } from '../plugins/pluginJobs';
import { usePluginJobs } from '../plugins/pluginJobs';
import type { PluginStateStore } from '../plugins/pluginState';
import { Modal, ModalFooter } from '../ui/Modal';
import { runOcrJob, type OcrJobDeps, type OcrJobResult } from './ocrJob';
import './ocrSheet.css';

export interface OcrSheetDeps extends OcrJobDeps {
  jobs: JobQueue;
  state: PluginStateStore;
  /** Asks the plugin manager for the plugin's status again. */
  refresh(): Promise<void>;
  lowMemory(): boolean;
  copy(text: string): Promise<void>;
}

export interface OcrSheetProps {
  request: OcrJobRequest;
  noteId: string;
  onOpenCard: () => void;
  onClose: () => void;
  deps: OcrSheetDeps;
}

// What a started job will do with its text, kept while the job is in the queue.
const remembered = new Map<string, Pick<OcrJobRequest, 'insert' | 'primary'>>();
const forgetting = new WeakSet<JobQueue>();

function remember(jobs: JobQueue, id: string, request: OcrJobRequest): void {
  if (!forgetting.has(jobs)) {
    forgetting.add(jobs);
    jobs.onRemoved((removed) => remembered.delete(removed));
  }
  remembered.set(id, { insert: request.insert, primary: request.primary });
}

type Phase = { kind: 'checking' } | { kind: 'memory' } | { kind: 'job'; id: string };

const resultOf = (job: PluginJob): OcrJobResult => (job.result ?? { text: '' }) as OcrJobResult;

export function OcrSheet({ request, noteId, onOpenCard, onClose, deps }: OcrSheetProps) {
  const { t } = useTranslation('ocr');
  const [phase, setPhase] = useState<Phase>({ kind: 'checking' });
  const jobs = usePluginJobs(deps.jobs);
  const job = phase.kind === 'job' ? jobs.find((candidate) => candidate.id === phase.id) : undefined;
  const [text, setText] = useState<string | null>(null);
  const [gone, setGone] = useState(false);
  const [copied, setCopied] = useState(false);
  const started = useRef(false);

  const start = () => {
    const id = deps.jobs.start('ocr', noteId, (context) => runOcrJob(request, deps, context));
    remember(deps.jobs, id, request);
    setPhase({ kind: 'job', id });
  };

  useEffect(() => {
    // One request starts one job, also when React runs the effect twice.
    if (started.current) return;
    started.current = true;
    void (async () => {
      if (deps.state.get('ocr').status !== 'on') await deps.refresh().catch(() => undefined);
      if (deps.state.get('ocr').status !== 'on') {
        onOpenCard();
        onClose();
        return;
      }
      if (deps.lowMemory()) setPhase({ kind: 'memory' });
      else start();
    })();
    // The request is the sheet's for its whole life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Watched while shown: a job that ends after the sheet closed is announced elsewhere.
  const shownId = phase.kind === 'job' ? phase.id : null;
  useEffect(() => {
    if (!shownId) return;
    deps.jobs.setWatched(shownId, true);
    return () => deps.jobs.setWatched(shownId, false);
  }, [shownId, deps.jobs]);

  useEffect(() => {
    if (job?.status === 'done' && text === null) setText(resultOf(job).text);
  }, [job, text]);

  const cancel = () => {
    if (shownId) deps.jobs.cancel(shownId);
    onClose();
  };
  const finish = () => {
    if (shownId) deps.jobs.dismiss(shownId);
    onClose();
  };
  const copy = () => {
    void deps.copy(text ?? '').then(
      () => setCopied(true),
      () => undefined,
    );
  };
  const saved = shownId ? remembered.get(shownId) : undefined;
  const insert = gone ? undefined : saved?.insert;
  const add = () => {
    try {
      insert?.(text ?? '');
    } catch {
      // The picture or file the text came from left the note: the text stays here to copy.
      setGone(true);
      return;
    }
    finish();
  };

  let body: React.ReactNode = null;
  let footer: React.ReactNode = null;
  if (phase.kind === 'memory') {
    body = <p className="zq-ocr-note">{t('lowMemory')}</p>;
    footer = (
      <>
        <button type="button" onClick={onClose}>{t('cancel')}</button>
        <button type="button" className="zq-primary" data-ocr-next onClick={start}>{t('next')}</button>
      </>
    );
  } else if (job && (job.status === 'waiting' || job.status === 'running')) {
    const progress = job.progress;
    const page = progress ? Math.min(progress.done + 1, progress.total) : 1;
    body = (
      <p className="zq-ocr-progress" role="status" data-ocr-status={job.status}>
        {job.status === 'waiting' || !progress ? t('waiting') : t('reading', { page, total: progress.total })}
      </p>
    );
    footer = <button type="button" data-ocr-cancel onClick={cancel}>{t('cancel')}</button>;
  } else if (job?.status === 'error') {
    body = <p className="zq-ocr-error" role="alert" data-ocr-error={job.error}>{job.error === 'worker-died' ? t('failedMemory') : t('failed')}</p>;
    footer = <button type="button" className="zq-primary" onClick={finish}>{t('done')}</button>;
  } else if (job?.status === 'done' && text !== null) {
    const result = resultOf(job);
    if (!result.text) {
      body = <p className="zq-ocr-note" data-ocr-empty>{t('empty')}</p>;
      footer = <button type="button" className="zq-primary" onClick={finish}>{t('done')}</button>;
    } else {
      const copyFirst = saved?.primary === 'copy' || !insert;
      body = (
        <>
          <textarea className="zq-ocr-text" rows={10} dir="auto" aria-label={t('textLabel')} value={text} onChange={(event) => setText(event.target.value)} />
          {result.read !== undefined && result.pages !== undefined && <p className="zq-ocr-note" data-ocr-partial>{t('partial', { read: result.read, total: result.pages })}</p>}
          {gone && <p className="zq-ocr-error" role="alert" data-ocr-gone>{t('gone')}</p>}
        </>
      );
      footer = (
        <>
          <button type="button" className={copyFirst ? 'zq-primary' : undefined} data-ocr-copy onClick={copy}>{copied ? t('copied') : t('copy')}</button>
          {insert && <button type="button" className={copyFirst ? undefined : 'zq-primary'} data-ocr-add onClick={add}>{t('add')}</button>}
        </>
      );
    }
  }

  return (
    <Modal title={t('title')} onClose={onClose} className="zq-ocr-sheet">
      <div data-ocr-sheet>{body}</div>
      {footer && <ModalFooter>{footer}</ModalFooter>}
    </Modal>
  );
}
