// The own-storage tab's move view: what a move does before it starts, its progress while it runs,
// why it paused and how to go on, and what changed once it is done. The run itself is `runMove`.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { InfoCard } from '../ui/Presentational';
import { cancelMoveBack, loadBackOffer, minutesLeft, runMove, type BackOffer, type MoveDirection, type MoveOutcome, type MovePause, type MoveProgress } from './ownStorageMoveRun';
import type { MoveParts } from './ownStorageTabPort';

type Phase = { at: 'loading' } | { at: 'offer' } | { at: 'running' } | { at: 'paused'; pause: MovePause } | { at: 'switchFailed' } | { at: 'stale' } | { at: 'done'; outcome: MoveOutcome & { phase: 'done' } };

/** Bytes as a short size in the page's language. */
export function sizeText(bytes: number, language: string): string {
  const [unit, value] = bytes >= 1e9 ? ['gigabyte', bytes / 1e9] : bytes >= 1e6 ? ['megabyte', bytes / 1e6] : ['kilobyte', Math.max(bytes, 0) / 1e3];
  return new Intl.NumberFormat(language, { style: 'unit', unit, maximumFractionDigits: 1 }).format(value);
}

/** The text key of a pause, by direction. */
export function pauseKey(direction: MoveDirection, why: MovePause['why']): string {
  const side = direction === 'back' ? 'Back' : direction === 'notes' ? 'Notes' : '';
  if (why === 'to' || why === 'from') return `move.paused.${why}${side}`;
  if (why === 'offline' || why === 'closed') return `move.paused.${why}`;
  if (why === 'unopenable') return 'move.paused.unopenable';
  return 'move.paused.other';
}

export function OwnStorageMoveView({ direction, parts, onFinished, onSecret }: { direction: MoveDirection; parts: MoveParts; onFinished: () => void; onSecret: () => void }) {
  const { t, i18n } = useTranslation('ownStorage');
  // A move back first learns whether everything fits the service; the others offer at once.
  const [phase, setPhase] = useState<Phase>({ at: direction === 'back' ? 'loading' : 'offer' });
  const [offer, setOffer] = useState<(BackOffer & { at: 'offer' }) | null>(null);
  const [progress, setProgress] = useState<MoveProgress>({ files: null, notes: null });
  const [busy, setBusy] = useState(false);
  const stop = useRef(false);
  const running = useRef(false);
  const startedAt = useRef(0);

  const start = async () => {
    if (running.current) return;
    running.current = true;
    stop.current = false;
    startedAt.current = Date.now();
    setPhase({ at: 'running' });
    try {
      const outcome = await runMove({ ...parts, direction, onProgress: setProgress, stopped: () => stop.current });
      if (outcome.phase === 'done') {
        setPhase({ at: 'done', outcome });
        void outcome.settle();
      }
      else if (outcome.phase === 'paused') setPhase({ at: 'paused', pause: outcome.pause });
      else setPhase({ at: outcome.phase });
    } catch (error) {
      console.warn('[ownStorage] the move stopped:', error instanceof Error ? error.message : error);
      setPhase({ at: 'paused', pause: { why: 'stopped' } });
    } finally {
      running.current = false;
    }
  };

  const loadOffer = async () => {
    setPhase({ at: 'loading' });
    let loaded: BackOffer;
    try {
      loaded = await loadBackOffer(parts);
    } catch (error) {
      console.warn('[ownStorage] the move back could not be sized:', error instanceof Error ? error.message : error);
      loaded = { at: 'paused', pause: { why: 'from' } };
    }
    if (stop.current) return;
    if (loaded.at === 'offer') {
      setOffer(loaded);
      setPhase({ at: 'offer' });
    } else setPhase({ at: 'paused', pause: loaded.pause });
  };

  useEffect(() => {
    if (direction === 'back') void loadOffer();
    // Sized once when the view opens; "Try now" sizes it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The view closing stops the run; what it copied stays copied.
  useEffect(
    () => () => {
      stop.current = true;
    },
    [],
  );

  // A move paused for the connection goes on by itself once the browser is back online.
  const pausedOffline = phase.at === 'paused' && phase.pause.why === 'offline';
  useEffect(() => {
    if (!pausedOffline) return;
    const online = () => void start();
    window.addEventListener('online', online);
    return () => window.removeEventListener('online', online);
    // `start` reads its state through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pausedOffline]);

  const cancel = async () => {
    if (running.current) stop.current = true;
    setBusy(true);
    try {
      if (direction === 'back' && !(await cancelMoveBack(parts))) {
        setPhase({ at: 'paused', pause: { why: 'stopped' } });
        return;
      }
      onFinished();
    } finally {
      setBusy(false);
    }
  };

  const files = progress.files;
  const notesKept = direction === 'notes';
  let body;
  if (phase.at === 'offer') {
    body =
      direction === 'in' ? (
        <>
          <h3>{t('move.offer.inTitle')}</h3>
          <ul className="zq-own-storage-facts">
            {[1, 2, 3, 4].map((n) => (
              <li key={n}>{t(`move.offer.inPoint${n}`)}</li>
            ))}
          </ul>
        </>
      ) : direction === 'notes' ? (
        <>
          <h3>{t('move.offer.notesTitle')}</h3>
          <p>{t('move.offer.notesBody')}</p>
        </>
      ) : offer !== null && !offer.fit.fits ? (
        <div data-own-storage-fit="no">
          <InfoCard tone="danger" title={t('move.offer.backNoFit')}>
            {t('move.offer.backNoFitBody')}
          </InfoCard>
          <dl className="zq-own-storage-move-table">
            <dt>{t('move.offer.fitNeed')}</dt>
            <dd>{sizeText(offer.fit.needBytes, i18n.language)}</dd>
            <dt>{t('move.offer.fitRoom')}</dt>
            <dd>{offer.fit.roomBytes === null ? '—' : sizeText(offer.fit.roomBytes, i18n.language)}</dd>
          </dl>
          {offer.fit.tooLarge.length > 0 && <p>{t('move.offer.fitTooLarge', { count: offer.fit.tooLarge.length })}</p>}
          <p>{t('move.offer.backMakeRoom')}</p>
        </div>
      ) : (
        <div data-own-storage-fit="yes">
          <h3>{t('move.offer.backTitle')}</h3>
          <p>{t('move.offer.backBody', { count: offer?.files ?? 0, size: sizeText(offer?.bytes ?? 0, i18n.language) })}</p>
          <ul className="zq-own-storage-facts">
            <li>{t('move.offer.backPoint1')}</li>
            <li>{t('move.offer.backPoint2')}</li>
          </ul>
        </div>
      );
  } else if (phase.at === 'loading') {
    body = <p data-own-storage-move-loading="">{t('move.offer.sizing')}</p>;
  } else if (phase.at === 'running') {
    const minutes = files ? minutesLeft(files, startedAt.current, Date.now()) : null;
    body = (
      <>
        {files && (
          <>
            <p data-own-storage-move-files="">
              {t('move.progress.files', { done: files.copied, total: files.total })}
              {minutes !== null && ` · ${t('move.progress.minutes', { count: minutes })}`}
            </p>
            <dl className="zq-own-storage-move-table">
              <dt>{t('move.progress.checked')}</dt>
              <dd>{files.copied}</dd>
              <dt>{t('move.progress.copying')}</dt>
              <dd>{files.copying}</dd>
              <dt>{t('move.progress.waiting')}</dt>
              <dd>{Math.max(0, files.total - files.copied - files.copying)}</dd>
            </dl>
          </>
        )}
        {progress.notes && <p data-own-storage-move-notes="">{t('move.progress.notes', { done: progress.notes.copied, total: progress.notes.total })}</p>}
      </>
    );
  } else if (phase.at === 'paused') {
    const { why, count } = phase.pause;
    const title = why === 'unopenable' ? t('move.paused.unopenable', { count: count ?? 0 }) : t(pauseKey(direction, why));
    const detail = why === 'offline' ? t('move.paused.offlineBody') : why === 'unopenable' ? t('move.paused.unopenableBody') : t(notesKept ? 'move.paused.keptNotes' : 'move.paused.kept');
    body = (
      <div data-own-storage-move-paused={why}>
        <InfoCard tone="warning" title={title}>
          {detail}
        </InfoCard>
      </div>
    );
  } else if (phase.at === 'switchFailed') {
    body = (
      <div data-own-storage-move-paused="switchFailed">
        <InfoCard tone="danger">{t(notesKept ? 'move.paused.switchFailedNotes' : 'move.paused.switchFailed')}</InfoCard>
      </div>
    );
  } else if (phase.at === 'stale') {
    body = (
      <div data-own-storage-move-paused="stale">
        <InfoCard tone="warning">{t('move.paused.stale')}</InfoCard>
      </div>
    );
  } else {
    const moved = phase.outcome.files;
    body = (
      <div data-own-storage-move-done="">
        <h3>{t(direction === 'back' ? 'move.done.backTitle' : moved && moved.total > 0 ? 'move.done.inTitle' : 'move.done.notesTitle')}</h3>
        {moved && moved.total > 0 && <p>{t('move.done.files', { count: moved.total, size: sizeText(moved.totalBytes, i18n.language) })}</p>}
        {direction !== 'notes' && <p>{t(direction === 'back' ? 'move.done.newBack' : 'move.done.newIn')}</p>}
        {direction !== 'back' && <p>{t('move.done.notesIn')}</p>}
        <p>{t('move.done.others')}</p>
      </div>
    );
  }

  return (
    <div className="zq-own-storage-move" data-own-storage-move={direction} data-phase={phase.at}>
      {body}
      <div className="zq-own-storage-actions">
        {phase.at === 'done' || phase.at === 'stale' ? (
          <button type="button" className="zq-button zq-button-primary" data-own-storage-action="move-done" onClick={onFinished}>
            {t('move.done.done')}
          </button>
        ) : (
          <>
            <button type="button" className="zq-button" disabled={busy} data-own-storage-action="move-cancel" onClick={() => void cancel()}>
              {phase.at === 'offer' ? t('move.offer.back') : t('actions.cancel')}
            </button>
            {phase.at === 'running' && (
              <button type="button" className="zq-button" data-own-storage-action="move-pause" onClick={() => void (stop.current = true)}>
                {t('move.progress.pause')}
              </button>
            )}
            {phase.at === 'paused' && phase.pause.why === 'closed' && (
              <button type="button" className="zq-button" data-own-storage-action="move-secret" onClick={onSecret}>
                {t('connected.secretFirst')}
              </button>
            )}
            {phase.at !== 'running' && phase.at !== 'loading' && !(phase.at === 'offer' && offer !== null && !offer.fit.fits) && (
              <button
                type="button"
                className="zq-button zq-button-primary"
                disabled={busy}
                data-own-storage-action="move-start"
                onClick={() => void (direction === 'back' && phase.at !== 'offer' ? loadOffer() : start())}
              >
                {phase.at === 'offer' ? t(direction === 'back' ? 'connected.moveBack' : direction === 'notes' ? 'connected.moveNotes' : 'connected.startMove') : t('move.paused.tryNow')}
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
