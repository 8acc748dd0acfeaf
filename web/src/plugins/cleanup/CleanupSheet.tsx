// The noise-removal sheet: the editor's requests come here, start their job and show how it goes
// ("Removing noise", "Noise removed" or why it could not). The job outlives the sheet; closing the
// sheet while it runs leaves it running, and the attachment is swapped when it is done.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ensureNoiseRemovalLoaded } from '../../i18n';
import { openPluginCard, registerPluginJobSheet } from '../../notesView/pluginJobRequest';
import { pluginJobs, usePluginJobs } from '../pluginJobs';
import { cleanupClient } from './cleanup';
import './cleanup.css';

export function CleanupSheetHost() {
  const [jobId, setJobId] = useState<string | null>(null);
  useEffect(
    () =>
      registerPluginJobSheet('cleanup', (request) => {
        void ensureNoiseRemovalLoaded()
          .catch(() => undefined)
          .then(() => cleanupClient.startCleanup(request))
          .then((answer) => {
            if (answer === 'card') openPluginCard('cleanup');
            else setJobId(answer.started);
          });
      }),
    [],
  );
  const jobs = usePluginJobs();
  const job = jobId ? jobs.find((candidate) => candidate.id === jobId) : undefined;
  const { t } = useTranslation('noiseRemoval');
  if (!job) return null;
  const close = () => {
    if (job.status === 'done' || job.status === 'error') pluginJobs.dismiss(job.id);
    else pluginJobs.setWatched(job.id, false);
    setJobId(null);
  };
  const working = job.status === 'waiting' || job.status === 'running';
  const percent = job.progress && job.progress.total > 0 ? Math.round((100 * job.progress.done) / job.progress.total) : null;
  return (
    <aside className="zq-cleanup-sheet" role="status" aria-live="polite" data-cleanup-sheet={job.status}>
      <div className="zq-cleanup-text">
        <strong>{working ? t('working') : job.status === 'done' ? t('done') : t('failed')}</strong>
        {working ? <progress max={100} value={percent ?? undefined} aria-label={t('working')} /> : null}
        {job.status === 'error' ? (
          <span className="zq-hint" data-cleanup-error={job.error}>
            {t('reason', { word: job.error ?? 'failed' })}
          </span>
        ) : null}
      </div>
      {working ? (
        <button type="button" className="zq-button zq-button-quiet" data-cleanup-cancel onClick={() => (pluginJobs.cancel(job.id), setJobId(null))}>
          {t('cancel')}
        </button>
      ) : (
        <button type="button" className="zq-button" data-cleanup-close onClick={close}>
          {t('close')}
        </button>
      )}
    </aside>
  );
}
