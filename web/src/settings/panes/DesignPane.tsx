// The design pane: mode, the light and dark theme galleries with their stars, app size, icon weight,
// theme app icons and the colours of folders and tags.
import { Star } from '@phosphor-icons/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { substringMatcher } from '../../textMatching/textMatching';
import { APP_ZOOM_STEPS, BUILT_IN_THEMES, ICON_WEIGHTS, appZoomSupported, resetLooks, setAppZoom, useAppZoom, useLooks, type Shade } from '../../themes/looks';
import { SwitchRow } from '../../ui/Presentational';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { setFavoriteThemes, toggleFavoriteTheme, useFavoriteThemes } from './favoriteThemes';
import { resetDesignFields, tintChoice, withTint, type TintChoice } from './paneRules';
import { ChoiceRow } from './rows';
import { useSettingsRecord } from './useSettingsRecord';
import './panes.css';

/** The name of a built-in theme. */
export function useThemeName(): (shade: Shade, id: string) => string {
  const { t } = useTranslation('settings');
  return (shade, id) => t(`panes.design.themeNames.${shade}.${id}`);
}

function Gallery({ shade, query }: { shade: Shade; query: string }) {
  const { t } = useTranslation('settings');
  const looks = useLooks();
  const favorites = useFavoriteThemes();
  const name = useThemeName();
  const [left, setLeft] = useState<{ id: string; before: string[] } | null>(null);
  const match = substringMatcher(query);
  const themes = BUILT_IN_THEMES[shade].filter((id) => query.trim() === '' || match(name(shade, id)) !== null);
  const chosen = shade === 'light' ? looks.lightTheme : looks.darkTheme;
  return (
    <div className="zq-theme-gallery" data-gallery={shade}>
      <h4>{t(`panes.design.${shade}Themes`)}</h4>
      <p className="zq-hint">{t(`panes.design.${shade}ThemesHint`)}</p>
      {themes.length === 0 ? <p className="zq-hint">{t('panes.design.noResults')}</p> : null}
      <div className="zq-pane-choices">
        {themes.map((id) => {
          const starred = favorites[shade].includes(id);
          return (
            <div key={id} className="zq-theme-card" data-theme-card={`${shade}:${id}`}>
              <button type="button" aria-pressed={chosen === id} className={chosen === id ? 'zq-segment zq-selected' : 'zq-segment'} onClick={() => looks.setColorTheme(shade, id)}>
                {name(shade, id)}
              </button>
              <button
                type="button"
                className="zq-icon-button"
                aria-pressed={starred}
                aria-label={t('panes.design.star', { name: name(shade, id) })}
                onClick={() => {
                  const outcome = toggleFavoriteTheme(shade, id);
                  setLeft(outcome.dropped ? { id: outcome.dropped, before: outcome.before } : null);
                }}
              >
                <Star size={16} weight={starred ? 'fill' : 'regular'} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      {left ? (
        <p className="zq-hint" role="status">
          {t('panes.design.leftMenu', { name: name(shade, left.id) })}{' '}
          <button
            type="button"
            className="zq-link-button"
            onClick={() => {
              setFavoriteThemes(shade, left.before);
              setLeft(null);
            }}
          >
            {t('panes.design.undo')}
          </button>
        </p>
      ) : null}
    </div>
  );
}

export function DesignPane() {
  const { t, i18n } = useTranslation('settings');
  const looks = useLooks();
  const { appZoom } = useAppZoom();
  const { settings, mutate } = useSettingsRecord();
  const [query, setQuery] = useState('');
  const percent = new Intl.NumberFormat(i18n.language, { style: 'percent' });
  return (
    <section className="zq-pane" data-pane="design">
      <ChoiceRow
        setting="appearance.mode"
        label={t('panes.design.mode')}
        hint={t('panes.design.modeHint')}
        value={looks.themeMode}
        onChange={(mode) => mode !== looks.themeMode && looks.setThemeMode(mode)}
        options={(['auto', 'light', 'dark'] as const).map((mode) => ({ value: mode, label: t(`panes.design.modes.${mode}`) }))}
      />
      <div className="zq-row zq-row-block" data-setting="appearance.theme">
        <h3>{t('panes.design.themes')}</h3>
        <input type="search" className="zq-input" aria-label={t('panes.design.searchThemes')} placeholder={t('panes.design.searchThemes')} value={query} onChange={(event) => setQuery(event.target.value)} />
        <Gallery shade="light" query={query} />
        <Gallery shade="dark" query={query} />
        <p className="zq-hint">{t('panes.design.starNote')}</p>
      </div>
      {appZoomSupported() ? (
        <ChoiceRow
          setting="appearance.appZoom"
          label={t('panes.design.appZoom')}
          hint={t('panes.design.appZoomHint')}
          value={String(appZoom)}
          onChange={(value) => setAppZoom(Number(value))}
          options={APP_ZOOM_STEPS.map((step) => ({ value: String(step), label: percent.format(step) }))}
        />
      ) : null}
      <ChoiceRow
        setting="appearance.iconWeight"
        label={t('panes.design.iconWeight')}
        hint={t('panes.design.iconWeightHint')}
        value={looks.iconWeight}
        onChange={looks.setIconWeight}
        options={ICON_WEIGHTS.map((weight) => ({ value: weight, label: t(`panes.design.weights.${weight}`) }))}
      />
      <SwitchRow setting="appearance.themeIcons" label={t('panes.design.themeIcons')} description={t('panes.design.themeIconsHint')} checked={looks.themeIconsEnabled} onChange={looks.setThemeIconsEnabled} />
      <ChoiceRow<TintChoice>
        setting="appearance.tintNotes"
        label={t('panes.design.tint')}
        hint={t('panes.design.tintHint')}
        value={tintChoice(settings)}
        onChange={(choice) => mutate((current) => withTint(current, choice))}
        options={[
          { value: 'background', label: t('panes.design.tints.background') },
          { value: 'accent', label: t('panes.design.tints.accent') },
          { value: 'off', label: t('panes.design.tints.off') },
        ]}
      />
      <div className="zq-pane-footer">
        <ConfirmButton
          className="zq-pane-reset"
          onConfirm={() => {
            resetLooks();
            if (appZoomSupported()) setAppZoom(1);
            mutate(resetDesignFields);
          }}
          confirmLabel={t('panes.resetConfirm')}
        >
          {t('panes.reset')}
        </ConfirmButton>
      </div>
    </section>
  );
}
