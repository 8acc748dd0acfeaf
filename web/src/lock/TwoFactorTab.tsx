import { useCallback, useEffect, useMemo, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { AuthenticatedState } from '../account/signIn';
import { layerSnapshot, serviceClient } from '../account/signInLayer';
import { LOGINS_CHANGE_NOT_CONFIRMED, enrollMfa, unenrollMfa } from '../devices/accountLogins';
import type { AccountContext } from '../devices/devices';
import { MFA_CHANGED_EVENT, MFA_TEXTS, readMfaStatus, type MfaStatus } from '../devices/mfaStep';
import { listSignInPasskeys, removeSignInPasskey, type PasskeySlot } from '../devices/passkeySignIn';
import { TWO_FACTOR_TEXTS, beginTotpSetup, confirmTotpSetup, removeAuthenticator, type SetupOutcome, type TotpSetup } from '../devices/twoFactorSetup';
import { saveTextFile } from '../onboarding/phraseFile';
import { encodeQr, qrSvgPath } from '../qrCode/qrCode';
import { useCopy } from '../ui/copySecret';

// The two-factor section of the security window: the session's 2FA status, turning an
// authenticator app on (scan, save the backup key, confirm) and off, and the account's sign-in
// passkeys, which the desktop lists and removes but never adds.

export type Authenticator = { id: string; name: string };

/** What the tab needs from the account's service; the settings window builds it from the signed-in session. */
export interface TwoFactorService {
  status(): Promise<MfaStatus>;
  authenticators(): Promise<Authenticator[]>;
  begin(): Promise<TotpSetup>;
  confirm(setup: TotpSetup, input: { backupKey: string; code: string }): Promise<SetupOutcome>;
  remove(factorId: string): Promise<SetupOutcome>;
  passkeys(): Promise<{ ok: boolean; slots: PasskeySlot[] }>;
  removePasskey(credentialId: string): Promise<{ ok: true } | { ok: false; reason: 'not_found' | 'cancelled' | 'failed' }>;
}

/** The service of the account signed in now, or null for a local vault or without a service session. */
export async function accountTwoFactorService(): Promise<TwoFactorService | null> {
  const account = layerSnapshot().account;
  const client = serviceClient();
  if (account === null || account.localOnly || client === null) return null;
  return twoFactorServiceFor(client, account);
}

export async function twoFactorServiceFor(
  client: SupabaseClient,
  account: Pick<AuthenticatedState, 'pubkey' | 'signingPrivateKey' | 'encryptionKey'>,
): Promise<TwoFactorService | null> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  if (!session) return null;
  const context: AccountContext & { pubkey: string } = {
    supabase: client,
    accessToken: session.access_token,
    authUid: session.user.id,
    signingPrivateKey: account.signingPrivateKey,
    pubkey: account.pubkey,
  };
  const actor = { ...context, account: account.pubkey, syncKey: account.encryptionKey };
  return {
    status: () => readMfaStatus(client),
    authenticators: async () => {
      const factors = await client.auth.mfa.listFactors();
      return (factors.data?.totp ?? []).filter((factor) => factor.status === 'verified').map((factor) => ({ id: factor.id, name: factor.friendly_name ?? '' }));
    },
    begin: () => beginTotpSetup(client, account.pubkey),
    confirm: (setup, input) => confirmTotpSetup(client, setup, { ...input, authorize: () => enrollMfa(context) }),
    remove: (factorId) => removeAuthenticator(client, factorId, () => unenrollMfa(context, factorId)),
    passkeys: () => listSignInPasskeys(actor),
    removePasskey: (credentialId) => removeSignInPasskey(actor, credentialId),
  };
}

const MESSAGE_KEYS: ReadonlyArray<[string, string]> = [
  [TWO_FACTOR_TEXTS.notOffered, 'twoFactor.notOffered'],
  [TWO_FACTOR_TEXTS.setupFailed, 'twoFactor.setupFailed'],
  [TWO_FACTOR_TEXTS.backupMismatch, 'twoFactor.backupMismatch'],
  [TWO_FACTOR_TEXTS.on, 'twoFactor.turnedOn'],
  [TWO_FACTOR_TEXTS.removedOthersRemain, 'twoFactor.removedOthersRemain'],
  [TWO_FACTOR_TEXTS.removed, 'twoFactor.removed'],
  [MFA_TEXTS.codeShape, 'twoFactor.codeShape'],
  [MFA_TEXTS.wrongCode, 'twoFactor.wrongCode'],
  [MFA_TEXTS.offline, 'twoFactor.offline'],
  [LOGINS_CHANGE_NOT_CONFIRMED, 'twoFactor.notConfirmed'],
];

/** The translation key of a message the two-factor modules answer with; unknown ones read as a failed setup. */
export function twoFactorMessageKey(message: string): string {
  return MESSAGE_KEYS.find(([text]) => text === message)?.[1] ?? 'twoFactor.setupFailed';
}

export const BACKUP_KEY_FILE_NAME = 'tessellarium-2fa-backup-key.txt';

/** The backup key as a file: what it is, for which account, and the key itself. */
export function backupKeyFileText(secret: string, accountLabel: string): string {
  return ['Tessellarium two-factor backup key', '', `Account: ${accountLabel}`, '', secret, ''].join('\n');
}

type Step = { kind: 'idle' } | { kind: 'scan' | 'save' | 'confirm'; setup: TotpSetup };

function QrImage({ text, label }: { text: string; label: string }) {
  const { path, size } = useMemo(() => {
    const matrix = encodeQr(text);
    return { path: qrSvgPath(matrix, 4), size: matrix.size + 8 };
  }, [text]);
  return (
    <svg role="img" aria-label={label} viewBox={`0 0 ${size} ${size}`} width={size * 4} height={size * 4} shapeRendering="crispEdges" data-totp-qr="">
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}

export function TwoFactorTab({ service }: { service: TwoFactorService | null }) {
  const { t, i18n } = useTranslation('lock');
  const [status, setStatus] = useState<MfaStatus | null>(null);
  const [authenticators, setAuthenticators] = useState<Authenticator[]>([]);
  const [passkeys, setPasskeys] = useState<PasskeySlot[] | null>(null);
  const [step, setStep] = useState<Step>({ kind: 'idle' });
  const [savedConfirmed, setSavedConfirmed] = useState(false);
  const [backupKey, setBackupKey] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { copied, copy } = useCopy();
  const [keyFile, setKeyFile] = useState<'saved' | 'failed' | null>(null);
  const saveBackupKey = async (setup: TotpSetup) => {
    const outcome = await saveTextFile(BACKUP_KEY_FILE_NAME, backupKeyFileText(setup.secret, setup.accountLabel));
    if (outcome !== 'cancelled') setKeyFile(outcome);
  };

  const refresh = useCallback(async () => {
    if (service === null) return;
    try {
      const [nextStatus, factors] = await Promise.all([service.status(), service.authenticators()]);
      setStatus(nextStatus);
      setAuthenticators(factors);
    } catch {
      setError(t('twoFactor.offline'));
    }
    const listed = await service.passkeys().catch(() => ({ ok: false, slots: [] }));
    setPasskeys(listed.ok ? listed.slots : null);
  }, [service, t]);

  useEffect(() => {
    void refresh();
    window.addEventListener(MFA_CHANGED_EVENT, refresh);
    return () => window.removeEventListener(MFA_CHANGED_EVENT, refresh);
  }, [refresh]);

  if (service === null) {
    return (
      <section data-two-factor="">
        <p className="zq-hint" data-two-factor-unavailable="">
          {t('twoFactor.needsAccount')}
        </p>
      </section>
    );
  }

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const begin = () =>
    run(async () => {
      try {
        const setup = await service.begin();
        setSavedConfirmed(false);
        setKeyFile(null);
        setBackupKey('');
        setCode('');
        setStep({ kind: 'scan', setup });
      } catch (failure) {
        setError(t(twoFactorMessageKey(failure instanceof Error ? failure.message : '')));
      }
    });

  const confirm = (event: FormEvent) => {
    event.preventDefault();
    if (step.kind !== 'confirm') return;
    void run(async () => {
      const outcome = await service.confirm(step.setup, { backupKey, code: code.trim() });
      if (!outcome.ok) {
        setError(t(twoFactorMessageKey(outcome.message)));
        return;
      }
      setStep({ kind: 'idle' });
      setNotice(t(twoFactorMessageKey(outcome.message)));
      await refresh();
    });
  };

  const remove = (factorId: string) =>
    run(async () => {
      const outcome = await service.remove(factorId);
      if (outcome.ok) setNotice(t(twoFactorMessageKey(outcome.message)));
      else setError(t(twoFactorMessageKey(outcome.message)));
      await refresh();
    });

  const removePasskey = (credentialId: string) =>
    run(async () => {
      const outcome = await service.removePasskey(credentialId);
      if (outcome.ok) setNotice(t('twoFactor.passkeyRemoved'));
      else if (outcome.reason !== 'cancelled') setError(t(outcome.reason === 'not_found' ? 'twoFactor.passkeyGone' : 'twoFactor.passkeyRemoveFailed'));
      await refresh();
    });

  const date = (iso: string) => {
    const value = new Date(iso);
    return Number.isNaN(value.getTime()) ? iso : value.toLocaleDateString(i18n.language);
  };

  const enrolled = authenticators.length > 0;
  const canEnroll = status !== null && status.can_enroll && status.setup_enabled;

  return (
    <section data-two-factor="">
      <h3>{t('twoFactor.title')}</h3>
      {status !== null && (
        <p data-two-factor-status={enrolled ? 'on' : 'off'}>
          <span className="zq-badge">{enrolled ? t('twoFactor.statusOn') : t('clipboard.off')}</span>
        </p>
      )}
      {authenticators.map((factor) => (
        <p key={factor.id} data-authenticator={factor.id}>
          {factor.name || t('twoFactor.authenticator')}{' '}
          <button type="button" className="zq-button zq-button-danger" disabled={busy} onClick={() => void remove(factor.id)} data-action="remove-authenticator">
            {t('twoFactor.remove')}
          </button>
        </p>
      ))}
      {step.kind === 'idle' && canEnroll && !enrolled && (
        <>
          <p className="zq-hint">{t('twoFactor.disconnects')}</p>
          <button type="button" className="zq-button" disabled={busy} onClick={() => void begin()} data-action="turn-on-2fa">
            {t('twoFactor.turnOn')}
          </button>
        </>
      )}
      {step.kind === 'scan' && (
        <div data-two-factor-step="scan">
          <h4>{t('twoFactor.scanTitle')}</h4>
          <p>{t('twoFactor.scanBody', { account: step.setup.accountLabel })}</p>
          <QrImage text={step.setup.uri} label={t('twoFactor.qrLabel')} />
          <code data-totp-secret="">{step.setup.secret}</code>
          <button type="button" className="zq-button" onClick={() => setStep({ kind: 'save', setup: step.setup })} data-action="next">
            {t('twoFactor.next')}
          </button>
        </div>
      )}
      {step.kind === 'save' && (
        <div data-two-factor-step="save">
          <h4>{t('twoFactor.saveTitle')}</h4>
          <p>{t('twoFactor.saveBody')}</p>
          <code data-totp-secret="">{step.setup.secret}</code>
          <button type="button" className="zq-button" onClick={() => void copy(step.setup.secret, 'backup', { secret: true })} data-action="copy-backup-key">
            {copied === 'backup' ? t('twoFactor.copied') : t('twoFactor.copy')}
          </button>
          <button type="button" className="zq-button" onClick={() => void saveBackupKey(step.setup)} data-action="save-backup-key">
            {t('twoFactor.saveFile')}
          </button>
          {keyFile !== null && <p role={keyFile === 'failed' ? 'alert' : 'status'}>{t(keyFile === 'failed' ? 'twoFactor.saveFileFailed' : 'twoFactor.savedFile')}</p>}
          <label>
            <input type="checkbox" checked={savedConfirmed} onChange={(event) => setSavedConfirmed(event.target.checked)} data-backup-saved="" />
            {t('twoFactor.savedConfirm')}
          </label>
          <button type="button" className="zq-button" disabled={!savedConfirmed} onClick={() => setStep({ kind: 'confirm', setup: step.setup })} data-action="next">
            {t('twoFactor.next')}
          </button>
        </div>
      )}
      {step.kind === 'confirm' && (
        <form data-two-factor-step="confirm" onSubmit={confirm}>
          <h4>{t('twoFactor.confirmTitle')}</h4>
          <input aria-label={t('twoFactor.backupKey')} value={backupKey} onChange={(event) => setBackupKey(event.target.value)} autoComplete="off" data-backup-key="" />
          <input aria-label={t('twoFactor.code')} inputMode="numeric" value={code} onChange={(event) => setCode(event.target.value)} autoComplete="one-time-code" data-totp-code="" />
          <button type="submit" className="zq-button" disabled={busy} data-action="confirm-2fa">
            {t('twoFactor.confirm')}
          </button>
        </form>
      )}
      {step.kind !== 'idle' && (
        <button type="button" className="zq-button" onClick={() => setStep({ kind: 'idle' })} data-action="cancel-2fa">
          {t('screen.cancel')}
        </button>
      )}
      {notice !== null && (
        <p role="status" data-two-factor-notice="">
          {notice}
        </p>
      )}
      {error !== null && (
        <p className="zq-tone-danger" role="alert" data-two-factor-error="">
          {error}
        </p>
      )}

      <h3>{t('twoFactor.passkeysTitle')}</h3>
      <p className="zq-hint">{t('twoFactor.passkeysOnWeb')}</p>
      {passkeys !== null && passkeys.length === 0 && <p data-no-passkeys="">{t('twoFactor.noPasskeys')}</p>}
      {passkeys !== null && (
        <ul>
          {passkeys.map((slot) => (
            <li key={slot.credentialId} data-passkey={slot.credentialId}>
              <strong>{slot.label || t('twoFactor.passkey')}</strong>{' '}
              <span className="zq-badge">{slot.wrapKind === 'prf' ? t('twoFactor.oneClick') : t('twoFactor.withPassword')}</span>{' '}
              <span>{t('twoFactor.added', { date: date(slot.createdAt) })}</span>{' '}
              <span>{slot.lastUsedAt === null ? t('twoFactor.neverUsed') : t('twoFactor.lastUsed', { date: date(slot.lastUsedAt) })}</span>
              {!slot.current && <p className="zq-hint">{t('twoFactor.passkeyStale')}</p>}
              <button type="button" className="zq-button zq-button-danger" disabled={busy} onClick={() => void removePasskey(slot.credentialId)} data-action="remove-passkey">
                {t('twoFactor.remove')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
