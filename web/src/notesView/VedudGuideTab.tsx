// The quick switcher's guide: a tab for quick tasks, one for quick events and one listing every
// action and key. Each teaches by doing: a try field reads the line live as the switcher would,
// and every preset, chip and example puts a line into it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { makerPages } from '../about/aboutInfo';
import { openWebPage } from '../about/openPage';
import { ensureVedudGuideLoaded } from '../i18n';
import { inNativeShell, operatingSystem } from '../platform/platform';
import { quickAddContext } from '../quickAdd';
import { QUERIES, useMediaQuery } from '../ui/mediaQuery';
import { previewQuickLine, type QuickPreview } from './quickPreview';
import { QuickPreviewView } from './QuickPreviewView';
import { VedudIcon } from './VedudIcon';

type Preset = { id: string; labelKey: string; sample: string };

export const TASK_PRESETS: readonly Preset[] = [
  { id: 'list', labelKey: 'modes.appendTitle', sample: 'Call dentist tomorrow 9am p1 >> Errands' },
  { id: 'plain', labelKey: 'demo.plain', sample: '+Dentist fri 3pm 1h before' },
  { id: 'shorthand', labelKey: 'demo.shorthand', sample: '+Meet Anna for coffee #friends @13:00 t60m p1' },
  { id: 'jump', labelKey: 'demo.jump', sample: 'oct 31' },
];

export const EVENT_PRESETS: readonly Preset[] = [
  { id: 'timed', labelKey: 'events.presetTimed', sample: '+Dentist fri 3pm 1h before' },
  { id: 'multiday', labelKey: 'events.presetMultiday', sample: '+Conference oct 20-25 /Travel' },
  { id: 'repeating', labelKey: 'events.presetRepeating', sample: '+Standup every weekday 9am' },
  { id: 'span', labelKey: 'demo.jump', sample: 'oct 1 to oct 25' },
];

/** The switcher's modes as the actions tab lists them: id, trigger and title key. */
export const VEDUD_MODES: ReadonlyArray<{ id: string; trigger: string }> = [
  { id: 'search', trigger: 'abc' },
  { id: 'create', trigger: '+' },
  { id: 'append', trigger: '>>' },
  { id: 'commands', trigger: '>' },
  { id: 'tags', trigger: '#' },
  { id: 'folders', trigger: '/' },
  { id: 'help', trigger: '?' },
  { id: 'calendar', trigger: 'oct 31' },
  { id: 'span', trigger: 'oct 1 to oct 25' },
  { id: 'link', trigger: 'a web address' },
  { id: 'lorem', trigger: 'lorem 3p' },
];

type KeyRow = { id: string; keys: string[]; desktopOnly?: boolean };
/** Keys as on Windows and Linux; `macKeys` shows them as a Mac does. */
export const VEDUD_KEYS: readonly KeyRow[] = [
  { id: 'open', keys: ['Ctrl K'] },
  { id: 'openGlobal', keys: ['Alt Shift Space'], desktopOnly: true },
  { id: 'quickAdd', keys: ['Q'] },
  { id: 'commands', keys: ['>', 'Ctrl Shift P'] },
  { id: 'quickNote', keys: ['Ctrl N'], desktopOnly: true },
  { id: 'move', keys: ['↑', '↓'] },
  { id: 'run', keys: ['Enter'] },
  { id: 'openTab', keys: ['Alt Enter'] },
  { id: 'itemMenu', keys: ['Tab'] },
  { id: 'itemMenuBack', keys: ['Shift Tab'] },
  { id: 'editBookmark', keys: ['Shift Enter'] },
  { id: 'searchAll', keys: ['Ctrl Enter'] },
  { id: 'close', keys: ['Esc'] },
];

const MAC_KEYS: Record<string, string> = { Ctrl: '⌘', Alt: '⌥', Shift: '⇧', Enter: '↵' };
export const macKeys = (keys: string) => keys.replace(/\b(Ctrl|Alt|Shift|Enter)\b/g, (word) => MAC_KEYS[word] ?? word);
const onMac = operatingSystem === 'macOS';
const shownKeys = (keys: string) => (onMac ? macKeys(keys) : keys);

const DAYS = ['tonight', 'this saturday', 'day after tomorrow', 'in 3 days', 'oct 31', '2026-12-24'];
const TIMES = ['noon', '3pm', '9-5', '3pm for 30m', 'fri to sun', 'oct 20-25'];
const REPEATS = ['every weekday', 'every other friday', 'last friday of every month', 'every friday until dec 20', 'every monday 10 times'];
const FILING = ['task', 'note', 'journal', 'p1', 'p2', 'p3', '1h before', 'alert 1d and 1h', '#tag', '/Folder', '@work'];
const EVENT_ALERTS = ['event', '15m before', '1h before', 'alert 1d and 1h', '#tag', '/Folder', '@work'];

export type OtherAppFilter = 'all' | 'todoist' | 'superProductivity' | 'ticktick' | 'obsidian' | 'more';
export const OTHER_APPS: ReadonlyArray<{ app: string; filter: Exclude<OtherAppFilter, 'all'>; shorthand: string[] }> = [
  { app: 'Todoist', filter: 'todoist', shorthand: ['p1-p3', 'tod / tom', 'ev fri', '{fri}', 'for 30m'] },
  { app: 'Super Productivity', filter: 'superProductivity', shorthand: ['@13:00', '@tomorrow', '@every fri', '!fri', 't60m', '+Folder'] },
  { app: 'TickTick', filter: 'ticktick', shorthand: ['!high / !med / !low', '~Folder', '#tag'] },
  { app: 'Obsidian Tasks', filter: 'obsidian', shorthand: ['🔺 / ⏫ / 🔼 / 🔽', '📅 2026-12-12'] },
  { app: 'Things 3, Vikunja', filter: 'more', shorthand: ['tod / tom', 'this evening', '+Folder', '#tag'] },
  { app: 'RTM, Sunsama, Akiflow, todo.txt', filter: 'more', shorthand: ['^fri', '<fri', '=30m / ~30m', '!1-!3', '(A)', 'due:2026-12-12'] },
];
const APP_FILTERS: ReadonlyArray<{ id: OtherAppFilter; label: string }> = [
  { id: 'all', label: 'apps.all' },
  { id: 'todoist', label: 'Todoist' },
  { id: 'superProductivity', label: 'Super Productivity' },
  { id: 'ticktick', label: 'TickTick' },
  { id: 'obsidian', label: 'Obsidian' },
  { id: 'more', label: 'apps.more' },
];

const APPEND_EXAMPLES = [
  { input: 'milk, eggs >> groc', key: 'append.two' },
  { input: 'Call dentist tomorrow 9am p1 >> Errands', key: 'append.one' },
  { input: '"Tent, two-person", sleeping bag >> packing', key: 'append.quoted' },
];
const JUMP_EXAMPLES = [
  { input: 'oct 31', key: 'jumps.day' },
  { input: 'next friday', key: 'jumps.day' },
  { input: 'oct 1 to oct 25', key: 'jumps.span' },
  { input: '+Flight oct 31 9am alert 1d and 1h', key: 'jumps.event' },
];

/** The try field's text: pasted line breaks become spaces, so it stays one line. */
export const oneLine = (text: string) => text.replace(/[\r\n]+/g, ' ');

// The folder the previews can file into, so "/Travel" shows as matched.
const DEMO_FOLDERS = [{ id: 'vedud-demo-travel', name: 'Travel' }];

function usePreview(text: string): QuickPreview | null {
  const { t, i18n } = useTranslation('notes');
  const switcher = useMemo(() => ({ tagsAndFolders: true, createWords: t('quickSwitcher.createWords').split(','), helpWords: t('quickSwitcher.helpWords').split(',') }), [t]);
  return previewQuickLine(text, {
    context: quickAddContext({ language: i18n.language, folders: DEMO_FOLDERS }),
    translate: t,
    shell: i18n.getFixedT(i18n.language, 'shell'),
    language: i18n.language,
    switcher,
  });
}

/** The guide's own texts load with it; until then it shows nothing rather than raw keys. */
function useGuideTexts(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let current = true;
    const done = () => current && setReady(true);
    void ensureVedudGuideLoaded().then(done, done);
    return () => {
      current = false;
    };
  }, []);
  return ready;
}

type TryField = { text: string; setText: (text: string) => void };

function KeyCap({ children }: { children: ReactNode }): ReactElement {
  return <kbd className="zq-vedud-key">{children}</kbd>;
}

function TryCard({ title, tab, presets, field }: { title: string; tab: 'tasks' | 'events' | 'actions'; presets: readonly Preset[]; field: TryField }): ReactElement {
  const { t } = useTranslation(['vedudGuide', 'notes']);
  const touch = useMediaQuery(QUERIES.noHover);
  const preview = usePreview(field.text);
  const area = useRef<HTMLTextAreaElement | null>(null);
  // The field grows with its text, never below one line.
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = 'auto';
    element.style.height = `${Math.max(24, element.scrollHeight)}px`;
  }, [field.text]);
  return (
    <section className="zq-vedud-try" data-tab={tab}>
      <header>
        <VedudIcon size={22} tone="real" />
        <strong>{title}</strong>
        {touch ? null : (
          <span className="zq-vedud-keys">
            <KeyCap>{onMac ? '⌘K' : 'Ctrl+K'}</KeyCap> <KeyCap>Q</KeyCap>
          </span>
        )}
      </header>
      <p>{t(touch ? `${tab}.descriptionTouch` : `${tab}.description`)}</p>
      {presets.length > 0 ? (
        <div className="zq-vedud-presets" role="group" aria-label={t('try.presets')}>
          {presets.map((preset) => (
            <button key={preset.id} type="button" data-preset={preset.id} aria-pressed={field.text.trim() === preset.sample} onClick={() => field.setText(preset.sample)}>
              {t(preset.labelKey)}
            </button>
          ))}
        </div>
      ) : null}
      <label className="zq-vedud-field">
        <span aria-hidden="true">&gt;</span>
        <textarea
          ref={area}
          rows={1}
          aria-label={t('try.field')}
          value={field.text}
          onChange={(event) => field.setText(oneLine(event.target.value))}
          onKeyDown={(event) => event.key === 'Enter' && event.preventDefault()}
        />
      </label>
      {preview ? <QuickPreviewView preview={preview} className="zq-vedud-preview" onPlain={field.setText} /> : null}
    </section>
  );
}

function ChipSection({ title, codes, field, example }: { title: string; codes: readonly string[]; field: TryField; example: string }): ReactElement {
  return (
    <section className="zq-vedud-section">
      <h3>{title}</h3>
      <div className="zq-vedud-chips">
        {codes.map((code) => (
          <button key={code} type="button" className="zq-vedud-chip" onClick={() => field.setText(`+${example} ${code}`)}>
            <code>{code}</code>
          </button>
        ))}
      </div>
    </section>
  );
}

function ExampleSection({ title, examples, field }: { title: string; examples: ReadonlyArray<{ input: string; key: string }>; field: TryField }): ReactElement {
  const { t } = useTranslation('vedudGuide');
  return (
    <section className="zq-vedud-section">
      <h3>{title}</h3>
      <ul className="zq-vedud-examples">
        {examples.map((example) => (
          <li key={example.input}>
            <button type="button" className="zq-vedud-chip" onClick={() => field.setText(example.input)}>
              <code>{example.input}</code>
            </button>{' '}
            {t(example.key)}
          </li>
        ))}
      </ul>
    </section>
  );
}

function OtherApps(): ReactElement {
  const { t } = useTranslation('vedudGuide');
  const [filter, setFilter] = useState<OtherAppFilter>('all');
  const rows = OTHER_APPS.filter((row) => filter === 'all' || row.filter === filter);
  return (
    <section className="zq-vedud-section" data-section="otherApps">
      <h3>{t('sections.otherApps')}</h3>
      <div className="zq-vedud-presets" role="group" aria-label={t('apps.filter')}>
        {APP_FILTERS.map((entry) => (
          <button key={entry.id} type="button" data-app={entry.id} aria-pressed={filter === entry.id} onClick={() => setFilter(entry.id)}>
            {entry.label.startsWith('apps.') ? t(entry.label) : entry.label}
          </button>
        ))}
      </div>
      <table className="zq-vedud-apps">
        <thead>
          <tr>
            <th scope="col">{t('apps.app')}</th>
            <th scope="col">{t('apps.shorthand')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.app}>
              <th scope="row">{row.app}</th>
              <td>
                {row.shorthand.map((code) => (
                  <code key={code}>{code}</code>
                ))}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <p>{t('sections.otherAppsNote')}</p>
    </section>
  );
}

/** The help centre's page on the short syntax, in the interface language. */
const VEDUD_HELP_PAGE = 'vedud-short-syntax';

/** Buttons to the other tabs that were given a way there, then the full help guide on the web. */
function TabLinks({ links }: { links: ReadonlyArray<{ key: string; run?: () => void }> }): ReactElement {
  const { t, i18n } = useTranslation('vedudGuide');
  const help = { key: 'tabs.help', run: () => void openWebPage(`${makerPages(i18n.language).help}/${VEDUD_HELP_PAGE}`) };
  return (
    <nav className="zq-vedud-links">
      {[...links, help].map((link) =>
        link.run ? (
          <button key={link.key} type="button" onClick={link.run}>
            {t(link.key)}
          </button>
        ) : null,
      )}
    </nav>
  );
}

/** Brings the section a settings search pointed at into view. */
function useSettingInView(setting: string | undefined, ready: boolean): void {
  useEffect(() => {
    if (!ready || !setting) return;
    document.querySelector(`[data-section="${CSS.escape(setting)}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [setting, ready]);
}

function useTryField(): TryField {
  const [text, setText] = useState('');
  return { text, setText };
}

export type VedudGuideTabProps = { setting?: string; onOpenAllActions?: () => void; onOpenQuickEvents?: () => void };
export type VedudEventsTabProps = { setting?: string; onOpenQuickTasks?: () => void; onOpenAllActions?: () => void };
export type VedudActionsTabProps = { onOpenQuickAdd?: () => void; onOpenQuickEvents?: () => void };

export function VedudGuideTab({ setting, onOpenAllActions, onOpenQuickEvents }: VedudGuideTabProps): ReactElement | null {
  const { t } = useTranslation('vedudGuide');
  const ready = useGuideTexts();
  const field = useTryField();
  useSettingInView(setting, ready);
  if (!ready) return null;
  return (
    <div className="zq-vedud-tab" data-tab="tasks">
      <TryCard title={t('tasks.title')} tab="tasks" presets={TASK_PRESETS} field={field} />
      <ExampleSection title={t('sections.append')} examples={APPEND_EXAMPLES} field={field} />
      <ChipSection title={t('sections.days')} codes={DAYS} field={field} example="Call mum" />
      <ChipSection title={t('sections.times')} codes={TIMES} field={field} example="Call mum" />
      <ChipSection title={t('sections.repeats')} codes={REPEATS} field={field} example="Call mum" />
      <ChipSection title={t('sections.filing')} codes={FILING} field={field} example="Call mum" />
      <OtherApps />
      <TabLinks links={[{ key: 'tabs.events', run: onOpenQuickEvents }, { key: 'tabs.actions', run: onOpenAllActions }]} />
    </div>
  );
}

export function VedudEventsTab({ setting, onOpenQuickTasks, onOpenAllActions }: VedudEventsTabProps): ReactElement | null {
  const { t } = useTranslation('vedudGuide');
  const ready = useGuideTexts();
  const field = useTryField();
  useSettingInView(setting, ready);
  if (!ready) return null;
  return (
    <div className="zq-vedud-tab" data-tab="events">
      <TryCard title={t('events.title')} tab="events" presets={EVENT_PRESETS} field={field} />
      <ExampleSection title={t('sections.jumps')} examples={JUMP_EXAMPLES} field={field} />
      <ChipSection title={t('sections.days')} codes={DAYS} field={field} example="Dentist" />
      <ChipSection title={t('sections.times')} codes={TIMES} field={field} example="Dentist" />
      <ChipSection title={t('sections.repeats')} codes={REPEATS} field={field} example="Dentist" />
      <ChipSection title={t('events.alerts')} codes={EVENT_ALERTS} field={field} example="Dentist fri 3pm" />
      <TabLinks links={[{ key: 'tabs.tasks', run: onOpenQuickTasks }, { key: 'tabs.actions', run: onOpenAllActions }]} />
    </div>
  );
}

export function VedudActionsTab({ onOpenQuickAdd, onOpenQuickEvents }: VedudActionsTabProps): ReactElement | null {
  const { t } = useTranslation('vedudGuide');
  const ready = useGuideTexts();
  const field = useTryField();
  if (!ready) return null;
  return (
    <div className="zq-vedud-tab" data-tab="actions">
      <TryCard title={t('actions.title')} tab="actions" presets={[]} field={field} />
      <section className="zq-vedud-section" data-section="keys">
        <h3>{t('actions.keysTitle')}</h3>
        <table className="zq-vedud-apps">
          <tbody>
            {VEDUD_KEYS.filter((row) => inNativeShell || !row.desktopOnly).map((row) => (
              <tr key={row.id} data-key={row.id}>
                <th scope="row">{t(`actions.keys.${row.id}`)}</th>
                <td>
                  {row.keys.map((keys) => (
                    <KeyCap key={keys}>{shownKeys(keys)}</KeyCap>
                  ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <section className="zq-vedud-section" data-section="modes">
        <h3>{t('actions.modesTitle')}</h3>
        <table className="zq-vedud-apps">
          <tbody>
            {VEDUD_MODES.map((mode) => (
              <tr key={mode.id} data-mode={mode.id}>
                <th scope="row">{t(`actions.modes.${mode.id}`)}</th>
                <td>
                  <code>{mode.id === 'search' || mode.id === 'link' ? t(`actions.triggers.${mode.id}`) : mode.trigger}</code>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <TabLinks links={[{ key: 'tabs.tasks', run: onOpenQuickAdd }, { key: 'tabs.events', run: onOpenQuickEvents }]} />
    </div>
  );
}

export type VedudGuideTabId = 'tasks' | 'events' | 'actions';

/** The three tabs in one dialog, as the quick switcher opens them. */
export function VedudGuide({ initialTab = 'tasks', onClose }: { initialTab?: VedudGuideTabId; onClose: () => void }): ReactElement {
  const { t } = useTranslation('vedudGuide');
  const [tab, setTab] = useState<VedudGuideTabId>(initialTab);
  const ready = useGuideTexts();
  useEffect(() => {
    const close = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener('keydown', close);
    return () => window.removeEventListener('keydown', close);
  }, [onClose]);
  const go = (next: VedudGuideTabId) => () => setTab(next);
  return (
    <div className="zq-quick-switcher-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="zq-quick-switcher zq-vedud-guide" role="dialog" aria-label={ready ? t('tabs.label') : undefined}>
        {ready ? (
          <div role="tablist" className="zq-vedud-tabs">
            {(['tasks', 'events', 'actions'] as const).map((id) => (
              <button key={id} type="button" role="tab" data-guide-tab={id} aria-selected={tab === id} onClick={go(id)}>
                {t(`tabs.${id}`)}
              </button>
            ))}
          </div>
        ) : null}
        {tab === 'tasks' ? <VedudGuideTab onOpenAllActions={go('actions')} onOpenQuickEvents={go('events')} /> : null}
        {tab === 'events' ? <VedudEventsTab onOpenQuickTasks={go('tasks')} onOpenAllActions={go('actions')} /> : null}
        {tab === 'actions' ? <VedudActionsTab onOpenQuickAdd={go('tasks')} onOpenQuickEvents={go('events')} /> : null}
      </div>
    </div>
  );
}
