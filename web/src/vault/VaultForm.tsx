// The form of a vault item or contact in the note pane. Edits are written shortly after typing
// stops; when the stored body changed underneath the form (a sync), the form's changes are merged
// over it so neither side is lost.
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ensureVaultLoaded } from '../i18n';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import { keepReplacedCopies } from '../merge/replacedCopies';
import { getNote, updateNoteWith } from '../notes/notesRepo';
import { typeOf } from '../notes/noteRecord';
import type { NotePaneProps } from '../notesView/notePane';
import { GeneratorDialog, type GeneratorTab } from '../passwordGenerator/GeneratorDialog';
import { PersonaTools, usePersonaDice } from './persona/PersonaTools';
import { saveFile } from '../backup/saveFileNative';
import { encodeQr, qrSvgPath } from '../qrCode/qrCode';
import { qrPng } from '../qrCode/qrPng';
import { useCaptureShield } from '../ui/captureShield';
import { useCopy } from '../ui/copySecret';
import { EXTRAS_VALUE, FILES_VALUE, FORM_ADAPTERS, SECTIONS_VALUE, isFormType, readFormValues, writeFormValues, type FieldSpec, type FormType, type FormValues } from './formAdapters';
import { ContactDetails, ContactSections, CustomFields, ExpiryPicker, IdentitySummary, VaultFiles } from './VaultExtras';
import { VaultHistory } from './VaultVersionPreview';
import { generateTotpCode, parseTotpInput, totpSecondsRemaining } from './totp';
import { mergeVaultBody } from './vaultMerge';
import { wifiJoinText, wifiQrFileName } from './wifi';
import { downloadSshKey, generateEd25519Pair, sshFingerprint } from './sshKeys';
import { isVaultType, normalizeWifiSecurity, parseLoginBody, serializeLoginBody } from './bodies';
import './vault.css';

const SAVE_DELAY_MS = 400;

export const useVaultTexts = (): boolean => useTextsLoaded(ensureVaultLoaded);

export type VaultFormProps = NotePaneProps & {
  /** Starts a sync pass soon; a restored version goes up without waiting for the next one. */
  scheduleSync?: () => void;
};

export function VaultForm(props: VaultFormProps) {
  const ready = useVaultTexts();
  const type = typeOf(props.item);
  if (!ready || !isFormType(type)) return null;
  // A new form for each item: its base body and pending values belong to that item.
  return <FormBody key={props.item.id} {...props} type={type} />;
}

function FormBody({ item, onChanged, scheduleSync, type }: VaultFormProps & { type: FormType }) {
  const { t } = useTranslation('vault');
  const adapter = FORM_ADAPTERS[type];
  const readOnly = item.locked === 1 || item.trashed === 1;
  const [title, setTitle] = useState(item.title);
  const [values, setValues] = useState<FormValues>(() => readFormValues(type, item.body));
  // The body the form's values started from: the merge base when the stored body moves on.
  const base = useRef(item.body);
  const pending = useRef<{ title: string; values: FormValues } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [generator, setGenerator] = useState<GeneratorTab | null>(null);
  const [history, setHistory] = useState(false);
  // Bumped when a restored version replaces the stored body: the parts holding their own copy of the item start again.
  const [round, setRound] = useState(0);
  const [storedItem, setStoredItem] = useState(item);

  const flush = useCallback(async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const next = pending.current;
    pending.current = null;
    if (!next) return;
    let written = '';
    const patch = await updateNoteWith(item.id, (stored) => {
      const mine = writeFormValues(type, next.values, base.current);
      const body = stored.body === base.current ? mine : mergeVaultBody(base.current, mine, stored.body);
      written = body;
      if (body === stored.body && next.title === stored.title) return null;
      return { title: next.title, body };
    });
    if (patch) {
      base.current = written;
      onChanged();
    }
  }, [type, item.id, onChanged]);

  // Whatever is still waiting is written when the form goes away.
  useEffect(() => () => void flush(), [flush]);

  const schedule = (nextTitle: string, nextValues: FormValues) => {
    if (readOnly) return;
    pending.current = { title: nextTitle, values: nextValues };
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void flush(), SAVE_DELAY_MS);
  };
  const setValue = (key: string, value: string | boolean) => applyValues({ [key]: value });
  // Several values at once (a rolled persona), each change seeing the ones before it.
  const applyValues = (change: FormValues) => {
    setValues((current) => {
      const next = { ...current, ...change };
      schedule(title, next);
      return next;
    });
  };
  const personaDice = usePersonaDice(values, readOnly, applyValues);
  const reload = async () => {
    const stored = await getNote(item.id);
    if (!stored) return;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    pending.current = null;
    base.current = stored.body;
    setTitle(stored.title);
    setValues(readFormValues(type, stored.body));
    setStoredItem(stored);
    setRound((value) => value + 1);
    onChanged();
  };

  return (
    <article className="zq-note-edit zq-vault-form" data-note-id={item.id} data-form-type={type}>
      <input
        className="zq-note-title"
        aria-label={t('form.title')}
        placeholder={t(`form.titlePlaceholder.${type}`)}
        value={title}
        readOnly={readOnly}
        onChange={(event) => {
          setTitle(event.target.value);
          schedule(event.target.value, values);
        }}
        onBlur={() => void flush()}
      />
      <Fragment key={round}>
      {type === 'persona' && <PersonaTools values={values} readOnly={readOnly} onRolled={applyValues} />}
      <div className="zq-vault-fields">
        {adapter.fields.map((spec) =>
          spec.kind === 'totp' ? (
            <TotpField key={spec.key} itemId={item.id} stored={String(values.totp ?? '')} readOnly={readOnly} onSave={(value) => setValue('totp', value)} flush={flush} />
          ) : (
            <Field key={spec.key} spec={spec} type={type} value={values[spec.key] ?? ''} readOnly={readOnly} onChange={(value) => setValue(spec.key, value)} onBlur={() => void flush()}
              onGenerate={type === 'login' && (spec.key === 'password' || spec.key === 'username') ? () => setGenerator(spec.key === 'password' ? 'password' : 'username') : undefined}
              onRoll={type === 'persona' ? personaDice.dieFor(spec.key) : undefined}
            />
          ),
        )}
      </div>
      {type === 'identity' && <IdentitySummary values={values} />}
      {type === 'contact' && <ContactDetails phone={String(values.phone ?? '')} body={item.body} />}
      {type === 'persona' && <IdentitySummary values={values} type="persona" />}
      {type === 'contact' && <ContactSections values={values} readOnly={readOnly} onChange={(sections) => setValue(SECTIONS_VALUE, sections)} />}
      {isVaultType(type) && <CustomFields values={values} readOnly={readOnly} onChange={(extras) => setValue(EXTRAS_VALUE, extras)} />}
      {isVaultType(type) && <VaultFiles values={values} readOnly={readOnly} onChange={(files) => setValue(FILES_VALUE, files)} />}
      {isVaultType(type) && <ExpiryPicker item={storedItem} type={type} values={values} readOnly={readOnly} onChanged={onChanged} />}
      </Fragment>
      {isVaultType(type) && (
        <button type="button" className="zq-vault-history-open" aria-expanded={history} onClick={() => void flush().then(() => setHistory(!history))}>{t('history.open')}</button>
      )}
      {history && isVaultType(type) && (
        <VaultHistory itemId={item.id} type={type} readOnly={readOnly} flush={flush} onRestored={reload} onClose={() => setHistory(false)} {...(scheduleSync ? { scheduleSync } : {})} />
      )}
      {type === 'wifi' && <WifiQr values={values} />}
      {type === 'ssh-key' && (
        <SshTools values={values} readOnly={readOnly} onPair={(pair) => {
          const next = { ...values, privateKey: pair.privateKey, publicKey: pair.publicKey };
          setValues(next);
          schedule(title, next);
        }} />
      )}
      {generator && (
        <GeneratorDialog
          tab={generator}
          siteHint={String(values.url ?? '')}
          onClose={() => setGenerator(null)}
          onUse={(value, tab) => {
            setValue(tab === 'username' || tab === 'alias' ? 'username' : 'password', value);
            setGenerator(null);
          }}
        />
      )}
    </article>
  );
}

interface FieldProps {
  spec: FieldSpec;
  type: FormType;
  value: string | boolean;
  readOnly: boolean;
  onChange(value: string | boolean): void;
  onBlur(): void;
  onGenerate?: () => void;
  onRoll?: (() => void) | undefined;
}

function Field({ spec, type, value, readOnly, onChange, onBlur, onGenerate, onRoll }: FieldProps) {
  const { t } = useTranslation('vault');
  const [revealed, setRevealed] = useState(false);
  const { copied, copy } = useCopy();
  const secret = spec.kind === 'secret' || spec.kind === 'secretMultiline';
  useCaptureShield(secret && revealed && value !== '');
  const label = t(`field.${type === 'contact' ? 'contact.' : ''}${spec.key}`);
  const text = typeof value === 'string' ? value : '';
  if (spec.kind === 'checkbox') {
    return (
      <label className="zq-vault-field zq-vault-check">
        <input type="checkbox" checked={value === true} disabled={readOnly} onChange={(event) => onChange(event.target.checked)} onBlur={onBlur} />
        <span>{label}</span>
      </label>
    );
  }
  let input;
  if (typeof spec.kind === 'object') {
    input = (
      <select aria-label={label} value={text} disabled={readOnly} onChange={(event) => onChange(event.target.value)} onBlur={onBlur}>
        {spec.kind.choices.map((choice) => <option key={choice} value={choice}>{choice === '' ? '—' : choice === 'none' ? t('field.securityNone') : choice}</option>)}
      </select>
    );
  } else if (spec.kind === 'multiline' || (spec.kind === 'secretMultiline' && revealed)) {
    input = <textarea aria-label={label} value={text} readOnly={readOnly} rows={spec.key === 'notes' ? 4 : 6} spellCheck={spec.key === 'notes'} onChange={(event) => onChange(event.target.value)} onBlur={onBlur} />;
  } else if (spec.kind === 'secretMultiline') {
    input = <textarea aria-label={label} value={text === '' ? '' : '••••••••'} readOnly rows={1} onFocus={() => !readOnly && setRevealed(true)} />;
  } else {
    input = (
      <input aria-label={label} type={secret && !revealed ? 'password' : 'text'} value={text} readOnly={readOnly} autoComplete="off" spellCheck={false}
        onChange={(event) => onChange(event.target.value)} onBlur={onBlur} />
    );
  }
  return (
    <label className="zq-vault-field" data-field={spec.key}>
      <span>{label}</span>
      <span className="zq-vault-input">
        {input}
        {secret && <button type="button" onClick={() => setRevealed(!revealed)}>{revealed ? t('form.hide') : t('form.show')}</button>}
        {text !== '' && (
          <button type="button" onClick={() => void copy(text, spec.key, { secret })}>{copied === spec.key ? t('form.copied') : t('form.copy')}</button>
        )}
        {onGenerate && !readOnly && <button type="button" onClick={onGenerate}>{t('form.generate')}</button>}
        {onRoll && !readOnly && <button type="button" data-roll={spec.key} aria-label={t('persona.rollField', { field: label })} title={t('persona.rollField', { field: label })} onClick={onRoll}>⚄</button>}
      </span>
    </label>
  );
}

function useNow(periodMs: number, active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    const handle = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(handle);
  }, [periodMs, active]);
  return now;
}

function TotpField({ itemId, stored, readOnly, onSave, flush }: { itemId: string; stored: string; readOnly: boolean; onSave(value: string): void; flush(): Promise<void> }) {
  const { t } = useTranslation('vault');
  const [draft, setDraft] = useState(stored);
  const [error, setError] = useState(false);
  const [confirming, setConfirming] = useState<string | null>(null);
  const params = useMemo(() => (stored === '' ? null : parseTotpInput(stored)), [stored]);
  const now = useNow(1000, params !== null);
  const { copied, copy } = useCopy();

  const replace = async (value: string) => {
    // The previous key stays among the item's replaced copies before it is overwritten.
    await flush();
    const current = await getNote(itemId);
    if (current) await keepReplacedCopies([{ old: current, next: { title: current.title, body: serializeLoginBody({ ...parseLoginBody(current.body), totp: value }, current.body) } }]);
    onSave(value);
    setConfirming(null);
  };
  const commit = () => {
    const value = draft.trim();
    if (value === stored.trim()) return setError(false);
    if (value !== '' && !parseTotpInput(value)) return setError(true);
    setError(false);
    if (stored.trim() !== '' && value !== '') return setConfirming(value);
    onSave(value);
  };

  const code = params ? generateTotpCode(params, now) : null;
  return (
    <div className="zq-vault-field" data-field="totp">
      <label>
        <span>{t('field.totp')}</span>
        <input aria-label={t('field.totp')} placeholder={t('totp.placeholder')} value={draft} readOnly={readOnly} autoComplete="off" spellCheck={false}
          onChange={(event) => setDraft(event.target.value)} onBlur={commit} onKeyDown={(event) => event.key === 'Enter' && commit()} aria-invalid={error} />
      </label>
      {error && <p role="alert" className="zq-vault-error">{t('totp.invalid')}</p>}
      {confirming !== null && (
        <div role="alertdialog" aria-label={t('totp.replaceTitle')} className="zq-vault-confirm">
          <p>{t('totp.replaceTitle')}</p>
          <button type="button" className="zq-primary" onClick={() => void replace(confirming)}>{t('totp.replace')}</button>
          <button type="button" onClick={() => { setConfirming(null); setDraft(stored); }}>{t('totp.cancel')}</button>
        </div>
      )}
      {code !== null && params && (
        <p className="zq-totp-code" data-testid="totp-code">
          <button type="button" aria-label={t('form.copy')} onClick={() => void copy(code, 'totp', { secret: true })}>
            <span className="zq-totp-digits">{code}</span>
          </button>
          <span className="zq-totp-left" data-danger={totpSecondsRemaining(params.period, now) <= 5}>{t('totp.expiresIn', { seconds: totpSecondsRemaining(params.period, now) })}</span>
          {copied === 'totp' && <span>{t('form.copied')}</span>}
        </p>
      )}
    </div>
  );
}

function SshTools({ values, readOnly, onPair }: { values: FormValues; readOnly: boolean; onPair(pair: { privateKey: string; publicKey: string }): void }) {
  const { t } = useTranslation('vault');
  const [message, setMessage] = useState('');
  const privateKey = String(values.privateKey ?? '');
  const publicKey = String(values.publicKey ?? '');
  const fingerprint = publicKey.trim() === '' ? null : sshFingerprint(publicKey);
  const save = (kind: 'private' | 'public') =>
    void downloadSshKey(kind, { privateKey, publicKey }, (blob, name, options) => saveFile(blob, name, options)).then((result) => setMessage(result.ok ? t('ssh.saved') : ''));
  return (
    <section className="zq-ssh-tools">
      {fingerprint && <p className="zq-ssh-fingerprint" data-testid="ssh-fingerprint">{fingerprint}</p>}
      {!readOnly && privateKey.trim() === '' && (
        <button type="button" onClick={() => void generateEd25519Pair(String(values.label ?? '')).then((pair) => (pair ? onPair(pair) : setMessage(t('ssh.unsupported'))))}>
          {t('ssh.generate')}
        </button>
      )}
      {privateKey.trim() !== '' && <button type="button" onClick={() => save('private')}>{t('ssh.savePrivate')}</button>}
      {publicKey.trim() !== '' && <button type="button" onClick={() => save('public')}>{t('ssh.savePublic')}</button>}
      {message && <p role="status">{message}</p>}
    </section>
  );
}

function qrOf(text: string) {
  try {
    return encodeQr(text);
  } catch {
    // A join text too long for the encoder shows no code.
    return null;
  }
}

function WifiQr({ values }: { values: FormValues }) {
  const { t } = useTranslation('vault');
  const network = { ssid: String(values.ssid ?? ''), password: String(values.password ?? ''), security: normalizeWifiSecurity(values.security), hidden: values.hidden === true };
  const text = wifiJoinText(network);
  const withPassword = network.security !== 'none' && network.password !== '';
  const [shown, setShown] = useState(false);
  const visible = text !== '' && (shown || !withPassword);
  // A code that carries the password is a secret on screen.
  useCaptureShield(visible && withPassword);
  if (text === '') return null;
  const matrix = visible ? qrOf(text) : null;
  return (
    <section className="zq-wifi-qr" aria-label={t('wifi.qr')}>
      {matrix ? (
        <svg role="img" aria-label={t('wifi.qr')} width={112} height={112} viewBox={`0 0 ${matrix.size + 4} ${matrix.size + 4}`} shapeRendering="crispEdges">
          <rect width="100%" height="100%" fill="#fff" />
          <path d={qrSvgPath(matrix, 2)} fill="#000" />
        </svg>
      ) : null}
      {withPassword && <button type="button" onClick={() => setShown(!shown)}>{shown ? t('wifi.hideQr') : t('wifi.showQr')}</button>}
      {matrix && (
        <button type="button" onClick={() => void saveFile(new Blob([qrPng(matrix, 112, 2) as BlobPart], { type: 'image/png' }), wifiQrFileName(network.ssid), { mime: 'image/png' })}>
          {t('wifi.save')}
        </button>
      )}
    </section>
  );
}
