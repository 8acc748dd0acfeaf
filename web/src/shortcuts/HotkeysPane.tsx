// The Hotkeys pane of the settings window: the typing shortcuts in groups with the single-key
// switch and the cheat-sheet link, the drawing editor's keys, and the quick switcher's guide.
import { useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { Kbd, SwitchRow } from '../ui/Presentational';
import { VedudActionsTab } from '../notesView/VedudGuideTab';
import { DRAWING_GROUPS, chordText, drawingRowKeys, shownGroups, type HotkeyChord } from './hotkeyRows';
import { desktopApp, setSingleKeys, shortcutPlatform, singleKeysOn, type ShortcutOs } from './shortcuts';
import './hotkeys.css';

export type HotkeysTab = 'typing' | 'drawing' | 'vedud';

export interface HotkeysPaneProps {
  initialTab?: HotkeysTab;
  /** The guide's links to the quick switcher's task and calendar lines. */
  onOpenTasksVedud?: () => void;
  onOpenCalendarVedud?: () => void;
  /** Where the pane reads its platform; the page's own unless a harness says otherwise. */
  platform?: ShortcutOs;
  desktop?: boolean;
}

export const CHEAT_SHEET_PATH = '/help/keyboard-shortcuts/cheat-sheet';

function touchOnly(): boolean {
  try {
    return navigator.maxTouchPoints > 0 && !window.matchMedia('(any-pointer: fine)').matches;
  } catch {
    return false;
  }
}

function Chord({ chord }: { chord: HotkeyChord }) {
  const caps = (list: string[]) => list.map((cap, index) => <Kbd key={index}>{cap}</Kbd>);
  return (
    <span className="zq-hotkey-chord" aria-hidden="true">
      {caps(chord.caps)}
      {chord.to ? (
        <>
          <span className="zq-hotkey-range">–</span>
          {caps(chord.to)}
        </>
      ) : null}
    </span>
  );
}

function TypingTab({ platform, desktop }: { platform: ShortcutOs; desktop: boolean }) {
  const { t } = useTranslation('hotkeys');
  const [singleKeys, setSingle] = useState(singleKeysOn);
  return (
    <div className="zq-hotkeys-tab" data-tab="typing">
      <a className="zq-hotkeys-cheat-sheet" href={`${CHEAT_SHEET_PATH}${desktop ? '?app=desktop' : ''}`} target="_blank" rel="noreferrer">
        {t('cheatSheet')}
      </a>
      <SwitchRow
        setting="hotkeys.singleKeys"
        label={t('singleKeys.label')}
        description={t('singleKeys.description')}
        checked={singleKeys}
        onChange={(on) => {
          setSingleKeys(on);
          setSingle(on);
        }}
      />
      <div data-setting="hotkeys.typing">
        {shownGroups(platform, desktop).map(({ group, rows }) => (
          <section key={group.id} className="zq-hotkeys-group" data-group={group.id}>
            <h3>{t(`groups.${group.id}`)}</h3>
            <dl>
              {rows.map(({ row, chords }) => (
                <div key={row.id} className="zq-hotkeys-row" data-row={row.id}>
                  <dt>{t(`rows.${row.id}`)}</dt>
                  <dd aria-label={chords.map((chord) => chordText(chord, platform)).join(' / ')}>
                    {chords.map((chord, index) => (
                      <Chord key={index} chord={chord} />
                    ))}
                  </dd>
                </div>
              ))}
            </dl>
          </section>
        ))}
      </div>
      <p className="zq-hint">{t('typingNote')}</p>
    </div>
  );
}

/** The drawing hotkey table with the cheat-sheet link: the settings' tab and the drawing's own window. */
export function DrawingHotkeyList({ platform = shortcutPlatform }: { platform?: ShortcutOs }) {
  const { t } = useTranslation('hotkeys');
  return (
    <div className="zq-hotkeys-tab" data-tab="drawing" data-setting="hotkeys.drawing">
      <a className="zq-hotkeys-cheat-sheet" href={`${CHEAT_SHEET_PATH}?app=drawing`} target="_blank" rel="noreferrer">
        {t('cheatSheet')}
      </a>
      {DRAWING_GROUPS.map((group) => (
        <section key={group.id} className="zq-hotkeys-group" data-group={group.id}>
          <h3>{t(`drawingGroups.${group.id}`)}</h3>
          <dl>
            {group.rows.map((row) => {
              const shown = drawingRowKeys(row, platform);
              return (
                <div key={row.id} className="zq-hotkeys-row" data-row={row.id}>
                  <dt>{t(`drawing.${row.id}`)}</dt>
                  <dd aria-label={shown.join(' / ')}>
                    {shown.map((text) => (
                      <Kbd key={text}>{text}</Kbd>
                    ))}
                  </dd>
                </div>
              );
            })}
          </dl>
        </section>
      ))}
    </div>
  );
}

export function HotkeysPane({ initialTab = 'typing', onOpenTasksVedud, onOpenCalendarVedud, platform = shortcutPlatform, desktop = desktopApp() }: HotkeysPaneProps = {}): ReactElement {
  const { t } = useTranslation('hotkeys');
  const guideOnly = touchOnly();
  const [tab, setTab] = useState<HotkeysTab>(guideOnly ? 'vedud' : initialTab);
  const tabs: HotkeysTab[] = guideOnly ? ['vedud'] : ['typing', 'drawing', 'vedud'];
  return (
    <div className="zq-hotkeys">
      {tabs.length > 1 ? (
        <div role="tablist" className="zq-hotkeys-tabs" aria-label={t('tabsLabel')}>
          {tabs.map((id) => (
            <button key={id} type="button" role="tab" data-hotkeys-tab={id} aria-selected={tab === id} onClick={() => setTab(id)}>
              {t(`tabs.${id}`)}
            </button>
          ))}
        </div>
      ) : null}
      {tab === 'typing' ? <TypingTab platform={platform} desktop={desktop} /> : null}
      {tab === 'drawing' ? <DrawingHotkeyList platform={platform} /> : null}
      {tab === 'vedud' ? (
        <div className="zq-hotkeys-tab" data-tab="vedud" data-setting="hotkeys.vedud">
          <VedudActionsTab onOpenQuickAdd={onOpenTasksVedud} onOpenQuickEvents={onOpenCalendarVedud} />
        </div>
      ) : null}
    </div>
  );
}
