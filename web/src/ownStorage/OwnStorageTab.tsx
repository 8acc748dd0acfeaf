// The own-storage tab: the setup pages (intro, before you start, connect, test), the card of the
// storage this device uses, typing its secret again and forgetting it here. Every view reads the
// native status; the secret itself is only ever typed into the native prompt.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { ensureOwnStorageLoaded } from '../i18n';
import { LocalOnlyNotice } from '../sync/LocalOnlyNotice';
import { FormField, InfoCard } from '../ui/Presentational';
import { awsButtonFields, endpointForRegion, fieldErrors, nativeFieldError, pinIsRecord, promptLine, type FieldName, type StorageSummary, type TextLine } from './ownStorageForm';
import { EMPTY_FIELDS, requestOf, type StorageFields, type StorageKind } from './ownStorageKind';
import { ownStorageThroughNative } from './ownStoragePlatform';
import { createSetupSession, runConnectionTest, type NativeSetup } from './ownStorageSetup';
import { ownStorageTabPort, RecordSaveError, type LoadedRecord, type OwnStorageTabPort } from './ownStorageTabPort';
import type { TestResult, TestStep } from './storageTests';
import type { MoveDirection } from './ownStorageMoveRun';
import { OwnStorageCheckPanel } from './OwnStorageCheckPanel';
import { OwnStorageMoveView } from './OwnStorageMoveView';

export type SetupPage = 'intro' | 'before' | 'connect' | 'test' | 'connected' | 'move';

export interface StorageStatus {
  pinned: StorageSummary | null;
  secret: string;
  pending: StorageSummary | null;
  tested: boolean;
}

export type TabNative = NativeSetup & Pick<import('./ownStorageNative').OwnStorageNative, 'storageStatus' | 'adoptStorage' | 'askStorageSecret' | 'removeStorage'>;

/** The native status read defensively: anything unexpected reads as nothing pinned. */
export function readStatus(value: unknown): StorageStatus {
  const object = value !== null && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  const summary = (entry: unknown) => (entry !== null && typeof entry === 'object' && typeof (entry as { account?: unknown }).account === 'string' ? (entry as StorageSummary) : null);
  return { pinned: summary(object.pinned), secret: typeof object.secret === 'string' ? object.secret : 'none', pending: summary(object.pending), tested: object.tested === true };
}

const STEP_OF_PAGE: Partial<Record<SetupPage, number>> = { before: 1, connect: 2, test: 3 };
const STRIP = ['strip.before', 'strip.connect', 'strip.test', 'strip.move'] as const;
const wordOf = (error: unknown) => {
  const code = error !== null && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : 'failed';
};

export function OwnStorageTab({ native, port = ownStorageTabPort(), onOpenSync }: { native: TabNative; port?: OwnStorageTabPort; onOpenSync?: () => void }) {
  const { t, ready } = useTranslation('ownStorage');
  const line = (text: TextLine) => t(text.key, text.values ?? {});
  const session = useRef(createSetupSession(native)).current;
  const [loaded, setLoaded] = useState(false);
  const [page, setPage] = useState<SetupPage>('intro');
  const [account, setAccount] = useState<string | null>(null);
  const [status, setStatus] = useState<StorageStatus>({ pinned: null, secret: 'none', pending: null, tested: false });
  const [record, setRecord] = useState<LoadedRecord>({ kind: 'none' });
  const [fields, setFields] = useState<StorageFields>(EMPTY_FIELDS);
  const [errors, setErrors] = useState<Partial<Record<FieldName, string>>>({});
  const [busy, setBusy] = useState(false);
  const [ticked, setTicked] = useState(false);
  const [steps, setSteps] = useState<TestStep[]>([]);
  const [result, setResult] = useState<TestResult | null>(null);
  const [toSave, setToSave] = useState<ReturnType<typeof requestOf> | null>(null);
  const [danger, setDanger] = useState<TextLine | null>(null);
  const [notice, setNotice] = useState<TextLine | null>(null);
  const [moving, setMoving] = useState<MoveDirection>('in');

  const refresh = async (who: string | null = account) => {
    const next = readStatus(await native.storageStatus().catch(() => null));
    setStatus(next);
    const saved = who === null ? ({ kind: 'none' } as LoadedRecord) : await port.load(who).catch((): LoadedRecord => ({ kind: 'none' }));
    setRecord(saved);
    return { next, saved };
  };

  useEffect(() => {
    let live = true;
    void (async () => {
      await ensureOwnStorageLoaded();
      const who = await port.account().catch(() => null);
      if (!live) return;
      setAccount(who);
      const { next, saved } = await refresh(who);
      if (!live) return;
      setPage(next.pinned !== null || saved.kind === 'record' || saved.kind === 'unreadable' ? 'connected' : 'intro');
      setLoaded(true);
    })();
    return () => {
      live = false;
      void session.unmount();
    };
    // The tab reads its account and status once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const leaveSetup = (to: SetupPage) => {
    void session.cancelNativeTest();
    setDanger(null);
    setPage(to);
  };

  const edit = (patch: Partial<StorageFields>) => {
    if (!busy) void session.cancelNativeTest();
    setFields((current) => ({ ...current, ...patch }));
    setErrors({});
  };

  const startTest = async () => {
    const found = fieldErrors(fields, false);
    setErrors(found);
    if (Object.keys(found).length > 0 || account === null) return;
    setBusy(true);
    setDanger(null);
    setNotice(null);
    setResult(null);
    setSteps([]);
    setToSave(null);
    setPage('test');
    try {
      const run = await runConnectionTest(session, fields, account, 'path', setSteps);
      if (run.kind === 'field') {
        setErrors({ [run.field]: run.key });
        setPage('connect');
      } else if (run.kind === 'line') {
        setDanger(run.line);
        setPage('connect');
      } else {
        setSteps(run.result.steps);
        setResult(run.result);
        setToSave(run.settings === null ? null : requestOf(run.settings, account));
      }
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    if (toSave === null || account === null) return;
    setBusy(true);
    setDanger(null);
    try {
      const { account: _account, ...settings } = toSave;
      void _account;
      try {
        await port.save(account, settings, 'moving', record.kind === 'record' ? record.record : null);
      } catch (error) {
        setDanger({ key: error instanceof RecordSaveError && error.code === 'moved' ? 'ownStorage:save.moved' : 'ownStorage:save.failed' });
        return;
      }
      port.pinChanging(account);
      const failed = await session.commit();
      if (failed !== null) setNotice({ key: 'ownStorage:save.commitFailed' });
      port.reset(account);
      setFields(EMPTY_FIELDS);
      setResult(null);
      setToSave(null);
      await refresh();
      setMoving('in');
      setPage(port.moveParts(account) === null ? 'connected' : 'move');
    } finally {
      setBusy(false);
    }
  };

  const typeSecret = async () => {
    if (account === null) return;
    setBusy(true);
    setDanger(null);
    setNotice(null);
    try {
      port.pinChanging(account);
      const saved = record.kind === 'record' ? record.record : null;
      if (saved === null || pinIsRecord(status.pinned, saved.raw, account)) await native.askStorageSecret();
      else await native.adoptStorage(requestOf(saved.settings, account));
      port.reset(account);
      port.sendWaiting();
    } catch (error) {
      const word = wordOf(error);
      const field = nativeFieldError(word, status.pinned?.kind ?? 's3');
      setDanger(field !== null ? { key: field.key } : promptLine(word));
    } finally {
      await refresh();
      setBusy(false);
    }
  };

  // Only for settings no device can open: every device stops using the storage; nothing in it is deleted.
  const removeUnreadable = async () => {
    if (account === null) return;
    setBusy(true);
    setDanger(null);
    try {
      await port.removeUnreadable(account);
    } catch (error) {
      setDanger({ key: error instanceof RecordSaveError && error.code === 'moved' ? 'ownStorage:save.moved' : 'ownStorage:save.failed' });
    } finally {
      const { next, saved } = await refresh();
      if (next.pinned === null && saved.kind !== 'record' && saved.kind !== 'unreadable') setPage('intro');
      setBusy(false);
    }
  };

  const forgetHere = async () => {
    setBusy(true);
    try {
      if (account !== null) port.pinChanging(account);
      await native.removeStorage();
      if (account !== null) port.reset(account);
    } catch (error) {
      setDanger(promptLine(wordOf(error)));
    } finally {
      const { next, saved } = await refresh();
      if (next.pinned === null && saved.kind !== 'record' && saved.kind !== 'unreadable') setPage('intro');
      setBusy(false);
    }
  };

  if (!loaded || !ready) return <div className="zq-own-storage" aria-busy="true" />;
  if (port.localOnly()) {
    return (
      <div className="zq-own-storage" data-own-storage-page="local-only">
        <LocalOnlyNotice feature={{ title: t('intro.title') }} {...(onOpenSync ? { onOpenSync } : {})} />
      </div>
    );
  }
  if (account === null) return <div className="zq-own-storage" data-own-storage-page="no-account" />;
  if (!ownStorageThroughNative()) {
    return (
      <div className="zq-own-storage" data-own-storage-page="unavailable">
        <InfoCard tone="info">{t('intro.desktopOnly')}</InfoCard>
      </div>
    );
  }

  const step = STEP_OF_PAGE[page];
  const strip = step !== undefined && (
    <ol className="zq-own-storage-strip" aria-label={t('strip.where', { step, total: STRIP.length })}>
      {STRIP.map((key, index) => (
        <li key={key} aria-current={index + 1 === step ? 'step' : undefined} className={index + 1 < step ? 'zq-done' : undefined}>
          {t(key)}
        </li>
      ))}
    </ol>
  );
  const dangerLine = danger && (
    <div data-own-storage-danger="">
      <InfoCard tone="danger">{line(danger)}</InfoCard>
    </div>
  );
  const noticeLine = notice && (
    <div data-own-storage-notice="">
      <InfoCard tone="warning">{line(notice)}</InfoCard>
    </div>
  );

  let body: ReactNode;
  if (page === 'intro') {
    body = (
      <>
        <h3>{t('intro.title')}</h3>
        <p>{t('intro.body')}</p>
        <ul className="zq-own-storage-facts">
          <li>{t('intro.kinds')}</li>
          <li>{t('intro.where')}</li>
        </ul>
        <div className="zq-own-storage-actions">
          <button type="button" className="zq-button zq-button-primary" data-own-storage-action="start" onClick={() => setPage('before')}>
            {t('intro.start')}
          </button>
        </div>
      </>
    );
  } else if (page === 'before') {
    body = (
      <>
        <h3>{t('before.need')}</h3>
        <p>{t('before.needBody')}</p>
        <h3>{t('before.changes')}</h3>
        <p>{t('before.changesBody')}</p>
        <InfoCard tone="warning" title={t('before.riskTitle')}>
          {t('before.riskBody')}
        </InfoCard>
        <label className="zq-own-storage-tick">
          <input type="checkbox" checked={ticked} onChange={(event) => setTicked(event.target.checked)} data-own-storage-understand="" />
          {t('before.understand')}
        </label>
        <div className="zq-own-storage-actions">
          <button type="button" className="zq-button" onClick={() => setPage('intro')}>
            {t('actions.cancel')}
          </button>
          <button type="button" className="zq-button zq-button-primary" disabled={!ticked} data-own-storage-action="next" onClick={() => setPage('connect')}>
            {t('actions.next')}
          </button>
        </div>
      </>
    );
  } else if (page === 'connect') {
    body = <ConnectPage fields={fields} errors={errors} busy={busy} edit={edit} danger={dangerLine} onBack={() => leaveSetup('before')} onTest={() => void startTest()} />;
  } else if (page === 'test') {
    body = (
      <>
        <p className="zq-dim">{t('test.testing', { host: hostOf(fields) })}</p>
        <StepList steps={steps} />
        {result && (
          <div data-own-storage-summary={result.passed ? (result.steps.some((entry) => entry.state === 'warn') ? 'warn' : 'pass') : 'fail'}>
            <InfoCard tone={!result.passed ? 'danger' : result.steps.some((entry) => entry.state === 'warn') ? 'warning' : 'success'}>{line(result.summary)}</InfoCard>
          </div>
        )}
        {record.kind === 'unsupported' && result?.passed && <InfoCard tone="info">{t('save.noService')}</InfoCard>}
        {dangerLine}
        <div className="zq-own-storage-actions">
          <button type="button" className="zq-button" disabled={busy} onClick={() => leaveSetup('connect')}>
            {t('actions.back')}
          </button>
          {result && !result.passed && (
            <button type="button" className="zq-button zq-button-primary" disabled={busy} data-own-storage-action="test" onClick={() => void startTest()}>
              {t('connect.test')}
            </button>
          )}
          {result?.passed && (
            <button type="button" className="zq-button zq-button-primary" disabled={busy || record.kind === 'unsupported'} data-own-storage-action="save" onClick={() => void save()}>
              {t('test.save')}
            </button>
          )}
        </div>
      </>
    );
  } else if (page !== 'move') {
    body = (
      <ConnectedCard
        status={status}
        record={record}
        account={account}
        busy={busy}
        onTypeSecret={() => void typeSecret()}
        onForget={() => void forgetHere()}
        onRemoveUnreadable={() => void removeUnreadable()}
        countFiles={() => (account === null ? Promise.resolve(null) : port.fileCount(account))}
        checkPanel={account === null ? null : <OwnStorageCheckPanel check={() => port.checkFiles(account)} upload={(uuids) => port.uploadAgain(uuids)} />}
        onMove={
          port.moveParts(account) === null
            ? null
            : (direction) => {
                setMoving(direction);
                setPage('move');
              }
        }
        danger={dangerLine}
        notice={noticeLine}
      />
    );
  } else {
    const parts = port.moveParts(account);
    body =
      parts === null ? null : (
        <OwnStorageMoveView
          key={moving}
          direction={moving}
          parts={parts}
          onSecret={() => setPage('connected')}
          onFinished={() => {
            port.reset(account);
            void refresh().then(() => setPage('connected'));
          }}
        />
      );
  }
  return (
    <div className="zq-own-storage" data-own-storage-page={page} aria-busy={busy}>
      {strip}
      {body}
    </div>
  );
}

function hostOf(fields: StorageFields): string {
  try {
    return new URL((fields.kind === 's3' ? fields.endpoint : fields.address).trim()).host;
  } catch {
    return '';
  }
}

const PRESETS: Record<StorageKind, Array<{ id: string; apply: (fields: StorageFields) => Partial<StorageFields> }>> = {
  s3: [
    { id: 'r2', apply: (fields) => ({ endpoint: fields.endpoint || deployment.storageProviders.r2Template, region: 'auto' }) },
    { id: 'aws', apply: (fields) => awsButtonFields(fields.endpoint) },
    { id: 'otherS3', apply: (fields) => ({ region: fields.region || 'us-east-1' }) },
  ],
  webdav: [
    { id: 'nextcloud', apply: (fields) => ({ address: fields.address || deployment.storageProviders.nextcloudTemplate }) },
    { id: 'synology', apply: (fields) => ({ address: fields.address || deployment.storageProviders.synologyTemplate }) },
    { id: 'otherDav', apply: (fields) => ({ address: fields.address.includes('<') ? '' : fields.address }) },
  ],
};

function ConnectPage({
  fields,
  errors,
  busy,
  edit,
  danger,
  onBack,
  onTest,
}: {
  fields: StorageFields;
  errors: Partial<Record<FieldName, string>>;
  busy: boolean;
  edit: (patch: Partial<StorageFields>) => void;
  danger: ReactNode;
  onBack: () => void;
  onTest: () => void;
}) {
  const { t } = useTranslation('ownStorage');
  const input = (name: Exclude<FieldName, 'secret'>, label: string, extra: { onChange?: (value: string) => void; hint?: string } = {}) => (
    <FormField label={label} error={errors[name] ? t(errors[name]) : undefined} hint={extra.hint}>
      {(id, describedBy) => (
        <input
          id={id}
          aria-describedby={describedBy}
          aria-invalid={errors[name] ? true : undefined}
          data-own-storage-field={name}
          value={fields[name]}
          disabled={busy}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => (extra.onChange ?? ((value: string) => edit({ [name]: value })))(event.target.value)}
        />
      )}
    </FormField>
  );
  return (
    <>
      <div className="zq-own-storage-kinds" role="radiogroup" aria-label={t('connect.kind')}>
        {(['s3', 'webdav'] as const).map((kind) => (
          <button key={kind} type="button" role="radio" aria-checked={fields.kind === kind} className={`zq-own-storage-kind${fields.kind === kind ? ' zq-selected' : ''}`} data-own-storage-kind={kind} disabled={busy} onClick={() => edit({ kind })}>
            <strong>{t(`connect.kinds.${kind}`)}</strong>
            <span className="zq-dim">{t(`connect.kinds.${kind}Detail`)}</span>
          </button>
        ))}
      </div>
      <div className="zq-own-storage-presets">
        {PRESETS[fields.kind].map((preset) => (
          <button key={preset.id} type="button" className="zq-button zq-button-quiet" disabled={busy} onClick={() => edit(preset.apply(fields))}>
            {t(`connect.presets.${preset.id}`)}
          </button>
        ))}
      </div>
      <div className="zq-own-storage-fields">
        {fields.kind === 's3' ? (
          <>
            {input('endpoint', t('connect.endpoint'))}
            {input('bucket', t('connect.bucket'))}
            {input('region', t('connect.region'), { onChange: (region) => edit({ region, endpoint: endpointForRegion(fields.endpoint, region) }) })}
            {input('keyId', t('connect.keyId'))}
          </>
        ) : (
          <>
            {input('address', t('connect.address'))}
            {input('user', t('connect.user'))}
          </>
        )}
      </div>
      <p className="zq-dim">{t('connect.savedWhere')}</p>
      {danger}
      <div className="zq-own-storage-actions">
        <button type="button" className="zq-button" disabled={busy} onClick={onBack}>
          {t('actions.back')}
        </button>
        <button type="button" className="zq-button zq-button-primary" disabled={busy} data-own-storage-action="test" onClick={onTest}>
          {t('connect.test')}
        </button>
      </div>
    </>
  );
}

export function StepList({ steps }: { steps: TestStep[] }) {
  const { t } = useTranslation('ownStorage');
  return (
    <ol className="zq-own-storage-steps">
      {steps.map((entry) => (
        <li key={entry.id} data-step={entry.id} data-state={entry.state} className={`zq-step-${entry.state}`}>
          <span className="zq-own-storage-step-mark" aria-hidden="true" />
          <span className="zq-own-storage-step-title">{t(entry.title ?? `test.steps.${entry.id}`)}</span>
          <span className="zq-own-storage-step-state">{t(`test.states.${entry.state}`)}</span>
          {entry.ms !== undefined && <span className="zq-dim">{t('test.seconds', { n: (entry.ms / 1000).toFixed(1) })}</span>}
          {entry.message && (
            <p className="zq-own-storage-step-message" data-step-message="">
              {t(entry.message.key, entry.message.values ?? {})}
              {entry.state === 'fail' && entry.code ? ` (${entry.code})` : ''}
            </p>
          )}
        </li>
      ))}
    </ol>
  );
}

/** From this many files a WebDAV folder nears what one listing reads. */
export const DAV_WARN_FILES = 80_000;
export const DAV_MOST_FILES = 100_000;

function ConnectedCard({
  status,
  record,
  account,
  busy,
  onTypeSecret,
  onForget,
  onRemoveUnreadable,
  onMove,
  countFiles,
  checkPanel,
  danger,
  notice,
}: {
  status: StorageStatus;
  record: LoadedRecord;
  account: string | null;
  busy: boolean;
  onTypeSecret: () => void;
  onForget: () => void;
  onRemoveUnreadable: () => void;
  onMove: ((direction: MoveDirection) => void) | null;
  countFiles: () => Promise<number | null>;
  checkPanel: ReactNode;
  danger: ReactNode;
  notice: ReactNode;
}) {
  const { t, i18n } = useTranslation('ownStorage');
  const [confirming, setConfirming] = useState(false);
  const [fileCount, setFileCount] = useState<number | null>(null);
  const saved = record.kind === 'record' ? record.record : null;
  const kind: StorageKind = saved?.settings.kind ?? status.pinned?.kind ?? 's3';
  // A WebDAV folder is read whole at once: near its reach, the card says so.
  const countsMatter = saved !== null && saved.state === 'active' && kind === 'webdav';
  useEffect(() => {
    if (!countsMatter) return;
    let live = true;
    countFiles().then(
      (count) => live && setFileCount(count),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Counted once per card: the listing is the whole folder.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [countsMatter]);
  if (record.kind === 'unreadable') {
    return (
      <>
        <InfoCard tone="warning">{t('connected.unreadable')}</InfoCard>
        {confirming ? (
          <div data-own-storage-confirm-remove="">
            <InfoCard tone="danger" title={t('connected.removeTitle')}>
              {t('connected.removeBody')}
            </InfoCard>
          </div>
        ) : null}
        {danger}
        <div className="zq-own-storage-actions">
          {confirming && (
            <button type="button" className="zq-button" disabled={busy} onClick={() => setConfirming(false)}>
              {t('actions.cancel')}
            </button>
          )}
          <button
            type="button"
            className={`zq-button zq-button-danger${confirming ? ' zq-armed' : ''}`}
            disabled={busy}
            data-own-storage-action="remove-unreadable"
            onClick={() => (confirming ? (setConfirming(false), onRemoveUnreadable()) : setConfirming(true))}
          >
            {t('connected.remove')}
          </button>
        </div>
      </>
    );
  }
  const pinned = status.pinned;
  const same = saved === null || (account !== null && pinIsRecord(pinned, saved.raw, account));
  const place = pinned ? (kind === 's3' ? `${pinned.bucket ?? ''} · ${pinned.host}` : `${pinned.host}${pinned.folder ?? ''}`) : '';
  const secretWord = ['device', 'memory', 'unchecked', 'refused', 'none'].includes(status.secret) ? status.secret : 'none';
  return (
    <>
      <div className="zq-own-storage-card" data-own-storage-card="" data-secret={status.secret}>
        <strong>{t(`connect.kinds.${kind}`)}</strong>
        {pinned && <span data-own-storage-place="">{place}</span>}
        {pinned && kind === 's3' && pinned.keyId && <span className="zq-dim">{t('connected.keyId', { keyId: pinned.keyId })}</span>}
        {pinned && kind === 'webdav' && pinned.user && <span className="zq-dim">{t('connected.user', { user: pinned.user })}</span>}
        <span className={`zq-badge${secretWord === 'refused' || secretWord === 'none' ? ' zq-tone-danger' : ''}`}>{t(`connected.secret.${secretWord}`)}</span>
      </div>
      {saved !== null && (
        <div className="zq-own-storage-state" data-own-storage-state={saved.state}>
          <span className="zq-badge">{t(`connected.badge.${saved.state}`)}</span>
          <p>{t(saved.state === 'active' && saved.raw.notes === 'storage' ? 'connected.line.activeNotes' : `connected.line.${saved.state}`)}</p>
        </div>
      )}
      {countsMatter && fileCount !== null && fileCount >= DAV_WARN_FILES && (
        <div data-own-storage-dav-warning="">
          <InfoCard tone="warning" title={t('connected.davWarnTitle', { count: fileCount, shown: new Intl.NumberFormat(i18n.language).format(fileCount) })}>
            {t('connected.davWarnBody', { limit: new Intl.NumberFormat(i18n.language).format(DAV_MOST_FILES) })}
          </InfoCard>
        </div>
      )}
      {saved !== null && saved.state === 'active' && saved.raw.notes !== 'storage' && onMove && (
        <InfoCard tone="info" title={t('connected.notesTitle')}>
          {t('connected.notesBody')}
        </InfoCard>
      )}
      {saved !== null && saved.state === 'active' && checkPanel}
      {notice}
      {danger}
      <div className="zq-own-storage-actions">
        {(pinned !== null || saved !== null) && (
          <button type="button" className="zq-button zq-button-primary" disabled={busy} data-own-storage-action="secret" onClick={onTypeSecret}>
            {t(same && pinned !== null ? (kind === 's3' ? 'connected.secretAgain' : 'connected.passwordAgain') : kind === 's3' ? 'connected.secretFirst' : 'connected.passwordFirst')}
          </button>
        )}
        {saved !== null && onMove && saved.state === 'moving' && (
          <button type="button" className="zq-button zq-button-primary" disabled={busy} data-own-storage-action="move-in" onClick={() => onMove('in')}>
            {t('connected.startMove')}
          </button>
        )}
        {saved !== null && onMove && saved.state === 'active' && saved.raw.notes !== 'storage' && (
          <button type="button" className="zq-button" disabled={busy} data-own-storage-action="move-notes" onClick={() => onMove('notes')}>
            {t('connected.moveNotes')}
          </button>
        )}
        {saved !== null && onMove && (saved.state === 'active' || saved.state === 'leaving') && (
          <button type="button" className="zq-button" disabled={busy} data-own-storage-action="move-back" onClick={() => onMove('back')}>
            {t(saved.state === 'leaving' ? 'connected.moveBack' : 'connected.moveBackLong')}
          </button>
        )}
        {pinned !== null && (
          <button type="button" className="zq-button zq-button-danger" disabled={busy} data-own-storage-action="forget" onClick={onForget}>
            {t('connected.forget')}
          </button>
        )}
      </div>
    </>
  );
}
