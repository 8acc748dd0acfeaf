// The restore screen of the onboarding: the phrase, the storage it was kept in, the run with its
// progress and the native "go on" question, and what came back.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createLocalVault } from '../account/signInLayer';
import { ensureOwnStorageLoaded } from '../i18n';
import { endpointForRegion, fieldErrors, type FieldName, type TextLine } from '../ownStorage/ownStorageForm';
import { EMPTY_FIELDS, settingsOfFields, type AddressStyle, type StorageFields } from '../ownStorage/ownStorageKind';
import { ownStorageNative, ownStorageThroughNative } from '../ownStorage/ownStoragePlatform';
import { removeKey } from '../core/storage';
import { db } from '../db/database';
import { runUploadSweeps } from '../blobs/uploadSweeps';
import { FormField } from '../ui/Presentational';
import { PhraseInput } from '../ui/PhraseInput';
import { appRestoreDevice } from './restoreDevice';
import { openNativeStore, restorePhrase, restoreWith, typedAccount } from './restoreFlow';
import { forgetRememberedFolder } from '../markdownFolders/appFolders';
import { RESTORE_KV, RESTORE_MARKER_KEY, type RestoreProgress, type RestoreSummary } from './restoreRun';

export { restoreEntryHere } from './restoreEntry';

type Step = 'phrase' | 'storage' | 'working' | 'done';
type Progress = RestoreProgress | { phase: 'finding' };

const INPUTS: Record<'s3' | 'webdav', Exclude<FieldName, 'secret'>[]> = { s3: ['endpoint', 'bucket', 'region', 'keyId'], webdav: ['address', 'user'] };

export function RestoreFromStorage({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation('ownStorage');
  const native = ownStorageThroughNative();
  const [ready, setReady] = useState(false);
  const [step, setStep] = useState<Step>('phrase');
  const [typedPhrase, setTypedPhrase] = useState('');
  const [phrase, setPhrase] = useState<string | null>(null);
  const [phraseError, setPhraseError] = useState(false);
  const [fields, setFields] = useState<StorageFields>(EMPTY_FIELDS);
  const [style, setStyle] = useState<AddressStyle>('path');
  const [account, setAccount] = useState('');
  const [errors, setErrors] = useState<Partial<Record<FieldName | 'account', string>>>({});
  const [line, setLine] = useState<TextLine | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [asking, setAsking] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [summary, setSummary] = useState<{ summary: RestoreSummary; account: string } | null>(null);
  const [vaultFailed, setVaultFailed] = useState(false);
  const stop = useRef(false);
  const live = useRef(true);

  useEffect(() => {
    void ensureOwnStorageLoaded()
      .catch(() => undefined)
      .then(() => live.current && setReady(true));
    return () => {
      live.current = false;
      // leaving the screen stops a running restore, which then takes back its writes and ends its session
      stop.current = true;
    };
  }, []);

  if (!ready) return <div className="zq-spinner" role="status" aria-busy="true" data-restore-loading="" />;

  const edit = (patch: Partial<StorageFields>) => setFields((current) => ({ ...current, ...patch }));

  const next = () => {
    const canonical = restorePhrase(typedPhrase);
    setPhraseError(canonical === null);
    if (canonical === null) return;
    setPhrase(canonical);
    setStep('storage');
  };

  const start = async () => {
    if (phrase === null) return;
    const found: Partial<Record<FieldName | 'account', string>> = fieldErrors(fields, !native);
    const typed = typedAccount(account);
    if (typed === false) found.account = 'ownStorage:restore.badAccount';
    setErrors(found);
    setLine(null);
    if (Object.keys(found).length > 0 || typed === false) return;
    if (!native) {
      // the page itself reaches only S3, and this build carries no signer of its own
      setLine({ key: fields.kind === 'webdav' ? 'ownStorage:restore.otherKind' : 'ownStorage:restore.apps' });
      return;
    }
    stop.current = false;
    setStopping(false);
    setProgress(null);
    setStep('working');
    const settings = settingsOfFields(fields, style);
    const stopAsking = ownStorageNative.watchRestoreAsk((value) => live.current && setAsking(value)).catch(() => () => {});
    try {
      const opened = await openNativeStore(ownStorageNative, settings);
      // a secret typed into the page form goes as soon as the store is open, whatever came of it
      edit({ secret: '' });
      if ('field' in opened) {
        setErrors({ [opened.field]: opened.key });
        setStep('storage');
        return;
      }
      if ('line' in opened) {
        setLine(opened.line);
        setStep('storage');
        return;
      }
      // The restored account is not the one that picked the remembered Markdown folder.
      await forgetRememberedFolder();
      const outcome = await restoreWith({
        phrase,
        typed,
        opened,
        kind: settings.kind,
        native,
        device: appRestoreDevice,
        stopped: () => stop.current,
        progress: (value) => live.current && setProgress(value),
      });
      if (!live.current) return;
      if (outcome.at !== 'done') {
        setLine(outcome.line);
        setStep('storage');
        return;
      }
      setSummary({ summary: outcome.summary, account: outcome.account });
      setStep('done');
    } finally {
      (await stopAsking)();
      if (live.current) setAsking(false);
    }
  };

  const enter = async () => {
    if (phrase === null || summary === null) return;
    setVaultFailed(false);
    const created = await createLocalVault(phrase, { restored: { accountId: summary.account } });
    if (!created.ok) {
      if (live.current) setVaultFailed(true);
      return;
    }
    removeKey(RESTORE_MARKER_KEY);
    await db.kv.delete(RESTORE_KV).catch(() => undefined);
    // restored pictures and files that the stores count as waiting go up once sync is allowed again
    void runUploadSweeps();
  };

  const say = (text: TextLine | null) => (text === null ? null : t(text.key, text.values));
  const input = (name: Exclude<FieldName, 'secret'>) => (
    <FormField key={name} label={t(`connect.${name}`)} error={errors[name] ? t(errors[name]) : undefined}>
      {(id, describedBy) => (
        <input
          id={id}
          aria-describedby={describedBy}
          aria-invalid={errors[name] ? true : undefined}
          data-restore-field={name}
          value={fields[name]}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => {
            const value = event.target.value;
            if (name === 'region') edit({ region: value, endpoint: endpointForRegion(fields.endpoint, value) });
            else edit({ [name]: value });
          }}
        />
      )}
    </FormField>
  );

  return (
    <section data-step-body="restore" data-restore-step={step}>
      <h1>{t('restore.title')}</h1>
      <p>{t('restore.intro')}</p>

      {step === 'phrase' && (
        <>
          <p>{t('restore.phraseStep')}</p>
          <PhraseInput value={typedPhrase} onChange={setTypedPhrase} autoFocus />
          {phraseError && (
            <p className="zq-tone-danger" role="alert" data-restore-error="">
              {t('restore.invalidPhrase')}
            </p>
          )}
          <div className="zq-actions">
            <button type="button" className="zq-button" onClick={onBack} data-restore-action="back">
              {t('actions.back')}
            </button>
            <button type="button" className="zq-button zq-button-primary" disabled={typedPhrase.trim() === ''} onClick={next} data-restore-action="next">
              {t('actions.next')}
            </button>
          </div>
        </>
      )}

      {step === 'storage' && (
        <>
          {native && (
            <div className="zq-own-storage-kinds" role="radiogroup" aria-label={t('connect.kind')}>
              {(['s3', 'webdav'] as const).map((kind) => (
                <button key={kind} type="button" role="radio" aria-checked={fields.kind === kind} className={`zq-own-storage-kind${fields.kind === kind ? ' zq-selected' : ''}`} data-restore-kind={kind} onClick={() => edit({ kind })}>
                  <strong>{t(`connect.kinds.${kind}`)}</strong>
                  <span className="zq-dim">
                    {t('restore.readsFrom')} {t(`connect.kinds.${kind}Detail`)}
                  </span>
                </button>
              ))}
            </div>
          )}
          <div className="zq-own-storage-fields">
            {INPUTS[fields.kind].map(input)}
            {fields.kind === 's3' && (
              <div role="radiogroup" aria-label={t('restore.style')}>
                {(['path', 'host'] as const).map((value) => (
                  <button key={value} type="button" role="radio" aria-checked={style === value} className={`zq-own-storage-kind${style === value ? ' zq-selected' : ''}`} data-restore-style={value} onClick={() => setStyle(value)}>
                    {t(`restore.styles.${value}`)}
                  </button>
                ))}
              </div>
            )}
            {fields.kind === 's3' && !native && (
              <FormField label={t('restore.secret')} error={errors.secret ? t(errors.secret) : undefined}>
                {(id, describedBy) => (
                  <input id={id} aria-describedby={describedBy} type="password" autoComplete="off" data-restore-field="secret" value={fields.secret} onChange={(event) => edit({ secret: event.target.value })} />
                )}
              </FormField>
            )}
            <FormField label={t('restore.account')} hint={t('restore.accountHint')} error={errors.account ? t(errors.account) : undefined}>
              {(id, describedBy) => (
                <input id={id} aria-describedby={describedBy} spellCheck={false} autoComplete="off" data-restore-field="account" value={account} onChange={(event) => setAccount(event.target.value)} />
              )}
            </FormField>
          </div>
          {native && <p className="zq-dim">{t('restore.nativeNotice')}</p>}
          {line && (
            <p className="zq-tone-danger" role="alert" data-restore-error="">
              {say(line)}
            </p>
          )}
          <div className="zq-actions">
            <button type="button" className="zq-button" onClick={() => setStep('phrase')} data-restore-action="back">
              {t('actions.back')}
            </button>
            <button type="button" className="zq-button zq-button-primary" onClick={() => void start()} data-restore-action="restore">
              {t('restore.restore')}
            </button>
          </div>
        </>
      )}

      {step === 'working' && (
        <div role="status" aria-live="polite" data-restore-working="">
          <p data-restore-progress="">
            {stopping
              ? t('restore.stopping')
              : asking
                ? t('restore.asking')
                : progress === null || progress.phase === 'finding'
                  ? t('restore.progress.finding')
                  : t(`restore.progress.${progress.phase}`, { done: progress.done, total: progress.total })}
          </p>
          <p className="zq-dim">{t('restore.keepOpen')}</p>
          <button
            type="button"
            className="zq-button"
            disabled={stopping}
            onClick={() => {
              stop.current = true;
              setStopping(true);
            }}
            data-restore-action="stop"
          >
            {t('restore.stop')}
          </button>
        </div>
      )}

      {step === 'done' && summary && <DoneStep summary={summary.summary} failed={vaultFailed} onContinue={() => void enter()} />}
    </section>
  );
}

function DoneStep({ summary, failed, onContinue }: { summary: RestoreSummary; failed: boolean; onContinue: () => void }) {
  const { t } = useTranslation('ownStorage');
  return (
    <div data-restore-done="">
      <h2>{t('restore.done.title')}</h2>
      <p data-restore-count="notes">{t('restore.done.notes', { count: summary.notes })}</p>
      {summary.files > 0 && <p data-restore-count="files">{t('restore.done.files', { count: summary.files })}</p>}
      <p data-restore-settings={summary.settings ? 'yes' : 'no'}>{summary.settings ? t('restore.done.settings') : t('restore.done.noSettings')}</p>
      {summary.missing > 0 && <p data-restore-count="missing">{t('restore.done.missing', { count: summary.missing })}</p>}
      {summary.unopened > 0 && <p data-restore-count="unopened">{t('restore.done.unopened', { count: summary.unopened })}</p>}
      {summary.filesMissing > 0 && <p data-restore-count="filesMissing">{t('restore.done.filesMissing', { count: summary.filesMissing })}</p>}
      <p>{t('restore.done.localOnly')}</p>
      <p className="zq-dim">{t('restore.done.history')}</p>
      {summary.phraseChanged && <p>{t('restore.done.phraseChanged')}</p>}
      {failed && (
        <p className="zq-tone-danger" role="alert" data-restore-error="">
          {t('restore.done.notOpened')}
        </p>
      )}
      <button type="button" className="zq-button zq-button-primary" onClick={onContinue} data-restore-action="continue">
        {t('restore.done.continue')}
      </button>
    </div>
  );
}
