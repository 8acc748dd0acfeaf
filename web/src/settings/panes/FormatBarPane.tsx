// The toolbar pane: the arrangement board of the typing or the drawing toolbar, and a reset of the
// shown layout.
import { useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { readText, writeText } from '../../core/storage';
import { FormatBarBoard } from '../../editor/FormatBarBoard';
import { DRAWING_TOOLBAR, TYPING_TOOLBAR } from '../../editor/toolbarLayout';
import { useToolbarLayout } from '../../editor/useToolbarLayout';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { firstTab, PaneTabs } from './PaneTabs';
import { useSettingsRecord } from './useSettingsRecord';
import './panes.css';

export const BAR_POSITION_KEY = 'tessellarium.barPosition';
type Tab = 'typing' | 'drawing';
const TABS: readonly Tab[] = ['typing', 'drawing'];

// A request from the drawing toolbar's "Customize toolbar" wins once when the pane opens.
let pendingTab: Tab | null = null;
export function requestToolbarTab(tab: Tab): void {
  pendingTab = tab;
}

const positionListeners = new Set<() => void>();
const readPosition = (): 'top' | 'bottom' => (readText(BAR_POSITION_KEY) === 'bottom' ? 'bottom' : 'top');
function setPosition(position: 'top' | 'bottom'): void {
  writeText(BAR_POSITION_KEY, position);
  for (const listener of [...positionListeners]) listener();
}
const subscribePosition = (listener: () => void) => {
  positionListeners.add(listener);
  return () => {
    positionListeners.delete(listener);
  };
};

export function FormatBarPane({ initialTab }: { initialTab?: string } = {}) {
  const { t } = useTranslation(['settings', 'editor']);
  const { settings, mutate } = useSettingsRecord();
  const [tab, setTab] = useState<Tab>(() => {
    const requested = pendingTab ?? initialTab;
    pendingTab = null;
    return firstTab('formatBar', TABS, requested);
  });
  const typing = useToolbarLayout({ register: 'layout', model: TYPING_TOOLBAR, formatBar: settings.formatBar, mutateSettings: mutate });
  const drawing = useToolbarLayout({ register: 'drawing', model: DRAWING_TOOLBAR, formatBar: settings.formatBar, mutateSettings: mutate });
  const position = useSyncExternalStore(subscribePosition, readPosition);
  const shown = tab === 'typing' ? typing : drawing;

  return (
    <section className="zq-pane" data-pane="formatBar">
      <PaneTabs
        pane="formatBar"
        label={t('settings:panes.formatBar.title')}
        current={tab}
        onChange={setTab}
        tabs={[
          { id: 'typing', label: t('settings:panes.formatBar.typing') },
          { id: 'drawing', label: t('settings:panes.formatBar.drawing') },
        ]}
      />
      {tab === 'typing' ? <p className="zq-hint">{t('settings:panes.formatBar.markdownNote')}</p> : null}
      <div data-setting={tab === 'typing' ? 'formatBar.layout' : 'formatBar.drawingLayout'}>
        {tab === 'typing' ? (
          <FormatBarBoard key="typing" {...typing.board} heading={t('settings:panes.formatBar.buttons')} position={position} onPositionChange={setPosition} />
        ) : (
          <FormatBarBoard
            key="drawing"
            {...drawing.board}
            heading={t('settings:panes.formatBar.buttons')}
            bar={{ model: DRAWING_TOOLBAR, look: (key) => (key.startsWith('separator') ? t('editor:toolbar.divider') : t(`editor:toolbar.drawing.${key}`)), hiddenNote: t('editor:toolbar.board.drawingHiddenNote') }}
          />
        )}
      </div>
      <div className="zq-pane-footer">
        <ConfirmButton className="zq-pane-reset" onConfirm={() => shown.board.onUpdate(() => shown.model.stock())} confirmLabel={t('settings:panes.resetConfirm')}>
          {t('settings:panes.reset')}
        </ConfirmButton>
      </div>
    </section>
  );
}
