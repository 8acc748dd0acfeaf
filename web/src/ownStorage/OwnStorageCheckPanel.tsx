// The connected card's "Check my storage": the file check's lines, and sending again the missing
// files this device holds. An answer shows only while it belongs to the latest run of an open panel.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { InfoCard } from '../ui/Presentational';
import type { FileCheck } from './ownStorageCheck';

type State = { at: 'idle' } | { at: 'running' } | { at: 'failed' } | { at: 'done'; check: FileCheck; queued: 'no' | 'yes' | 'none' };

export function OwnStorageCheckPanel({ check, upload }: { check: () => Promise<FileCheck | null>; upload: (uuids: readonly string[]) => Promise<number> }) {
  const { t } = useTranslation('ownStorage');
  const [state, setState] = useState<State>({ at: 'idle' });
  const run = useRef(0);
  useEffect(
    () => () => {
      run.current += 1;
    },
    [],
  );

  const start = async () => {
    const mine = ++run.current;
    setState({ at: 'running' });
    const answer = await check().catch(() => null);
    if (mine !== run.current) return;
    setState(answer === null ? { at: 'failed' } : { at: 'done', check: answer, queued: 'no' });
  };

  const sendAgain = async (result: FileCheck) => {
    const mine = run.current;
    const marked = await upload(result.missingHere).catch(() => 0);
    if (mine !== run.current) return;
    setState({ at: 'done', check: result, queued: marked > 0 ? 'yes' : 'none' });
  };

  if (state.at === 'idle' || state.at === 'running' || state.at === 'failed') {
    return (
      <div data-own-storage-check={state.at}>
        {state.at === 'failed' && <InfoCard tone="danger">{t('check.filesFailed')}</InfoCard>}
        <button type="button" className="zq-button" disabled={state.at === 'running'} data-own-storage-action="check" onClick={() => void start()}>
          {t('check.run')}
        </button>
      </div>
    );
  }
  const result = state.check;
  const missing = result.missingHere.length + result.missingElsewhere;
  return (
    <div data-own-storage-check="done">
      <ul className="zq-own-storage-facts">
        <li>{t('check.files', { count: result.expected, found: result.found })}</li>
        <li>{result.sizesWrong === 0 ? t('check.sizesMatch') : t('check.sizesWrong', { count: result.sizesWrong })}</li>
        <li>{result.leftOver === 0 ? t('check.nothingLeft') : t('check.leftOver', { count: result.leftOver })}</li>
      </ul>
      {missing > 0 && (
        <div data-own-storage-missing={missing}>
          <InfoCard tone="warning" title={t('check.missing', { count: missing })}>
            {result.missingHere.length > 0 && <p>{t('check.missingHere', { count: result.missingHere.length })}</p>}
            {result.missingElsewhere > 0 && <p>{t('check.missingElsewhere', { count: result.missingElsewhere })}</p>}
          </InfoCard>
        </div>
      )}
      {state.queued === 'yes' && <p data-own-storage-queued="">{t('check.queued')}</p>}
      {state.queued === 'none' && <p data-own-storage-queued="none">{t('check.notQueued')}</p>}
      <p className="zq-dim">{t('check.noDownload')}</p>
      <div className="zq-own-storage-actions">
        {result.missingHere.length > 0 && state.queued === 'no' && (
          <button type="button" className="zq-button zq-button-primary" data-own-storage-action="upload-again" onClick={() => void sendAgain(result)}>
            {t('check.upload', { count: result.missingHere.length })}
          </button>
        )}
        <button type="button" className="zq-button" data-own-storage-action="check-done" onClick={() => (run.current += 1, setState({ at: 'idle' }))}>
          {t('move.done.done')}
        </button>
      </div>
    </div>
  );
}
