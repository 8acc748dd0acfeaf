// The tasks pane: where checked tasks go, how they look, the completion stamp and the checkbox
// effects switch with the effect picker; its second tab is the quick-task guide.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { EffectPicker } from '../../checkboxEffects/EffectPicker';
import { VedudGuideTab } from '../../notesView/VedudGuideTab';
import { SwitchRow } from '../../ui/Presentational';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { checkedTaskPlacement, type UserSettings } from '../userSettings';
import { firstTab, PaneTabs } from './PaneTabs';
import { resetTaskFields, withEffects, withPlacement, type Placement } from './paneRules';
import { ChoiceRow } from './rows';
import { useSettingsRecord } from './useSettingsRecord';
import './panes.css';

type Tab = 'checkboxes' | 'vedud';

export function TasksPane({ initialTab, onOpenVedudActions }: { initialTab?: string; onOpenVedudActions?: () => void } = {}) {
  const { t } = useTranslation('settings');
  const [tab, setTab] = useState<Tab>(() => firstTab('tasks', ['checkboxes', 'vedud'] as const, initialTab));
  const { settings, mutate, bind } = useSettingsRecord();
  const style = bind('checkedTaskStyle');
  return (
    <section className="zq-pane" data-pane="tasks">
      <PaneTabs
        pane="tasks"
        label={t('panes.tasks.title')}
        current={tab}
        onChange={setTab}
        tabs={[
          { id: 'checkboxes', label: t('panes.tasks.checkboxes') },
          { id: 'vedud', label: t('panes.tasks.vedud') },
        ]}
      />
      {tab === 'vedud' ? (
        <VedudGuideTab {...(onOpenVedudActions ? { onOpenAllActions: onOpenVedudActions } : {})} />
      ) : (
        <>
          <ChoiceRow<Placement>
            setting="appearance.sinkChecked"
            label={t('panes.tasks.whenChecked')}
            value={checkedTaskPlacement(settings.sinkCheckedTasks, settings.groupCheckedTasks)}
            onChange={(placement) => mutate((current) => withPlacement(current, placement))}
            options={[
              { value: 'keep', label: t('panes.tasks.placement.keep') },
              { value: 'sink', label: t('panes.tasks.placement.sink') },
              { value: 'group', label: t('panes.tasks.placement.group') },
            ]}
          />
          <ChoiceRow<UserSettings['checkedTaskStyle']>
            setting="appearance.checkedTaskStyle"
            label={t('panes.tasks.checkedItems')}
            hint={t('panes.tasks.checkedItemsHint')}
            value={style.value}
            onChange={style.onChange}
            options={(['fade-strike', 'fade', 'strike', 'none'] as const).map((value) => ({ value, label: <span className={`zq-task-sample zq-task-${value}`}>{t(`panes.tasks.styles.${value}`)}</span> }))}
          />
          <SwitchRow setting="appearance.taskDoneStamp" label={t('panes.tasks.doneStamp')} description={t('panes.tasks.doneStampHint')} checked={settings.taskDoneStamp} onChange={(on) => mutate((current) => ({ ...current, taskDoneStamp: on }))} />
          <SwitchRow setting="appearance.taskConfetti" label={t('panes.tasks.effects')} description={t('panes.tasks.effectsHint')} checked={settings.taskConfetti} onChange={(on) => mutate((current) => withEffects(current, on))} />
          <EffectPicker
            enabled={settings.taskConfetti}
            effects={settings.taskCheckboxEffects}
            onEffectsChange={(list) => mutate((current) => ({ ...current, taskCheckboxEffects: list }))}
            resetButton={
              <ConfirmButton className="zq-pane-reset" onConfirm={() => mutate(resetTaskFields)} confirmLabel={t('panes.resetConfirm')}>
                {t('panes.reset')}
              </ConfirmButton>
            }
          />
        </>
      )}
    </section>
  );
}
