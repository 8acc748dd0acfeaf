// The settings pane "Plugins": what is on this device and how much room it takes, a card per
// engine to download, switch or remove it, and the languages of translation.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { inNativeShell } from '../platform/platform';
import { catalogue as builtInCatalogue, familyOf, isTranslationKey, translationCodeOf, type Catalogue, type PluginKey } from './catalogue';
import { pluginManager, type InstalledPlugin, type PluginManager } from './pluginManager';
import { formatPluginSize, languageName } from './pluginSizes';
import { pluginState as sharedState, usePluginStateVersion, type PluginStateStore, type PluginStatus } from './pluginState';
import { revealPluginFolder } from './pluginStore';
import { PluginStateLine } from './PluginStateLine';
import { loadMeaningModule, MEANING_PLUGIN, meaningBytes } from '../smartConnections/onDeviceAi';
import { SmartConnectionsCard, SmartConnectionsItem } from '../smartConnections/SmartConnectionsCard';
import './plugins.css';

type Ask = { kind: 'removeAll' } | { kind: 'remove'; key: PluginKey } | { kind: 'off'; key: PluginKey };

// The cancel button takes the download button's place: the second click of a quick double click
// lands on it and must not undo the first.
const CANCEL_GRACE_MS = 600;

const onDevice = (status: PluginStatus) => status.status === 'on' || status.status === 'kept' || status.status === 'loading';

export interface PluginsPaneProps {
  manager?: PluginManager;
  state?: PluginStateStore;
  catalogue?: Catalogue;
  desktop?: boolean;
  audioEncoding?: boolean;
}

export function PluginsPane({
  manager = pluginManager,
  state = sharedState,
  catalogue = builtInCatalogue,
  desktop = inNativeShell,
  audioEncoding = typeof globalThis.AudioEncoder === 'function',
}: PluginsPaneProps) {
  const { t, i18n } = useTranslation('settings');
  const locale = i18n.language;
  usePluginStateVersion(state);
  const [stored, setStored] = useState<{ installed: InstalledPlugin[]; shared: number }>({ installed: [], shared: 0 });
  const [ask, setAsk] = useState<Ask | null>(null);
  const size = (bytes: number) => formatPluginSize(bytes, locale);
  const keys = catalogue.keys;
  const started = useRef(new Map<PluginKey, number>());
  const install = (key: PluginKey) => {
    started.current.set(key, Date.now());
    void manager.install(key);
  };
  const cancel = (key: PluginKey) => {
    if (Date.now() - (started.current.get(key) ?? 0) < CANCEL_GRACE_MS) return;
    void manager.cancel(key);
  };

  useEffect(() => {
    void manager.refresh(keys);
  }, [manager, keys]);

  // Smart connections keeps its own store and status: a model left on this device shows as kept.
  const meaning = state.get(MEANING_PLUGIN);
  const meaningHere = onDevice(meaning);
  useEffect(() => {
    if (state.get(MEANING_PLUGIN).status === 'off') void loadMeaningModule().then((model) => model.checkKeptModel(), () => undefined);
  }, [state]);
  const removeMeaning = () => void loadMeaningModule().then((model) => model.removeMeaning(), () => undefined);

  // What is stored changes only when a status does; progress alone would list the store per chunk.
  const settled = keys.map((key) => state.get(key).status).join(' ');
  useEffect(() => {
    let live = true;
    void Promise.all([manager.installed(), manager.sharedSize()]).then(([installed, shared]) => {
      if (live) setStored({ installed, shared });
    });
    return () => {
      live = false;
    };
  }, [manager, settled]);

  const nameOf = (key: PluginKey) => {
    const code = translationCodeOf(key);
    return code === null ? t(`plugins.cards.${key}`) : t('plugins.translateLabel', { title: t('plugins.cards.translate'), language: languageName(code, locale) });
  };
  const jobRunning = (key: PluginKey) => manager.hasRunningJob(familyOf(key));
  const remove = (key: PluginKey) => (jobRunning(key) ? setAsk({ kind: 'remove', key }) : void manager.remove(key));
  const switchOff = (key: PluginKey) => (jobRunning(key) ? setAsk({ kind: 'off', key }) : manager.setEnabled(key, false));
  const anyJob = (['ocr', 'voice', 'cleanup', 'translate'] as const).some((family) => manager.hasRunningJob(family));

  const languages = keys.filter(isTranslationKey);
  const translationStates = languages.map((key) => ({ key, status: state.get(key) }));
  const translationOnDevice = translationStates.some(({ status }) => !['off', 'unavailable', 'error'].includes(status.status));
  // Statuses live in the store, which re-renders this pane whenever one changes.
  const addable = languages
    .filter((key) => ['off', 'error', 'unavailable'].includes(state.get(key).status))
    .map((key) => ({ key, name: languageName(translationCodeOf(key) ?? '', locale) }))
    .sort((a, b) => a.name.localeCompare(b.name, locale));

  const total = stored.installed.reduce((sum, item) => sum + item.bytes, 0) + stored.shared + (meaningHere ? meaningBytes() : 0);
  const hostName = (() => {
    try {
      return new URL(deployment.pluginHostUrl).host;
    } catch {
      return deployment.pluginHostUrl;
    }
  })();

  const engineCard = (key: 'voice' | 'ocr' | 'cleanup') => {
    if (!keys.includes(key)) return null;
    if (key === 'cleanup' && !audioEncoding) return null;
    const status = state.get(key);
    return (
      <section key={key} className="zq-plugin-card" data-plugin-card={key} data-setting={`plugins.${key}`}>
        <div className="zq-row">
          <div className="zq-row-text">
            <strong>{t(`plugins.cards.${key}`)}</strong>
            {status.status === 'kept' && <p className="zq-hint">{t('plugins.keptHint')}</p>}
          </div>
          {onDevice(status) ? (
            <button type="button" role="switch" aria-checked={status.status === 'on'} aria-label={t(`plugins.cards.${key}`)} className={`zq-switch${status.status === 'on' ? ' zq-on' : ''}`} data-plugin-switch={key} onClick={() => (status.status === 'on' ? switchOff(key) : manager.setEnabled(key, true))}>
              <span className="zq-switch-knob" />
            </button>
          ) : status.status === 'downloading' ? (
            <button type="button" className="zq-button" data-plugin-cancel={key} onClick={() => cancel(key)}>
              {t('plugins.cancel')}
            </button>
          ) : (
            <button type="button" className="zq-button" data-plugin-download={key} onClick={() => install(key)}>
              {t('plugins.download', { size: size(catalogue.ownSize(key)) })}
            </button>
          )}
        </div>
        <PluginStateLine state={status} name={t(`plugins.cards.${key}`)} />
      </section>
    );
  };

  const translationCard = languages.length === 0 ? null : (
    <section key="translate" className="zq-plugin-card" data-plugin-card="translate" data-setting="plugins.translate">
      <strong>{t('plugins.cards.translate')}</strong>
      <ul className="zq-plugin-languages">
        {translationStates
          .filter(({ status }) => status.status !== 'off')
          .map(({ key, status }) => (
            <li key={key} data-plugin-language={key}>
              <span>{languageName(translationCodeOf(key) ?? '', locale)}</span>
              {onDevice(status) && (
                <>
                  <span className="zq-hint">{size(catalogue.ownSize(key))}</span>
                  <button type="button" className="zq-button" data-plugin-remove={key} onClick={() => remove(key)}>
                    {t('plugins.removeOne', { size: size(catalogue.ownSize(key)) })}
                  </button>
                </>
              )}
              {status.status === 'downloading' && (
                <button type="button" className="zq-button" data-plugin-cancel={key} onClick={() => cancel(key)}>
                  {t('plugins.cancel')}
                </button>
              )}
              <PluginStateLine state={status} name={nameOf(key)} />
            </li>
          ))}
      </ul>
      <label className="zq-field">
        <span>{t('plugins.addLanguage')}</span>
        <select
          value=""
          data-plugin-add-language=""
          onChange={(event) => {
            const key = event.target.value as PluginKey;
            if (key) install(key);
          }}
        >
          <option value="">{t('plugins.addLanguage')}</option>
          {addable.map(({ key, name }) => (
            <option key={key} value={key}>
              {t('plugins.languageOption', { language: name, size: size(catalogue.ownSize(key)) })}
            </option>
          ))}
        </select>
      </label>
    </section>
  );

  const cards: Array<{ element: ReactElement | null; here: boolean }> = [
    { element: engineCard('voice'), here: onDevice(state.get('voice')) },
    { element: catalogue.definition('smartConnections') ? <SmartConnectionsCard key="smartConnections" status={meaning} /> : null, here: meaningHere },
    { element: engineCard('ocr'), here: onDevice(state.get('ocr')) },
    { element: translationCard, here: translationOnDevice },
    { element: engineCard('cleanup'), here: onDevice(state.get('cleanup')) },
  ];
  const placed = cards.filter((card): card is { element: ReactElement; here: boolean } => card.element !== null);

  const confirmText = ask === null ? '' : ask.kind === 'removeAll' ? t('plugins.removeAllAsk') : '';
  return (
    <div className="zq-plugins-pane" data-plugins-pane="">
      {stored.installed.length + (stored.shared > 0 ? 1 : 0) + (meaningHere ? 1 : 0) > 0 && (
        <section className="zq-plugin-summary" data-plugin-summary="">
          <p data-plugin-total="">{t('plugins.summary', { size: size(total) })}</p>
          {desktop && (
            <div className="zq-own-storage-actions">
              <button type="button" className="zq-button" data-plugin-reveal="" onClick={() => void revealPluginFolder()}>
                {t('plugins.showInFolder')}
              </button>
              <button type="button" className="zq-button zq-button-danger" data-plugin-remove-all="" onClick={() => setAsk({ kind: 'removeAll' })}>
                {t('plugins.removeAll')}
              </button>
            </div>
          )}
          <ul className="zq-plugin-items">
            {meaningHere && <SmartConnectionsItem size={size(meaningBytes())} removeLabel={t('plugins.removeOne', { size: size(meaningBytes()) })} onRemove={removeMeaning} />}
            {stored.installed.map((item) => (
              <li key={item.key} data-plugin-item={item.key}>
                <span>{nameOf(item.key)}</span> <span className="zq-hint" data-plugin-size="">{size(item.bytes)}</span>
                <button type="button" className="zq-button" data-plugin-remove={item.key} onClick={() => remove(item.key)}>
                  {t('plugins.removeOne', { size: size(item.bytes) })}
                </button>
              </li>
            ))}
            {stored.shared > 0 && (
              <li data-plugin-item="engine">
                <span>{t('plugins.engine')}</span> <span className="zq-hint" data-plugin-size="">{size(stored.shared)}</span>
              </li>
            )}
          </ul>
        </section>
      )}
      {ask && (
        <div className="zq-callout" role="alertdialog" aria-label={t('plugins.confirmTitle')} data-plugin-confirm={ask.kind}>
          {confirmText && <p>{confirmText}</p>}
          {(ask.kind !== 'removeAll' || anyJob) && <p>{t('plugins.stopsWork')}</p>}
          <div className="zq-own-storage-actions">
            <button
              type="button"
              className="zq-button zq-button-danger"
              data-plugin-confirm-yes=""
              onClick={() => {
                setAsk(null);
                if (ask.kind === 'removeAll') {
                  void manager.removeAll();
                  removeMeaning();
                }
                else if (ask.kind === 'remove') void manager.remove(ask.key);
                else manager.setEnabled(ask.key, false);
              }}
            >
              {ask.kind === 'off' ? t('plugins.turnOff') : t('plugins.remove')}
            </button>
            <button type="button" className="zq-button" onClick={() => setAsk(null)}>
              {t('plugins.keep')}
            </button>
          </div>
        </div>
      )}
      {placed.some(({ here }) => here) && (
        <section data-plugin-group="onDevice">
          <h3>{t('plugins.onDevice')}</h3>
          {placed.filter(({ here }) => here).map(({ element }) => element)}
        </section>
      )}
      {placed.some(({ here }) => !here) && (
        <section data-plugin-group="add">
          <h3>{t('plugins.add')}</h3>
          {placed.filter(({ here }) => !here).map(({ element }) => element)}
        </section>
      )}
      {catalogue.runtime && (
        <p className="zq-hint" data-plugin-footer="">
          {t('plugins.footer', { host: hostName, size: size(catalogue.runtime.bytes) })}
        </p>
      )}
    </div>
  );
}
