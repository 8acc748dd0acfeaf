// The browser-extension tab and the command line's cloud mode: one-time codes that connect a browser
// or a computer to the account, and the lists of connected ones with their removal.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { layerSnapshot } from '../account/signInLayer';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { LocalOnlyNotice } from '../sync/LocalOnlyNotice';
import { agentFolderFor } from './bridgeSession';
import { readBridgeSettings } from './bridgeStore';
import { useCopy } from '../ui/copySecret';
import {
  ExtensionError,
  makePairingCode,
  removeBrowser,
  removeBrowserAnyway,
  removeComputer,
  type ExtensionClient,
  type ExtensionToken,
} from './extensionPairing';
import { PAIRING_CODE_SIGNED } from './pairingFormats';
import { adoptInbox, pairingAccount, pairingService, pairingUnavailable } from './pairingAccount';

export const CODE_POLL_MS = 4_000;
const CODE_LIFETIME_MS = 10 * 60_000;
const NEW_FOR_MS = 24 * 3_600_000;

// The extension's store pages; every other Chromium or Firefox-based browser installs from one of them.
const STORES = [
  { key: 'chrome', url: 'https://chromewebstore.google.com/detail/tessellarium' },
  { key: 'firefox', url: 'https://addons.mozilla.org/firefox/addon/tessellarium/' },
  { key: 'edge', url: 'https://microsoftedge.microsoft.com/addons/detail/tessellarium' },
] as const;

function errorText(t: TFunction, error: unknown, client: ExtensionClient): string {
  const code = error instanceof ExtensionError ? error.code : null;
  if (code === 'too_many_codes') return t('extension.errors.tooManyCodes');
  if (code === 'too_many_extensions') return client === 'cli' ? t('extension.errors.tooManyComputers') : t('extension.errors.tooManyBrowsers');
  if (code === 'key_elsewhere' || code === 'key_conflict') return t('extension.errors.keyElsewhere');
  return t('extension.errors.generic');
}

/** The account's tokens of one client kind, reloaded on window focus; null until the first read. */
function useTokens(client: ExtensionClient) {
  const [tokens, setTokens] = useState<ExtensionToken[] | null>(null);
  const reload = useCallback(async (): Promise<ExtensionToken[] | null> => {
    const service = pairingService();
    if (!service) return null;
    try {
      const state = await service.list();
      const mine = state.tokens.filter((token) => token.client === client);
      setTokens(mine);
      return mine;
    } catch {
      return null;
    }
  }, [client]);
  useEffect(() => {
    void reload();
    const onFocus = () => void reload();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [reload]);
  return { tokens, setTokens, reload };
}

interface CodeState {
  code: string | null;
  usedBy: string | null;
  error: string | null;
  busy: boolean;
}

/** Makes codes and watches, every 4 seconds while the page is visible and for at most 10 minutes, for the token that used one. */
function useCode(client: ExtensionClient, reload: () => Promise<ExtensionToken[] | null>) {
  const { t } = useTranslation();
  const [state, setState] = useState<CodeState>({ code: null, usedBy: null, error: null, busy: false });
  const known = useRef<Set<string>>(new Set());
  const shownAt = useRef(0);

  const make = async (request: { clips: boolean; logins: boolean }) => {
    setState({ code: null, usedBy: null, error: null, busy: true });
    try {
      const before = (await reload()) ?? [];
      const account = await pairingAccount();
      try {
        const code = await makePairingCode(account, { ...request, client, signed: PAIRING_CODE_SIGNED });
        known.current = new Set(before.map((token) => token.id));
        shownAt.current = Date.now();
        setState({ code, usedBy: null, error: null, busy: false });
      } finally {
        account.contentKey.fill(0);
      }
    } catch (error) {
      setState({ code: null, usedBy: null, error: errorText(t, error, client), busy: false });
    }
  };

  useEffect(() => {
    if (!state.code) return;
    const timer = window.setInterval(() => {
      if (Date.now() - shownAt.current > CODE_LIFETIME_MS) {
        window.clearInterval(timer);
        return;
      }
      if (document.hidden) return;
      void reload().then((tokens) => {
        const fresh = tokens?.find((token) => !known.current.has(token.id));
        if (fresh) setState({ code: null, usedBy: fresh.label || (client === 'cli' ? t('extension.cli.unnamed') : t('extension.list.unnamed')), error: null, busy: false });
      });
    }, CODE_POLL_MS);
    return () => window.clearInterval(timer);
  }, [state.code, reload, client, t]);

  return { state, make };
}

function CodeBox({ code }: { code: string }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopy();
  return (
    <div data-pairing-code="">
      <textarea readOnly value={code} rows={3} aria-label={t('extension.connect.codeLabel')} data-pairing-code-text="" />
      <p>{t('extension.connect.once')}</p>
      <button type="button" onClick={() => void copy(code, 'code', { secret: true })}>
        {copied === 'code' ? t('copied') : t('copy')}
      </button>
    </div>
  );
}

function TokenRow({ token, onRemove }: { token: ExtensionToken; onRemove: (token: ExtensionToken) => Promise<void> }) {
  const { t, i18n } = useTranslation();
  const when = (at: string) => new Date(at).toLocaleString(i18n.language);
  const isNew = Date.now() - Date.parse(token.createdAt) < NEW_FOR_MS;
  const browser = token.client === 'browser';
  return (
    <li data-extension-token={token.id}>
      <strong>{token.label || (browser ? t('extension.list.unnamed') : t('extension.cli.unnamed'))}</strong>{' '}
      {isNew && <span className="zq-badge">{t('extension.list.new')}</span>}{' '}
      {browser && token.clips && <span className="zq-badge">{t('extension.list.clips')}</span>}{' '}
      {browser && token.logins && <span className="zq-badge">{t('extension.list.logins')}</span>}{' '}
      <span>{t('extension.list.added', { time: when(token.createdAt) })}</span>{' '}
      {browser
        ? token.lastClipAt && <span>{t('extension.list.lastClip', { time: when(token.lastClipAt) })}</span>
        : <span>{token.lastClipAt ? t('extension.cli.lastSave', { time: when(token.lastClipAt) }) : t('extension.cli.noSave')}</span>}{' '}
      <button type="button" onClick={() => void onRemove(token)} data-remove-token="">
        {t('extension.list.remove')}
      </button>
    </li>
  );
}

export function BrowserExtensionTab() {
  const { t } = useTranslation();
  const unavailable = pairingUnavailable();
  const { tokens, reload } = useTokens('browser');
  const { state, make } = useCode('browser', reload);
  const [clips, setClips] = useState(true);
  const [vault, setVault] = useState(false);
  const [waiting, setWaiting] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState<string | null>(null);

  if (unavailable === 'localOnly') return <LocalOnlyNotice feature={{ title: t('extension.tab') }} />;
  if (unavailable !== null) return <p data-extension-unavailable="">{t('extension.unavailable')}</p>;

  const remove = async (token: ExtensionToken, anyway = false) => {
    setRemoveError(null);
    try {
      const account = await pairingAccount();
      try {
        if (anyway) {
          await removeBrowserAnyway(account, token.id);
        } else if ((await removeBrowser(account, token.id, adoptInbox)) === 'waiting') {
          setWaiting(token.id);
          return;
        }
      } finally {
        account.contentKey.fill(0);
      }
      setWaiting(null);
      await reload();
    } catch {
      setRemoveError(t('extension.list.removeFailed'));
    }
  };
  const waitingToken = tokens?.find((token) => token.id === waiting) ?? null;

  return (
    <section data-browser-extension="">
      <p>{t('extension.subtitle')}</p>
      <h3>{t('extension.install.title')}</h3>
      <ul data-extension-stores="">
        {STORES.map((store) => (
          <li key={store.key}>
            <a href={store.url} target="_blank" rel="noreferrer">
              {t(`extension.install.${store.key}`)}
            </a>
          </li>
        ))}
      </ul>
      <p>{t('extension.install.others')}</p>

      <h3>{t('extension.can.title')}</h3>
      <label>
        <input type="checkbox" checked={clips} onChange={(event) => setClips(event.target.checked)} data-extension-clips="" />
        {t('extension.can.clips')} <span>{t('extension.can.clipsHelp')}</span>
      </label>
      <label>
        <input type="checkbox" checked={vault} onChange={(event) => setVault(event.target.checked)} data-extension-vault="" />
        {t('extension.can.vault')} <span>{t('extension.can.vaultHelp')}</span>
      </label>
      {!clips && !vault && <p data-extension-pick-one="">{t('extension.can.atLeastOne')}</p>}

      <h3>{t('extension.connect.title')}</h3>
      <button type="button" disabled={state.busy || (!clips && !vault)} onClick={() => void make({ clips, logins: vault })} data-make-code="">
        {state.code ? t('extension.connect.new') : t('extension.connect.make')}
      </button>
      {state.code && <CodeBox code={state.code} />}
      {state.usedBy && <p data-code-used="">{t('extension.connect.used', { name: state.usedBy })}</p>}
      {state.error && (
        <p role="alert" data-pairing-error="">
          {state.error}
        </p>
      )}

      <h3>{t('extension.list.title')}</h3>
      <p>{t('extension.list.noSlot')}</p>
      <ul data-extension-list="">
        {(tokens ?? []).map((token) => (
          <TokenRow key={token.id} token={token} onRemove={(chosen) => remove(chosen)} />
        ))}
      </ul>
      {waitingToken && (
        <div role="alert" data-remove-waiting="">
          <p>{t('extension.list.waiting')}</p>
          <button type="button" onClick={() => void remove(waitingToken, true)} data-remove-anyway="">
            {t('extension.list.removeAnyway')}
          </button>
        </div>
      )}
      {removeError && <p role="alert">{removeError}</p>}
    </section>
  );
}

/** The command line's cloud mode: a code for `tessellarium login` and the connected computers, behind the switch that keeps the Agent folder. */
export function CommandLineCloud() {
  const { t } = useTranslation();
  const { tokens, reload } = useTokens('cli');
  const { state, make } = useCode('cli', reload);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [on, setOn] = useState(() => loadLocalSettings().agentFolder !== null);
  const [confirmOff, setConfirmOff] = useState(false);
  if (pairingUnavailable() !== null) return null;

  const remove = async (token: ExtensionToken) => {
    setRemoveError(null);
    try {
      const account = await pairingAccount();
      try {
        await removeComputer(account, token.id);
      } finally {
        account.contentKey.fill(0);
      }
      await reload();
    } catch {
      setRemoveError(t('extension.list.removeFailed'));
    }
  };

  const turnOn = async () => {
    const account = layerSnapshot().account;
    const home = account ? (await readBridgeSettings(account.pubkey)).home : null;
    updateSettings((record) => {
      const found = agentFolderFor(record, home);
      return { ...found.settings, agentFolder: found.id };
    });
    setOn(true);
  };

  // Every computer goes first; the Agent folder stays as a folder with its notes.
  const turnOff = async () => {
    setRemoveError(null);
    try {
      const account = await pairingAccount();
      try {
        const computers = (await account.service.list()).tokens.filter((token) => token.client === 'cli');
        for (const token of computers) await removeComputer(account, token.id);
      } finally {
        account.contentKey.fill(0);
      }
      updateSettings((record) => ({ ...record, agentFolder: null }));
      setOn(false);
      setConfirmOff(false);
      await reload();
    } catch {
      setRemoveError(t('extension.list.removeFailed'));
    }
  };

  return (
    <section data-command-line-cloud="">
      <label>
        <input
          type="checkbox"
          role="switch"
          checked={on}
          onChange={(event) => (event.target.checked ? void turnOn() : setConfirmOff(true))}
          data-cli-cloud-switch=""
        />
        {t('extension.cli.switch')}
      </label>
      {confirmOff && (
        <div role="alertdialog" aria-label={t('extension.cli.offTitle')} data-cli-off-confirm="">
          <h3>{t('extension.cli.offTitle')}</h3>
          <p>{t('extension.cli.offBody')}</p>
          <button type="button" onClick={() => void turnOff()} data-cli-off="">
            {t('extension.cli.offConfirm')}
          </button>
          <button type="button" onClick={() => setConfirmOff(false)}>
            {t('cancel')}
          </button>
        </div>
      )}
      {on && (
        <>
          <h3>{t('extension.cli.code')}</h3>
          <p>{t('extension.cli.hint')}</p>
          <button type="button" disabled={state.busy} onClick={() => void make({ clips: true, logins: false })} data-make-cli-code="">
            {state.code ? t('extension.connect.new') : t('extension.connect.make')}
          </button>
          {state.code && <CodeBox code={state.code} />}
          {state.usedBy && <p data-code-used="">{t('extension.connect.used', { name: state.usedBy })}</p>}
          {state.error && (
            <p role="alert" data-pairing-error="">
              {state.error}
            </p>
          )}
          <h3>{t('extension.cli.computers')}</h3>
          <ul data-computer-list="">
            {(tokens ?? []).map((token) => (
              <TokenRow key={token.id} token={token} onRemove={remove} />
            ))}
          </ul>
        </>
      )}
      {removeError && <p role="alert">{removeError}</p>}
    </section>
  );
}
