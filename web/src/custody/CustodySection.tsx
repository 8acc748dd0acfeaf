// The key-custody section: the comparison of the three ways to hold the phrase, and the switch
// between keeping a sealed copy at the sync service and keeping it only on the user's devices.
// Giving up our copy first asks for proof that the user kept the phrase elsewhere.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { layerSnapshot, serviceClient, subscribe } from '../account/signInLayer';
import { PhraseWordCheck, usePhraseWordCheck } from '../lock/PhraseWordCheck';
import { adoptCustody, releaseCustody, type CustodyError } from './custody';
import { checkReleaseNotice, decideRelease, pendingReleases, releaseCode, type ReleaseRequest } from './releases';

function useWhen(): (iso: string) => string {
  const { i18n } = useTranslation();
  return (iso) => new Intl.DateTimeFormat(i18n.language, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(iso));
}

/** The new sign-ins waiting for the kept phrase, and the last release this device has not seen. */
function ReleaseRequests({ accountId, signingPrivateKey }: { accountId: string; signingPrivateKey: Uint8Array }) {
  const { t } = useTranslation('security');
  const when = useWhen();
  const [requests, setRequests] = useState<ReleaseRequest[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const client = serviceClient();
    if (client === null) return;
    let live = true;
    void pendingReleases(client).then((list) => {
      if (live && list !== null) setRequests(list);
    });
    void checkReleaseNotice(client, accountId).then((time) => {
      if (live) setNotice(time);
    });
    return () => {
      live = false;
    };
  }, [accountId]);

  const decide = async (request: ReleaseRequest, allow: boolean) => {
    const client = serviceClient();
    if (client === null) return;
    setBusy(true);
    try {
      if (await decideRelease(client, request.id, allow, accountId, signingPrivateKey)) {
        setRequests((current) => current.filter((item) => item.id !== request.id));
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-release-requests="">
      {notice && (
        <p className="zq-callout" data-release-notice="">
          {t('custody.releasedNotice', { when: when(notice) })}
        </p>
      )}
      {requests.map((request) => (
        <div key={request.id} className="zq-callout" data-release-request={releaseCode(request.id)}>
          <p>
            {request.until === null
              ? t('custody.releaseAsk', { when: when(request.at), code: releaseCode(request.id) })
              : t('custody.releaseTimed', { when: when(request.until), code: releaseCode(request.id) })}{' '}
            {t('custody.releaseAdvice')}
          </p>
          <button type="button" className="zq-button zq-button-primary" disabled={busy} onClick={() => void decide(request, true)} data-action="allow-release">
            {t('custody.allow')}
          </button>
          <button type="button" className="zq-button" disabled={busy} onClick={() => void decide(request, false)} data-action="deny-release">
            {t('custody.deny')}
          </button>
        </div>
      ))}
    </div>
  );
}

type Mode = 'custodial' | 'self' | 'phrase';
type Tone = 'good' | 'middle' | 'bad';
type Row = { mode: Mode; where: [string, Tone]; legal: [string, Tone]; identity: [string, Tone]; lost: [string, Tone] };

const LADDER: Row[] = [
  { mode: 'custodial', where: ['whereCustodial', 'middle'], legal: ['legalCustodial', 'bad'], identity: ['identityEmail', 'bad'], lost: ['lostCustodial', 'good'] },
  { mode: 'self', where: ['whereSelf', 'good'], legal: ['legalSelf', 'good'], identity: ['identityEmail', 'bad'], lost: ['lostSelf', 'bad'] },
  { mode: 'phrase', where: ['whereSelf', 'good'], legal: ['legalSelf', 'good'], identity: ['identityNone', 'good'], lost: ['lostSelf', 'bad'] },
];

/** The three modes, most convenient first; `current` marks the account's own when it is known. */
export function PrivacyLadder({ current }: { current: Mode | null }) {
  const { t } = useTranslation('security');
  const cell = ([key, tone]: [string, Tone]) => <td className={`zq-ladder-${tone}`}>{t(`custody.${key}`)}</td>;
  return (
    <div className="zq-privacy-ladder" data-privacy-ladder="">
      <p className="zq-hint">
        {t('custody.convenient')} → {t('custody.private')}
      </p>
      <table>
        <thead>
          <tr>
            <th />
            <th>{t('custody.colWhere')}</th>
            <th>{t('custody.colLegal')}</th>
            <th>{t('custody.colIdentity')}</th>
            <th>{t('custody.colLost')}</th>
          </tr>
        </thead>
        <tbody>
          {LADDER.map((row) => (
            <tr key={row.mode} data-ladder-mode={row.mode} data-current={row.mode === current || undefined}>
              <th scope="row">
                <strong>{t(`custody.${row.mode}Title`)}</strong>
                <span className="zq-badge">{t(`custody.${row.mode}Tag`)}</span>
                <span className="zq-badge">{row.mode === 'custodial' ? t('custody.easyRecovery') : t('custody.zeroKnowledge')}</span>
                {row.mode === current && <span className="zq-badge">{t('custody.current')}</span>}
              </th>
              {cell(row.where)}
              {cell(row.legal)}
              {cell(row.identity)}
              {cell(row.lost)}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const ERROR_KEYS: Record<CustodyError, string> = {
  demo: 'custody.errorDemo',
  not_signed_in: 'custody.errorNotSignedIn',
  sync_off: 'custody.errorSyncOff',
  session_changed: 'custody.errorSession',
  failed: 'custody.errorFailed',
};

export function CustodySection({ onClose }: { onClose?: () => void }) {
  const { t } = useTranslation('security');
  const account = useSyncExternalStore(subscribe, layerSnapshot).account;
  const [step, setStep] = useState<'view' | 'confirmRelease'>('view');
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);
  const check = usePhraseWordCheck(account?.phrase ?? '');
  if (account === null) return null;
  const custodial = account.isCustodial;

  const run = async (store: boolean) => {
    setBusy(true);
    setNotice(null);
    try {
      const result = await (store ? adoptCustody() : releaseCustody());
      if (result.ok) {
        setNotice({ text: t(store ? 'custody.doneStore' : 'custody.doneRelease'), error: false });
        setStep('view');
        check.reset();
      } else {
        setNotice({ text: t(ERROR_KEYS[result.error]), error: true });
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="zq-custody" data-custody-section="" data-custodial={custodial ? 'true' : 'false'}>
      <h3>{t('custody.title')}</h3>
      <PrivacyLadder current={custodial ? 'custodial' : null} />
      <p data-custody-status="">{custodial ? t('custody.statusCustodial') : t('custody.statusSelf')}</p>
      {custodial && <ReleaseRequests accountId={account.pubkey} signingPrivateKey={account.signingPrivateKey} />}
      {step === 'confirmRelease' ? (
        <div data-custody-release="">
          <p className="zq-callout">{t('custody.backupFirst')}</p>
          <p>{t('custody.hiddenCheck')}</p>
          <PhraseWordCheck check={check} disabled={busy} />
          <button type="button" className="zq-button zq-button-danger" disabled={busy || !check.correct} onClick={() => void run(false)} data-action="confirm-release">
            {busy ? t('custody.busy') : t('custody.confirmRelease')}
          </button>
          <button type="button" className="zq-button zq-button-quiet" disabled={busy} onClick={() => setStep('view')} data-action="cancel-release">
            {t('cancel')}
          </button>
        </div>
      ) : custodial ? (
        <button type="button" className="zq-button" disabled={busy} onClick={() => setStep('confirmRelease')} data-action="release-custody">
          {t('custody.release')}
        </button>
      ) : (
        <button type="button" className="zq-button" disabled={busy} onClick={() => void run(true)} data-action="adopt-custody">
          {busy ? t('custody.busy') : t('custody.store')}
        </button>
      )}
      {notice && (
        <p className={notice.error ? 'zq-tone-danger' : 'zq-tone-success'} role={notice.error ? 'alert' : 'status'} data-custody-notice="">
          {notice.text}
        </p>
      )}
      {onClose && (
        <button type="button" className="zq-button zq-button-quiet" onClick={onClose} data-action="close-custody">
          {t('custody.back')}
        </button>
      )}
    </section>
  );
}
