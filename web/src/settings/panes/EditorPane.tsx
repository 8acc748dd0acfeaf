// The editor pane: how writing looks on this device and in the account (display), and how the
// editor behaves (behaviour), each tab ending in its reset.
import { useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { readText, writeText } from '../../core/storage';
import { HelpQuestions } from '../../help/HelpQuestions';
import { pageNumberText, type PageNumbers, type PagePlacement } from '../pagePrefs';
import { NOTE_FONTS, TEXT_SIZES, lookSetters, resetBehaviorLooks, resetWritingLooks, useLooks, type NoteFont } from '../../themes/looks';
import { SwitchRow } from '../../ui/Presentational';
import { SelectMenu } from '../../ui/SelectMenu';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { installedFonts } from './installedFonts';
import { firstTab, PaneTabs } from './PaneTabs';
import { resetEditorBehaviorFields, resetEditorDisplayFields } from './paneRules';
import { ChoiceRow } from './rows';
import { useSettingsRecord } from './useSettingsRecord';
import { SmartConnectionsLink } from '../../smartConnections/SmartConnectionsCard';
import './panes.css';

export const LINE_NUMBERS_KEY = 'tessellarium.lineNumbers';
const TEXT_SIZE_PX = [9, 11, 13, 15, 17];
const TEXT_SIZE_NAMES = ['smallest', 'small', 'default', 'large', 'largest'];
const BUILT_IN_FONT: Record<NoteFont, string> = { sans: 'Inter', serif: 'Literata', mono: 'JetBrains Mono' };
const FONT_STACK: Record<NoteFont, string> = { sans: 'var(--zq-font-ui)', serif: 'var(--zq-font-reading)', mono: 'var(--zq-font-mono)' };
type Tab = 'display' | 'behavior';

const lineNumberListeners = new Set<() => void>();
const subscribeLineNumbers = (listener: () => void) => {
  lineNumberListeners.add(listener);
  return () => {
    lineNumberListeners.delete(listener);
  };
};
function setLineNumbers(on: boolean): void {
  writeText(LINE_NUMBERS_KEY, on ? '1' : '0');
  for (const listener of [...lineNumberListeners]) listener();
}

const touchOnly = () => {
  try {
    return (globalThis.matchMedia?.('(pointer: coarse)').matches ?? false) && !(globalThis.matchMedia?.('(any-pointer: fine)').matches ?? true);
  } catch {
    return false;
  }
};

export function EditorPane({ initialTab }: { initialTab?: string } = {}) {
  const { t } = useTranslation('settings');
  const [tab, setTab] = useState<Tab>(() => firstTab('editor', ['display', 'behavior'] as const, initialTab));
  return (
    <section className="zq-pane" data-pane="editor">
      <PaneTabs
        pane="editor"
        label={t('panes.editor.title')}
        current={tab}
        onChange={setTab}
        tabs={[
          { id: 'display', label: t('panes.editor.display') },
          { id: 'behavior', label: t('panes.editor.behavior') },
        ]}
      />
      {tab === 'display' ? <DisplayTab /> : <BehaviorTab />}
    </section>
  );
}

function FontPicker({ family, chosen }: { family: NoteFont; chosen: string | undefined }) {
  const { t } = useTranslation('settings');
  const found = useMemo(() => installedFonts(family), [family]);
  const missing = chosen !== undefined && !found.includes(chosen);
  const familyName = t(`panes.editor.font.${family}`);
  return (
    <div className="zq-pane-font" data-font-family={family}>
      <span>{t('panes.editor.fontFor', { font: familyName })}</span>
      <SelectMenu
        value={chosen ?? ''}
        ariaLabel={t('panes.editor.fontFor', { font: familyName })}
        onChange={(name) => lookSetters.setCustomFont(family, name)}
        options={[{ value: '', label: BUILT_IN_FONT[family] }, ...(missing && chosen ? [chosen] : []).concat(found).map((name) => ({ value: name, label: name }))]}
      />
      <p className="zq-hint">{missing ? t('panes.editor.fontMissing', { font: familyName }) : t('panes.editor.fontAny')}</p>
    </div>
  );
}

function DisplayTab() {
  const { t } = useTranslation('settings');
  const looks = useLooks();
  const { settings, mutate, bind } = useSettingsRecord();
  const lineNumbers = useSyncExternalStore(subscribeLineNumbers, () => readText(LINE_NUMBERS_KEY) === '1');
  const pages = settings.pageNumbers;
  const setPages = (change: Partial<PageNumbers>) => mutate((current) => ({ ...current, pageNumbers: { ...current.pageNumbers, ...change } }));
  const narrow = typeof window !== 'undefined' && window.innerWidth < 640;
  return (
    <>
      <div className="zq-row" data-setting="appearance.textSize">
        <div className="zq-row-text">
          <span>{t('panes.editor.textSize')}</span>
          <p className="zq-hint">{t('panes.editor.textSizeHint')}</p>
        </div>
        <div role="radiogroup" aria-label={t('panes.editor.textSize')} className="zq-segmented">
          {TEXT_SIZES.map((size, index) => (
            <button key={size} type="button" role="radio" aria-checked={looks.textSize === size} aria-label={t(`panes.editor.size.${TEXT_SIZE_NAMES[index]}`)} className={looks.textSize === size ? 'zq-segment zq-selected' : 'zq-segment'} onClick={() => looks.setTextSize(size)}>
              <span style={{ fontSize: TEXT_SIZE_PX[index] }} aria-hidden="true">
                A
              </span>
            </button>
          ))}
        </div>
      </div>
      <ChoiceRow
        setting="appearance.lineSpacing"
        label={t('panes.editor.lineSpacing')}
        hint={t('panes.editor.lineSpacingHint')}
        {...bind('lineSpacing')}
        options={[
          { value: 'tight', label: t('panes.editor.spacing.tight') },
          { value: 'compact', label: t('panes.editor.spacing.default') },
          { value: 'normal', label: t('panes.editor.spacing.relaxed') },
        ]}
      />
      <ChoiceRow
        setting="appearance.noteFont"
        label={t('panes.editor.noteFont')}
        hint={t('panes.editor.noteFontHint')}
        value={looks.noteFont}
        onChange={looks.setNoteFont}
        options={NOTE_FONTS.map((family) => ({ value: family, label: <span style={{ fontFamily: FONT_STACK[family] }}>{t(`panes.editor.font.${family}`)}</span> }))}
      >
        {NOTE_FONTS.map((family) => (
          <FontPicker key={family} family={family} chosen={looks.customFonts[family]} />
        ))}
      </ChoiceRow>
      <HelpQuestions surface="noteFont" />
      <ChoiceRow
        setting="appearance.nestedNumbers"
        label={t('panes.editor.nestedNumbers')}
        hint={t('panes.editor.nestedNumbersHint')}
        {...bind('nestedNumbers')}
        options={[
          { value: 'flat', label: '1, 1, 1' },
          { value: 'outline', label: '1.1.1' },
        ]}
      />
      {narrow ? null : (
        <ChoiceRow
          setting="appearance.contentWidth"
          label={t('panes.editor.width')}
          hint={t('panes.editor.widthHint')}
          value={looks.contentWidth}
          onChange={looks.setContentWidth}
          options={(['default', 'wide', 'full'] as const).map((width) => ({ value: width, label: t(`panes.editor.widths.${width}`) }))}
        />
      )}
      <ChoiceRow
        setting="appearance.editor"
        label={t('panes.editor.editor')}
        hint={t('panes.editor.editorHint')}
        {...bind('editorMode')}
        options={[
          { value: 'formatted', label: t('panes.editor.formatted') },
          { value: 'markdown', label: t('panes.editor.markdown') },
        ]}
      />
      <SwitchRow setting="appearance.invisibles" label={t('panes.editor.invisibles')} description={t('panes.editor.invisiblesHint')} checked={looks.invisibles} onChange={looks.setInvisibles} />
      <SwitchRow setting="appearance.lineNumbers" label={t('panes.editor.lineNumbers')} description={t('panes.editor.lineNumbersHint')} checked={lineNumbers} onChange={setLineNumbers} />
      <ChoiceRow<PagePlacement>
        setting="appearance.pageNumbers"
        label={t('panes.editor.pageNumbers')}
        value={pages.placement}
        onChange={(placement) => setPages({ placement })}
        options={(['off', 'left', 'center', 'right'] as const).map((placement) => ({ value: placement, label: t(`panes.editor.pagePlacement.${placement}`) }))}
      >
        {pages.placement === 'off' ? null : (
          <div className="zq-pane-example">
            <ChoiceRow<'of' | 'number'>
              setting="appearance.pageNumberStyle"
              label={t('panes.editor.numberStyle')}
              value={pages.format}
              onChange={(format) => setPages({ format })}
              options={[
                { value: 'of', label: '1 / 4' },
                { value: 'number', label: '1' },
              ]}
            />
            <span>{t('panes.editor.showIn')}</span>
            {(['print', 'fullScreen', 'editor'] as const).map((place) => (
              <label key={place} className="zq-check">
                <input type="checkbox" checked={pages[place]} onChange={(event) => setPages({ [place]: event.target.checked })} /> {t(`panes.editor.pagesIn.${place}`)}
              </label>
            ))}
            <p className="zq-page-sample" style={{ textAlign: pages.placement === 'left' ? 'start' : pages.placement === 'right' ? 'end' : 'center' }}>
              {pageNumberText(pages, 1, 4)}
            </p>
          </div>
        )}
      </ChoiceRow>
      <div className="zq-pane-footer">
        <ConfirmButton
          className="zq-pane-reset"
          onConfirm={() => {
            resetWritingLooks();
            mutate(resetEditorDisplayFields);
          }}
          confirmLabel={t('panes.resetConfirm')}
        >
          {t('panes.reset')}
        </ConfirmButton>
      </div>
    </>
  );
}

function BehaviorTab() {
  const { t } = useTranslation('settings');
  const looks = useLooks();
  const { mutate, bind } = useSettingsRecord();
  const switchOf = (key: 'typedSymbols' | 'linkSuggestions' | 'confirmTrash' | 'confirmArchive') => {
    const field = bind(key);
    return { checked: field.value as boolean, onChange: (on: boolean) => field.onChange(on) };
  };
  return (
    <>
      <SwitchRow setting="appearance.openReadOnly" label={t('panes.editor.openReadOnly')} description={t('panes.editor.openReadOnlyHint')} checked={looks.openReadOnly} onChange={looks.setOpenReadOnly} />
      <ChoiceRow setting="appearance.copyFormat" label={t('panes.editor.copyFormat')} hint={t('panes.editor.copyFormatHint')} value={looks.copyFormat} onChange={looks.setCopyFormat} options={[{ value: 'markdown', label: t('panes.editor.markdown') }, { value: 'plain', label: t('panes.editor.plainText') }]} />
      <ChoiceRow setting="appearance.pasteFormat" label={t('panes.editor.pasteFormat')} hint={t('panes.editor.pasteFormatHint')} value={looks.pasteFormat} onChange={looks.setPasteFormat} options={[{ value: 'formatted', label: t('panes.editor.formatted') }, { value: 'plain', label: t('panes.editor.plainText') }]} />
      {touchOnly() ? null : <SwitchRow setting="appearance.linkModifier" label={t('panes.editor.linkModifier')} description={t('panes.editor.linkModifierHint')} checked={looks.linkModifier} onChange={looks.setLinkModifier} />}
      <SwitchRow setting="appearance.typedSymbols" label={t('panes.editor.typedSymbols')} description="-> → · <= ≤ · != ≠" {...switchOf('typedSymbols')} />
      <SwitchRow setting="appearance.linkSuggestions" label={t('panes.editor.linkSuggestions')} description={t('panes.editor.linkSuggestionsHint')} {...switchOf('linkSuggestions')} />
      <SmartConnectionsLink />
      <SwitchRow setting="appearance.confirmTrash" label={t('panes.editor.confirmTrash')} description={t('panes.editor.confirmTrashHint')} {...switchOf('confirmTrash')} />
      <SwitchRow setting="appearance.confirmArchive" label={t('panes.editor.confirmArchive')} description={t('panes.editor.confirmArchiveHint')} {...switchOf('confirmArchive')} />
      <div className="zq-pane-footer">
        <ConfirmButton
          className="zq-pane-reset"
          onConfirm={() => {
            resetBehaviorLooks();
            mutate(resetEditorBehaviorFields);
          }}
          confirmLabel={t('panes.resetConfirm')}
        >
          {t('panes.reset')}
        </ConfirmButton>
      </div>
    </>
  );
}
