// The smart-connections card of the settings pane "Plugins": download, switch on and off, the tag
// and folder suggestions switch and the way to the duplicates sheet.
import { Trans, useTranslation } from 'react-i18next';
import { openWebPage } from '../about/openPage';
import { ensureSmartConnectionsLoaded } from '../i18n';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import { formatPluginSize } from '../plugins/pluginSizes';
import { PluginStateLine } from '../plugins/PluginStateLine';
import { pluginState, usePluginStateVersion, type PluginStatus } from '../plugins/pluginState';
import { updateSettings } from '../settings/settingsStore';
import { openSettings } from '../settings/window/settingsRequests';
import { helpSearchAddress } from '../settings/window/SettingsSearchResults';
import { loadMeaningModule, MEANING_PLUGIN, meaningBytes, meaningModule, MODEL_PAGE_URL, openDuplicates, setSuggestionsOn, suggestionsOn, useMeaningVersion } from './onDeviceAi';
import './smartConnections.css';

type ModelModule = Awaited<ReturnType<typeof loadMeaningModule>>;
const withModel = (run: (module: ModelModule) => unknown) => {
  void loadMeaningModule().then(run, () => undefined);
};

export function SmartConnectionsCard({ status }: { status: PluginStatus }) {
  const { t, i18n } = useTranslation('smartConnections');
  const ready = useTextsLoaded(ensureSmartConnectionsLoaded);
  useMeaningVersion();
  if (!ready) return null;
  const title = t('title');
  const size = formatPluginSize(meaningBytes(), i18n.language);
  const here = status.status === 'on' || status.status === 'kept' || status.status === 'loading';
  const indexReady = meaningModule()?.MEANING_INDEX_OPS.ready() === true;
  const suggestions = suggestionsOn();
  return (
    <section className="zq-plugin-card" data-plugin-card="smartConnections" data-setting="plugins.smartConnections">
      <div className="zq-row">
        <div className="zq-row-text">
          <strong>{title}</strong>
          <p className="zq-hint">
            <Trans t={t} i18nKey="description" components={{ model: <a href={MODEL_PAGE_URL} target="_blank" rel="noopener noreferrer" /> }} />
          </p>
          <p className="zq-hint">
            {size} ·{' '}
            <a
              href={helpSearchAddress(title, i18n.language)}
              onClick={(event) => {
                event.preventDefault();
                openWebPage(helpSearchAddress(title, i18n.language));
              }}
            >
              {t('howItWorks')}
            </a>
          </p>
          {status.status === 'kept' && <p className="zq-hint">{t('kept')}</p>}
        </div>
        {here ? (
          <button
            type="button"
            role="switch"
            aria-checked={status.status === 'on'}
            aria-label={title}
            disabled={status.status === 'loading'}
            className={`zq-switch${status.status === 'on' ? ' zq-on' : ''}`}
            data-plugin-switch="smartConnections"
            onClick={() => withModel((model) => (status.status === 'on' ? model.turnMeaningOff() : model.turnMeaningOn()))}
          >
            <span className="zq-switch-knob" />
          </button>
        ) : status.status === 'downloading' ? (
          <button type="button" className="zq-button" data-plugin-cancel="smartConnections" onClick={() => withModel((model) => model.cancelMeaningDownload())}>
            {t('cancel')}
          </button>
        ) : (
          <button
            type="button"
            className="zq-button"
            data-plugin-download="smartConnections"
            onClick={() => {
              // The meaning neighbours show in the related notes, so those come on with the download.
              updateSettings((current) => (current.linkSuggestions ? current : { ...current, linkSuggestions: true }));
              withModel((model) => model.turnMeaningOn());
            }}
          >
            {t('download', { size })}
          </button>
        )}
      </div>
      <PluginStateLine state={status} name={title} />
      {status.status === 'on' && (
        <>
          <div className="zq-row" data-setting="plugins.suggestions">
            <div className="zq-row-text">
              <strong>{t('suggestions')}</strong>
              <p className="zq-hint">{t('suggestionsHint')}</p>
            </div>
            <button type="button" role="switch" aria-checked={suggestions} aria-label={t('suggestions')} className={`zq-switch${suggestions ? ' zq-on' : ''}`} data-meaning-suggestions-switch="" onClick={() => setSuggestionsOn(!suggestions)}>
              <span className="zq-switch-knob" />
            </button>
          </div>
          <div className="zq-row" data-setting="plugins.duplicates">
            <div className="zq-row-text">
              <strong>{t('duplicates.title')}</strong>
            </div>
            <button type="button" className="zq-button" data-find-duplicates="" disabled={!indexReady} onClick={openDuplicates}>
              {indexReady ? t('duplicates.find') : t('duplicates.reading')}
            </button>
          </div>
        </>
      )}
    </section>
  );
}

/** The model's line in the pane's list of what is on this device. */
export function SmartConnectionsItem({ size, removeLabel, onRemove }: { size: string; removeLabel: string; onRemove: () => void }) {
  const { t } = useTranslation('smartConnections');
  const ready = useTextsLoaded(ensureSmartConnectionsLoaded);
  return (
    <li data-plugin-item="smartConnections">
      <span>{ready ? t('title') : ''}</span> <span className="zq-hint" data-plugin-size="">{size}</span>
      <button type="button" className="zq-button" data-plugin-remove="smartConnections" onClick={onRemove}>
        {removeLabel}
      </button>
    </li>
  );
}

/** The editor pane's line under "Suggested connections": whether smart connections is on, and the way to its card. */
export function SmartConnectionsLink() {
  const { t } = useTranslation('smartConnections');
  const ready = useTextsLoaded(ensureSmartConnectionsLoaded);
  usePluginStateVersion();
  if (!ready) return null;
  const on = pluginState.get(MEANING_PLUGIN).status === 'on';
  return (
    <div className="zq-row" data-setting="appearance.smartConnectionsLink">
      <div className="zq-row-text">
        <strong>{t('title')}</strong>
        <p className="zq-hint" data-meaning-state={on ? 'on' : 'off'}>
          {on ? t('state.on') : t('state.off')}
        </p>
      </div>
      <button type="button" className="zq-button" onClick={() => openSettings({ category: 'downloads', setting: 'plugins.smartConnections' })}>
        {t('manage')}
      </button>
    </div>
  );
}
