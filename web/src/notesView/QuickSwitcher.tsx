// The quick switcher: one field over the notes view that finds items, adds one from a quick-add
// line ("+Dentist fri 3pm 1h before"), appends lines to a list ("milk, eggs >> groceries"), lists
// tags and folders, shows a typed day or span in the calendar, opens web addresses, and answers help
// questions ("?" or "help").
// Commands fill their mode later.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { normalizeSchedule } from '../calendar/schedule';
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import * as notesRepo from '../notes/notesRepo';
import { parseQuickAdd, quickAddContext } from '../quickAdd';
import { shortcutLabel } from '../shortcuts/shortcuts';
import { quickAddToCheckboxLine } from '../templates/quickTaskLine';
import { foldForSearch } from '../textMatching';
import { previewQuickLine } from './quickPreview';
import { QuickPreviewView } from './QuickPreviewView';
import { searchIds } from './searchIndex';
import { VEDUD_KEYCAP_LABEL, VedudIcon } from './VedudIcon';
import { findHelpArticle, helpIndex, searchHelp, type HelpIndex } from '../help/helpIndex';
import { HelpArticle } from '../help/HelpArticle';
import { marketingBase } from '../about/aboutInfo';
import { openWebPage } from '../about/openPage';
import { helpPath } from '../i18n/locales';
import { appendLines, asWebAddress, bodySnippet, dayOfQuery, emptyMessage, readSwitcherQuery, spanOfQuery, splitAppend } from './switcherQuery';

export type QuickSwitcherProps = {
  items: readonly NoteRecord[];
  folders: readonly Folder[];
  tags: readonly string[];
  onOpen(id: string): void;
  onTag(tag: string): void;
  onFolder(id: string): void;
  /** An item was added or changed; the list refreshes and, for `open`, opens it. */
  onChanged(open?: string): void | Promise<void>;
  onOpenAddress(address: string): void;
  /** Opens the clip window on the address. */
  onClipAddress(address: string): void;
  /** Show the days from `from` to `to` (the same day for one) in the calendar. */
  onShowDays(from: string, to: string): void;
  onClose(): void;
  /** Text already typed when it opens, the caret after it. */
  initialInput?: string;
};

// The guide loads with its first opening, not with the switcher.
const VedudGuide = lazy(() => import('./VedudGuideTab').then((module) => ({ default: module.VedudGuide })));

type Row = { id: string; label: string; detail?: string; run: () => void | Promise<void> };

const MAX_ROWS = 20;

function findTarget(items: readonly NoteRecord[], name: string): NoteRecord | null {
  const wanted = foldForSearch(name.trim());
  const live = items.filter((item) => item.deleted !== 1 && item.trashed !== 1);
  return live.find((item) => foldForSearch(item.title) === wanted) ?? live.find((item) => foldForSearch(item.title).startsWith(wanted)) ?? null;
}

export function QuickSwitcher({ items, folders, tags, onOpen, onTag, onFolder, onChanged, onOpenAddress, onClipAddress, onShowDays, onClose, initialInput = '' }: QuickSwitcherProps): ReactElement {
  const { t, i18n } = useTranslation('notes');
  const [input, setInput] = useState(initialInput);
  const [active, setActive] = useState(0);
  const [found, setFound] = useState<string[]>([]);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [guide, setGuide] = useState(false);
  const field = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (guide || !field.current) return;
    field.current.focus();
    const end = field.current.value.length;
    field.current.setSelectionRange(end, end);
  }, [guide]);

  const switcherWords = useMemo(() => ({ tagsAndFolders: true, createWords: t('quickSwitcher.createWords').split(','), helpWords: t('quickSwitcher.helpWords').split(',') }), [t]);
  const query = useMemo(() => readSwitcherQuery(input, switcherWords), [input, switcherWords]);
  // Read afresh each time so "today" and "now" are those of the keystroke.
  const context = quickAddContext({ language: i18n.language, folders });

  useEffect(() => {
    let current = true;
    if (query.mode !== 'jump' || query.text === '') setFound([]);
    else void searchIds(query.text).then((ids) => current && setFound(ids.slice(0, MAX_ROWS)));
    return () => {
      current = false;
    };
  }, [query]);
  const [help, setHelp] = useState<HelpIndex | null>(null);
  const [article, setArticle] = useState<ReturnType<typeof findHelpArticle>>(null);
  useEffect(() => {
    setActive(0);
    setRefusal(null);
    // A new question leaves the answer being read for the results.
    setArticle(null);
  }, [input]);
  const helpMode = query.mode === 'help';
  useEffect(() => {
    if (!helpMode) return;
    let current = true;
    helpIndex(i18n.language).then(
      (index) => current && setHelp(index),
      (error: unknown) => {
        // The mode stays empty; the next time help is asked for, the index is fetched again.
        console.warn('[switcher] help index failed to load:', error);
        if (current) setHelp(null);
      },
    );
    return () => {
      current = false;
    };
  }, [helpMode, i18n.language]);
  const openArticle = (id: string) => {
    const found = help ? findHelpArticle(help, id) : null;
    if (found) setArticle(found);
    else openWebPage(`${marketingBase()}${helpPath(i18n.language)}/${id}`);
  };

  const create = async (text: string) => {
    const parsed = parseQuickAdd(text, context);
    if (parsed.title === '') {
      setRefusal(t('quickSwitcher.needsTitle'));
      return;
    }
    const type = parsed.type ?? 'event';
    const trackers = normalizeSchedule({ journalDate: parsed.day, dateEnd: parsed.end, time: parsed.time, timeEnd: parsed.timeEnd, repeat: parsed.repeat, alerts: parsed.alerts }, type);
    const item = await notesRepo.createNote(parsed.title, '', parsed.tags, false, type, parsed.folderId ?? null, { trackers });
    await onChanged(item.id);
    onClose();
  };

  const append = async (add: string, targetName: string) => {
    const target = findTarget(items, targetName);
    if (!target) {
      setRefusal(t('quickSwitcher.noTarget', { target: targetName }));
      return;
    }
    const lines = appendLines(add).map((line) => `- [ ] ${quickAddToCheckboxLine(line, context)}`);
    await notesRepo.updateNoteWith(target.id, (record) => ({ body: `${record.body.replace(/\n*$/, '')}${record.body.trim() === '' ? '' : '\n'}${lines.join('\n')}\n` }));
    await onChanged();
    onClose();
  };

  const rows = ((): Row[] => {
    const text = query.text;
    const out: Row[] = [];
    const appending = splitAppend(query.mode === 'create' ? text : input.trim());
    if (appending) {
      out.push({ id: 'append', label: t('quickSwitcher.append', { target: appending.target }), run: () => append(appending.add, appending.target) });
      return out;
    }
    if (query.mode === 'create') {
      if (text === '') return out;
      const parsed = parseQuickAdd(text, context);
      const refused = parsed.refused?.map((part) => part.text).join(', ');
      out.push({ id: 'create', label: t('quickSwitcher.create', { title: parsed.title || text }), detail: refused ? t('quickSwitcher.keptInTitle', { words: refused }) : undefined, run: () => create(text) });
      return out;
    }
    if (query.mode === 'help') {
      return help ? searchHelp(help, text).map((hit) => ({ id: `help:${hit.id}`, label: hit.question, detail: hit.snippet, run: () => openArticle(hit.id) })) : [];
    }
    if (query.mode === 'tags') {
      const wanted = foldForSearch(text);
      return tags.filter((tag) => foldForSearch(tag).includes(wanted)).slice(0, MAX_ROWS).map((tag) => ({ id: `tag:${tag}`, label: `#${tag}`, run: () => (onTag(tag), onClose()) }));
    }
    if (query.mode === 'folders') {
      const wanted = foldForSearch(text);
      return folders.filter((folder) => foldForSearch(folder.name).includes(wanted)).slice(0, MAX_ROWS).map((folder) => ({ id: `folder:${folder.id}`, label: `/${folder.name}`, run: () => (onFolder(folder.id), onClose()) }));
    }
    if (query.mode !== 'jump' || text === '') return out;
    const address = asWebAddress(text);
    if (address) {
      out.push({ id: 'link', label: address, detail: t('quickSwitcher.link'), run: () => (onOpenAddress(address), onClose()) });
      out.push({ id: 'clip', label: address, detail: t('quickSwitcher.clip'), run: () => (onClipAddress(address), onClose()) });
    }
    const parsed = parseQuickAdd(text, context);
    const span = spanOfQuery(parsed);
    const day = dayOfQuery(parsed, context.today);
    const format = (value: string) => new Date(`${value}T12:00:00`).toLocaleDateString(i18n.language, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
    if (span) out.push({ id: 'span', label: `${format(span.from)} – ${format(span.to)}`, detail: t('quickSwitcher.countDays', { days: Math.round((Date.parse(span.to) - Date.parse(span.from)) / 86_400_000) + 1 }), run: () => (onShowDays(span.from, span.to), onClose()) });
    else if (day) out.push({ id: 'day', label: format(day), detail: t('quickSwitcher.day'), run: () => (onShowDays(day, day), onClose()) });
    const byId = new Map(items.map((item) => [item.id, item]));
    for (const id of found) {
      const item = byId.get(id);
      if (!item) continue;
      out.push({ id, label: item.title || t('quickSwitcher.untitled'), detail: item.pinProtected === 1 ? undefined : bodySnippet(item.body, text)?.text, run: () => (onOpen(id), onClose()) });
    }
    return out;
  })();

  const run = (index: number) => void rows[index]?.run();
  const preview = query.mode === 'create' || rows[0]?.id === 'append' ? previewQuickLine(input, { context, translate: t, shell: i18n.getFixedT(i18n.language, 'shell'), language: i18n.language, switcher: switcherWords }) : null;
  if (guide)
    return (
      <Suspense fallback={null}>
        <VedudGuide onClose={() => setGuide(false)} />
      </Suspense>
    );
  return (
    <div className="zq-quick-switcher-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="zq-quick-switcher" role="dialog" aria-label={t('quickSwitcher.title')}>
        <div className="zq-quick-switcher-head">
          <kbd className="zq-vedud-key">{shortcutLabel('quickSwitcher')}</kbd>
          <span className="zq-quick-switcher-detail">{VEDUD_KEYCAP_LABEL}</span>
          <button type="button" className="zq-vedud-guide-open" onClick={() => setGuide(true)}>
            <VedudIcon size={16} /> {t('quickSwitcher.guide')}
          </button>
        </div>
        <input
          ref={field}
          className="zq-quick-switcher-input"
          aria-label={t('quickSwitcher.title')}
          placeholder={t('quickSwitcher.placeholder')}
          value={input}
          onChange={(event) => setInput(event.target.value.replace(/[\r\n]+/g, ' '))}
          onKeyDown={(event) => {
            if (event.key === 'Escape') onClose();
            else if (event.key === 'ArrowDown') setActive((current) => Math.min(rows.length - 1, current + 1));
            else if (event.key === 'ArrowUp') setActive((current) => Math.max(0, current - 1));
            else if (event.key === 'Enter') run(active);
            else return;
            event.preventDefault();
          }}
        />
        {article ? <HelpArticle article={article} onArticle={openArticle} onBack={() => setArticle(null)} /> : null}
        {preview ? <QuickPreviewView preview={preview} onPlain={setInput} /> : null}
        {refusal ? (
          <p className="zq-quick-switcher-refusal" role="alert">
            {refusal}
          </p>
        ) : null}
        <ul className="zq-quick-switcher-rows" role="listbox" hidden={article !== null}>
          {rows.map((row, index) => (
            <li key={row.id} role="option" aria-selected={index === active} data-row={row.id} onMouseDown={(event) => event.preventDefault()} onClick={() => run(index)}>
              <span className="zq-quick-switcher-label">{row.label}</span>
              {row.detail ? <span className="zq-quick-switcher-detail">{row.detail}</span> : null}
            </li>
          ))}
        </ul>
        {rows.length === 0 && input.trim() !== '' ? <p className="zq-quick-switcher-empty">{t(emptyMessage(query.mode))}</p> : null}
      </div>
    </div>
  );
}
