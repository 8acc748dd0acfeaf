// The design pane: mode, the light and dark theme galleries with their stars, app size, icon weight,
// theme app icons and the colours of folders and tags.
import { useTranslation } from 'react-i18next';
import { APP_ZOOM_STEPS, ICON_WEIGHTS, appZoomSupported, resetLooks, setAppZoom, useAppZoom, useLooks, type Shade } from '../../themes/looks';
import { ThemesSection } from '../../themes/ThemeGallery';
import { SwitchRow } from '../../ui/Presentational';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { resetDesignFields, tintChoice, withTint, type TintChoice } from './paneRules';
import { ChoiceRow } from './rows';
import { useSettingsRecord } from './useSettingsRecord';
import './panes.css';

/** The name of a built-in theme. */
export function useThemeName(): (shade: Shade, id: string) => string {
  const { t } = useTranslation('settings');
  return (shade, id) => t(`panes.design.themeNames.${shade}.${id}`);
}

export function DesignPane() {
  const { t, i18n } = useTranslation('settings');
  const looks = useLooks();
  const { appZoom } = useAppZoom();
  const { settings, mutate } = useSettingsRecord();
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
      <ThemesSection />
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
