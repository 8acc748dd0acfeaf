// The System pane of the desktop app: the Vedud hotkey, login start, the tray, and which program
// opens text and Markdown files. Every value lives in the desktop services; this pane only shows
// and changes them.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { desktopServices, platformOf } from '../../desktop/nativeServices';
import type { DesktopServices } from '../../desktop/services';
import { bindingFromKeyEvent, DEFAULT_BINDING, type VedudKeyBinding } from '../../desktop/vedudKey';
import type { AssocKind } from '../../desktop/fileTypeStatus';
import { operatingSystem } from '../../platform/platform';
import { ShortcutRecorder } from '../../ui/ShortcutRecorder';
import { ConfirmButton } from '../../ui/twoStepConfirm';

const noSubscribe = () => () => {};

function Switch({ checked, onChange, label, marker }: { checked: boolean; onChange: (on: boolean) => void; label: string; marker: string }) {
  return (
    <input type="checkbox" role="switch" checked={checked} aria-label={label} onChange={(event) => onChange(event.target.checked)} {...{ [marker]: '' }} />
  );
}

function VedudKeyRow({ services, trayOn, loginOn }: { services: DesktopServices; trayOn: boolean; loginOn: boolean }) {
  const { t } = useTranslation('settings');
  const state = useSyncExternalStore(services.vedudKey.subscribe, services.vedudKey.state);
  const platform = platformOf(operatingSystem);
  const [lastShown, setLastShown] = useState<VedudKeyBinding>(state.binding ?? DEFAULT_BINDING);
  const [invalid, setInvalid] = useState(false);
  useEffect(() => {
    if (state.binding) setLastShown(state.binding);
  }, [state.binding]);
  // Leaving the pane while the field has focus must not leave the hotkey released.
  useEffect(() => () => void services.vedudKey.resume(), [services]);
  const on = state.binding !== null;
  return (
    <div className="zq-setting-row" data-setting="appearance.vedudKey">
      <label>
        <Switch checked={on} onChange={(next) => void services.vedudKey.set(next ? lastShown : null)} label={t('system.vedudKey')} marker="data-vedud-key-switch" />{' '}
        {t('system.vedudKey')}
      </label>
      {on && state.binding && (
        <>
          <ShortcutRecorder
            value={state.binding}
            os={platform === 'mac' ? 'mac' : 'pc'}
            label={t('system.vedudKey')}
            read={(event) => bindingFromKeyEvent(event, platform)}
            onChange={(binding) => {
              setInvalid(false);
              void services.vedudKey.set(binding);
            }}
            onInvalid={() => setInvalid(true)}
            onFocusChange={(focused) => void (focused ? services.vedudKey.pause() : services.vedudKey.resume())}
          />
          <p className="zq-hint">{t('system.vedudKeyHint')}</p>
          {invalid && <p className="zq-tone-danger" role="alert" data-vedud-key-invalid="">{t('system.vedudKeyInvalid')}</p>}
          {state.taken && <p className="zq-tone-danger" role="alert" data-vedud-key-taken="">{t('system.vedudKeyTaken')}</p>}
          {!trayOn && <p className="zq-hint" data-vedud-key-needs-tray="">{t('system.vedudKeyNeedsTray')}</p>}
          {!loginOn && <p className="zq-hint" data-vedud-key-needs-login="">{t('system.vedudKeyNeedsLogin')}</p>}
        </>
      )}
    </div>
  );
}

function FileTypeRow({ services, kind }: { services: DesktopServices; kind: AssocKind }) {
  const { t } = useTranslation('settings');
  const status = useSyncExternalStore((listener) => services.fileTypes.subscribe(kind, listener), () => services.fileTypes.status(kind));
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    void services.fileTypes.refresh(kind);
  }, [services, kind]);
  const owner = status?.owner ?? 'unknown';
  return (
    <div className="zq-setting-row" data-file-type={kind}>
      <span>{t(kind === 'markdown' ? 'system.markdownFiles' : 'system.textFiles')}</span>{' '}
      <span className="zq-hint" data-file-type-owner={owner}>
        {owner === 'ours' ? t('system.opensHere') : owner === 'other' && status?.otherName ? t('system.opensWith', { name: status.otherName }) : t('system.opensElsewhere')}
      </span>
      {owner !== 'ours' && (
        <button
          type="button"
          className="zq-button"
          onClick={() => {
            setFailed(false);
            services.fileTypes.act(kind).catch(() => setFailed(true));
          }}
        >
          {t('system.makeDefault')}
        </button>
      )}
      {failed && <p className="zq-tone-danger" role="alert">{t('system.fileTypeFailed')}</p>}
    </div>
  );
}

export function SystemPane({ services = desktopServices() }: { services?: DesktopServices | null }) {
  const { t } = useTranslation('settings');
  const tray = useSyncExternalStore(services?.trayMode.subscribe ?? noSubscribe, () => services?.trayMode.get() ?? false);
  const minimized = useSyncExternalStore(services?.startMinimized.subscribe ?? noSubscribe, () => services?.startMinimized.get() ?? false);
  const autostart = useSyncExternalStore(services?.autostart.subscribe ?? noSubscribe, () => services?.autostart.get() ?? null);
  const [loginFailed, setLoginFailed] = useState(false);
  useEffect(() => {
    void services?.autostart.refresh();
  }, [services]);
  if (!services) return null;
  const setLogin = async (on: boolean) => {
    setLoginFailed((await services.autostart.set(on)) === 'failed');
  };
  const reset = async () => {
    await setLogin(false);
    services.startMinimized.set(false);
    await Promise.all([services.trayMode.set(false), services.vedudKey.set(DEFAULT_BINDING)]);
  };
  return (
    <div className="zq-system-pane" data-system-pane="">
      <section>
        <h3>{t('system.startup')}</h3>
        <VedudKeyRow services={services} trayOn={tray} loginOn={autostart === true} />
        <div className="zq-setting-row" data-setting="system.openAtLogin">
          <label>
            <Switch checked={autostart === true} onChange={(on) => void setLogin(on)} label={t('system.openAtLogin')} marker="data-open-at-login" /> {t('system.openAtLogin')}
          </label>
          <p className="zq-hint">{t('system.openAtLoginHint')}</p>
          {loginFailed && <p className="zq-tone-danger" role="alert" data-open-at-login-failed="">{t('system.openAtLoginFailed')}</p>}
          {autostart === true && (
            <div className="zq-setting-row zq-nested" data-setting="system.startMinimized">
              <label>
                <Switch checked={minimized} onChange={(on) => services.startMinimized.set(on)} label={t('system.startMinimized')} marker="data-start-minimized" /> {t('system.startMinimized')}
              </label>
              <p className="zq-hint">{t('system.startMinimizedHint')}</p>
            </div>
          )}
        </div>
        <div className="zq-setting-row" data-setting="appearance.tray">
          <label>
            <Switch checked={tray} onChange={(on) => void services.trayMode.set(on)} label={t('system.tray')} marker="data-tray-mode" /> {t('system.tray')}
          </label>
        </div>
      </section>
      <section data-setting="appearance.defaultApps">
        <h3>{t('system.openWith')}</h3>
        <FileTypeRow services={services} kind="text" />
        <FileTypeRow services={services} kind="markdown" />
      </section>
      <ConfirmButton onConfirm={() => void reset()} confirmLabel={t('system.confirmReset')}>
        {t('system.reset')}
      </ConfirmButton>
    </div>
  );
}
