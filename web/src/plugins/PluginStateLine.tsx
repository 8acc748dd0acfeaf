// The one line under a plugin that tells where its download stands: waiting, progress, a failure,
// or that the demo cannot download. Nothing for a plugin at rest.
import { useTranslation } from 'react-i18next';
import { formatPluginSize } from './pluginSizes';
import type { PluginStatus } from './pluginState';

export function PluginStateLine({ state, name }: { state: PluginStatus; name: string }) {
  const { t, i18n } = useTranslation('settings');
  const size = (bytes: number) => formatPluginSize(bytes, i18n.language);
  switch (state.status) {
    case 'downloading':
      if (state.waiting) return <p className="zq-hint" data-plugin-line="waiting">{t('plugins.line.waiting')}</p>;
      return (
        <div className="zq-plugin-line" data-plugin-line="downloading">
          <progress max={state.total} value={state.loaded} aria-label={t('plugins.line.downloading', { name })} />
          <span className="zq-hint">{t('plugins.line.progress', { current: size(state.loaded), target: size(state.total) })}</span>
        </div>
      );
    case 'loading':
      return <p className="zq-hint" data-plugin-line="loading">{t('plugins.line.loading', { name })}</p>;
    case 'unavailable':
      return <p className="zq-hint" data-plugin-line="unavailable">{t('plugins.line.unavailable')}</p>;
    case 'error':
      return (
        <p className="zq-error" role="alert" data-plugin-line="error">
          {state.reason === 'space' ? t('plugins.line.space') : t('plugins.line.failed')}
        </p>
      );
    default:
      return null;
  }
}
