// The About pane's update section (desktop only): the offer when one is ready, the failure with a
// way to try again, else the "Check for updates" button and what the last check found.
import { Check } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { InfoCard } from '../ui/Presentational';
import type { UpdateState } from './updateController';
import { copyScoopCommand, manualUpdateCheck, openChangelog, openDownloads, restartToInstall, useUpdateState } from './updates';

export function UpdateSection() {
  const state = useUpdateState();
  return <UpdateSectionView state={state} />;
}

function errorText(state: Extract<UpdateState, { phase: 'error' }>): [string, Record<string, string>?] {
  if (state.version !== undefined && state.stage === 'download') return ['update.downloadFailed', { version: state.version }];
  if (state.version !== undefined && state.stage === 'install') return ['update.installFailed', { version: state.version }];
  return ['update.checkFailed'];
}

export function UpdateSectionView({ state }: { state: UpdateState }) {
  const { t } = useTranslation(['landing', 'common']);
  const [copied, setCopied] = useState(false);
  if (state.phase === 'ready') {
    const { update } = state;
    const required = update.mode === 'download' && update.required === true;
    return (
      <div data-update-section="ready">
        <InfoCard tone={required ? 'warning' : 'info'} title={required ? t('common:update.required') : t('common:update.available')}>
          <p>
            v{update.version}{' '}
            {!required && (
              <button type="button" className="zq-link-button" onClick={openChangelog}>
                {t('common:update.changelog')}
              </button>
            )}
          </p>
          {update.mode === 'restart' && (
            <button type="button" className="zq-button" onClick={() => void restartToInstall()}>
              {t('common:update.restart')}
            </button>
          )}
          {update.mode === 'scoop' && (
            <button type="button" className="zq-button" onClick={() => void copyScoopCommand().then((done) => setCopied(done))}>
              {copied ? (
                <>
                  <Check aria-hidden="true" size={14} /> {t('common:copied')}
                </>
              ) : (
                t('common:update.copyCommand')
              )}
            </button>
          )}
          {update.mode === 'download' && (
            <button type="button" className="zq-button" onClick={openDownloads}>
              {t('common:update.download')}
            </button>
          )}
        </InfoCard>
      </div>
    );
  }
  if (state.phase === 'error') {
    const [key, values] = errorText(state);
    return (
      <div data-update-section="error">
        <InfoCard tone="danger">
          <p>{t(key, values)}</p>
          <button type="button" className="zq-button" onClick={() => void manualUpdateCheck()}>
            {t('update.tryAgain')}
          </button>{' '}
          <button type="button" className="zq-button" onClick={openDownloads}>
            {t('common:update.download')}
          </button>
        </InfoCard>
      </div>
    );
  }
  const busy = state.phase === 'checking' || state.phase === 'downloading' || state.phase === 'restarting';
  return (
    <div className="zq-about-row" data-update-section={state.phase}>
      <button type="button" className="zq-button" disabled={busy} onClick={() => void manualUpdateCheck()}>
        {t('update.check')}
      </button>
      {state.phase === 'checking' && <span role="status">{t('update.checking')}</span>}
      {state.phase === 'upToDate' && <span role="status">{t('update.upToDate')}</span>}
      {state.phase === 'restarting' && <span role="status">{t('update.restarting')}</span>}
      {state.phase === 'downloading' && (
        <span role="status">
          {t('update.downloading', { version: state.version })}
          <progress max={1} {...(state.progress === undefined ? {} : { value: state.progress })} />
        </span>
      )}
    </div>
  );
}
