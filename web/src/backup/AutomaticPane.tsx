// The "Automatic" tab of the backup window, thin over the runner and `autoBackupView`.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { InfoCard, Segmented, SwitchRow } from '../ui/Presentational';
import { installBackupWindowHooks } from './BackupTabs';
import { KEEP_CHOICES, PERIOD_CHOICES, type BackupPeriod, type BackupType } from './autoBackupPlan';
import type { DestinationStatus } from './autoBackupDestination';
import {
  confirmShrunk, destination, destinationChanged, protectedFolderOf, runBackup, stopBackup, turnOffBackups, turnOnWithFirstBackup, updateAutoBackupSettings,
  useAutoBackupStored, useBackupLive,
} from './autoBackupApp';
import { DestinationError } from './autoBackupDestination';
import { causeKey, chooseFolder, entryNote, statusLine } from './autoBackupView';
import { useTexts } from './AutoBackupToast';

/** The destination's status, read again whenever `version` changes. */
function useDestinationStatus(version: number): [DestinationStatus | null | undefined, (next: DestinationStatus | null) => void] {
  const [status, setStatus] = useState<DestinationStatus | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void destination.destinationStatus().then((read) => live && setStatus(read));
    return () => {
      live = false;
    };
  }, [version]);
  return [status, setStatus];
}

/** The "Automatic" tab. */
export function AutomaticPane() {
  const { t } = useTranslation('importExport');
  const { say, when, size } = useTexts();
  const { config, files, log } = useAutoBackupStored();
  const live = useBackupLive();
  const [version, setVersion] = useState(0);
  const [status, setStatus] = useDestinationStatus(version);
  const [problem, setProblem] = useState<string | null>(null);
  const kind = destination.kind;
  const download = kind === 'download';

  const pickFolder = async () => {
    setProblem(null);
    try {
      const choice = await chooseFolder({ pickDestination: destination.pickDestination, clearDestination: destination.clearDestination, destinationChanged, protectedFolder: protectedFolderOf }, Boolean(status));
      if (choice.kind === 'protected') {
        setProblem(t('save.protectedFolder', { folder: choice.folder }));
        setStatus(null);
      } else if (choice.kind === 'chosen') setStatus(choice.status);
    } catch (error) {
      setProblem(say({ key: causeKey(error instanceof DestinationError ? error.cause : 'unknown') }));
    }
    setVersion((value) => value + 1);
  };
  const allow = async () => {
    if (await destination.requestFolderPermission()) void runBackup(true);
    setVersion((value) => value + 1);
  };
  const period = (
    <Segmented<BackupPeriod>
      label={t('autoBackup.period')}
      value={config.period}
      options={PERIOD_CHOICES.map((value) => ({ value, label: say({ key: `period${value[0]?.toUpperCase()}${value.slice(1)}` }) }))}
      onChange={(value) => updateAutoBackupSettings({ period: value })}
    />
  );
  const keep = download ? null : (
    <label className="zq-row">
      <span>{t('autoBackup.keep')}</span>
      <select value={config.keep} onChange={(event) => updateAutoBackupSettings({ keep: Number(event.target.value) })} data-setting="keep">
        {KEEP_CHOICES.map((value) => (
          <option key={value} value={value}>
            {value === 0 ? t('autoBackup.keepAll') : t('autoBackup.keepCount', { count: value })}
          </option>
        ))}
      </select>
    </label>
  );
  const type = (
    <Segmented<BackupType>
      label={t('autoBackup.sectionType')}
      value={config.type}
      options={[
        { value: 'full', label: t('autoBackup.typeFull') },
        { value: 'text', label: t('autoBackup.typeText') },
      ]}
      onChange={(value) => updateAutoBackupSettings({ type: value })}
    />
  );
  const folderLine = status ? <p className="zq-hint" data-backup-folder="">{status.path ?? status.label}</p> : null;
  const problemCard = problem ? <InfoCard tone="danger">{problem}</InfoCard> : null;
  const runsHint = download ? t('autoBackup.runsDownload') : kind === 'native' ? t('autoBackup.runsDesktop') : t('autoBackup.runsBrowser');

  if (!config.on) {
    return (
      <div className="zq-auto-backup" data-auto-backup="off">
        <SwitchRow label={t('autoBackup.switch')} description={download ? t('autoBackup.introDownload') : t('autoBackup.intro')} checked={false} onChange={() => undefined} setting="autoBackup" />
        <ol className="zq-auto-backup-steps">
          {!download && (
            <li>
              <strong>{t('autoBackup.stepFolder')}</strong>
              <p className="zq-hint">{t('autoBackup.stepFolderHint')}</p>
              {folderLine}
              <button type="button" className="zq-button" onClick={() => void pickFolder()} data-action="choose-folder">
                {status ? t('autoBackup.change') : t('autoBackup.chooseFolder')}
              </button>
              {problemCard}
            </li>
          )}
          <li>
            <strong>{t('autoBackup.stepRhythm')}</strong>
            {period}
            {keep}
          </li>
          <li>
            <strong>{t('autoBackup.stepFirst')}</strong>
            {type}
            <p className="zq-hint">{t('autoBackup.typeLater')}</p>
          </li>
        </ol>
        {live.running && <p role="status">{t('autoBackup.running')}</p>}
        {live.message?.kind === 'failed' && <InfoCard tone="danger">{say({ key: causeKey(live.message.cause) })}</InfoCard>}
        <div className="zq-modal-footer">
          <button type="button" className="zq-button zq-button-primary" disabled={live.running || (!download && !status)} onClick={() => void turnOnWithFirstBackup()} data-action="turn-on">
            {download ? t('autoBackup.turnOnDownload') : t('autoBackup.turnOn')}
          </button>
        </div>
      </div>
    );
  }

  const line = statusLine(config, log, status ?? null, Date.now());
  const newestOk = log.find((entry) => entry.result === 'ok');
  const earlierLost = files.length === 0 && config.lastGood !== undefined && !download;
  return (
    <div className="zq-auto-backup" data-auto-backup="on">
      <SwitchRow label={t('autoBackup.switch')} checked onChange={() => turnOffBackups()} setting="autoBackup" />
      <p data-backup-status="">{say({ key: line.key, values: { when: line.at === undefined ? '' : when(line.at), size: size(line.bytes ?? 0) } })}</p>
      {config.shrunk && (
        <InfoCard tone="warning" title={t('autoBackup.toastShrunk')}>
          <p>{t('autoBackup.toastShrunkText', { items: config.shrunk.items, previous: config.shrunk.previous })}</p>
          <button type="button" className="zq-button" onClick={() => confirmShrunk()}>
            {t('autoBackup.shrinkExpected')}
          </button>
        </InfoCard>
      )}
      {live.running && (
        <div role="status" className="zq-row">
          <span>{t('autoBackup.running')}</span>
          {live.step && <progress max={live.step.total || 1} value={live.step.done} />}
          <button type="button" className="zq-button" onClick={() => stopBackup()}>
            {t('autoBackup.stop')}
          </button>
        </div>
      )}
      <section>
        <h3>{t('autoBackup.sectionType')}</h3>
        {type}
      </section>
      {!download && (
        <section>
          <h3>{t('autoBackup.sectionFolder')}</h3>
          {folderLine}
          <div className="zq-row">
            <button type="button" className="zq-button" onClick={() => void pickFolder()} data-action="choose-folder">
              {t('autoBackup.change')}
            </button>
            {kind === 'native' && (
              <button type="button" className="zq-button" onClick={() => void destination.revealDestination()}>
                {t('autoBackup.showInFolder')}
              </button>
            )}
            {status?.needsPermission && (
              <button type="button" className="zq-button" onClick={() => void allow()}>
                {t('autoBackup.allowAndBackUp')}
              </button>
            )}
          </div>
          {earlierLost && <p className="zq-hint">{t('autoBackup.earlierStay')}</p>}
          {problemCard}
        </section>
      )}
      <section>
        <h3>{t('autoBackup.sectionRhythm')}</h3>
        {period}
        {keep}
        <p className="zq-hint">{runsHint}</p>
        {newestOk?.bytes !== undefined && config.keep !== 0 && <p className="zq-hint">{t('autoBackup.about', { size: size(newestOk.bytes * config.keep), count: config.keep })}</p>}
      </section>
      <section>
        <h3>{t('autoBackup.sectionRecent')}</h3>
        <ul className="zq-auto-backup-history" data-backup-history="">
          {log.slice(0, 6).map((entry) => (
            <li key={`${entry.at}-${entry.result}`} data-result={entry.result}>
              <time>{when(entry.at)}</time> <span>{say(entryNote(entry))}</span>
              {entry.bytes !== undefined && <small> {size(entry.bytes)}</small>}
            </li>
          ))}
        </ul>
        {!download && log.some((entry) => entry.checked) && <p className="zq-hint">{t('autoBackup.checkedHint')}</p>}
        {!download && config.keep !== 0 && <p className="zq-hint">{t('autoBackup.keepHint')}</p>}
        <button type="button" className="zq-button zq-button-primary" disabled={live.running} onClick={() => void runBackup(true)} data-action="back-up-now">
          {download ? t('autoBackup.downloadBackup') : t('autoBackup.backUpNow')}
        </button>
      </section>
    </div>
  );
}

installBackupWindowHooks({ automatic: () => <AutomaticPane /> });
