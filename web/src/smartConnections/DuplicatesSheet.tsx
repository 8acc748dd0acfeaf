// The sheet "Find duplicate notes and bookmarks": bookmark pairs with the same address, then note
// pairs of the same meaning, fifty at a time, each to open side by side or to dismiss for good.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { folderPathNames, type Folder } from '../folders/folders';
import { plainNoteText } from '../graph/relatedNotes';
import { ensureSmartConnectionsLoaded } from '../i18n';
import { intlLocale } from '../i18n/locales';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import type { NoteRecord } from '../notes/noteRecord';
import { mergedTags } from '../syntax/inlineTags';
import { Modal } from '../ui/Modal';
import { parseLinkBody } from '../vault/bodies';
import { loadMeaningModule } from './onDeviceAi';
import type { DuplicatePair } from './meaningIndex';
import { bookmarkDuplicates, pairKey, type BookmarkPair } from './smartSuggest';
import './smartConnections.css';

const PAGE = 50;
/** Dismissed pairs live among the notes view's dismissed suggestions under this prefix. */
export const DISMISSED_PAIR_PREFIX = 'duplicate:';

const live = (note: NoteRecord | undefined): note is NoteRecord => note !== undefined && !note.trashed && !note.deleted && !note.pinProtected;

export interface DuplicatesSheetProps {
  items: readonly NoteRecord[];
  folders: readonly Folder[];
  dismissed: readonly string[];
  onDismiss: (key: string) => void;
  onOpenBoth: (a: string, b: string) => void;
  onClose: () => void;
}

type Pair = BookmarkPair | (DuplicatePair & { kind: 'note' });

export function DuplicatesSheet({ items, folders, dismissed, onDismiss, onOpenBoth, onClose }: DuplicatesSheetProps) {
  const { t, i18n } = useTranslation('smartConnections');
  const ready = useTextsLoaded(ensureSmartConnectionsLoaded);
  const byId = useMemo(() => new Map(items.map((item) => [item.id, item])), [items]);
  const dismissedSet = useMemo(() => new Set(dismissed), [dismissed]);
  const isDismissed = useMemo(() => (a: string, b: string) => dismissedSet.has(`${DISMISSED_PAIR_PREFIX}${pairKey(a, b)}`), [dismissedSet]);
  const [notePairs, setNotePairs] = useState<DuplicatePair[] | null>(null);
  const [shown, setShown] = useState(PAGE);

  // The scan runs once per opening; pairs dismissed meanwhile are filtered out below.
  useEffect(() => {
    const stop = new AbortController();
    const scanned = (id: string) => {
      const note = byId.get(id);
      return live(note) && note.type !== 'journal' && note.type !== 'link';
    };
    void loadMeaningModule()
      .then((model) => model.findDuplicates({ filter: scanned, dismissed: () => false, signal: stop.signal }))
      .catch(() => [])
      .then((pairs) => {
        if (!stop.signal.aborted) setNotePairs(pairs);
      });
    return () => stop.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const pairs: Pair[] = useMemo(() => {
    const bookmarks = bookmarkDuplicates(items, isDismissed);
    const notes = (notePairs ?? []).filter(({ a, b }) => live(byId.get(a)) && live(byId.get(b)) && !isDismissed(a, b)).map((pair) => ({ ...pair, kind: 'note' as const }));
    return [...bookmarks, ...notes];
  }, [items, byId, notePairs, isDismissed]);

  if (!ready) return null;
  const locale = intlLocale(i18n.language);
  const number = (value: number) => new Intl.NumberFormat(locale).format(value);
  const date = (item: NoteRecord) => {
    const when = new Date(item.updatedAt);
    return Number.isNaN(when.getTime()) ? '' : new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(when);
  };
  const folderPath = (item: NoteRecord) => (item.folderId ? folderPathNames(folders, item.folderId).join(' / ') : '');
  const visible = pairs.slice(0, shown);

  const side = (item: NoteRecord) => {
    const words = plainNoteText(item).split(/\s+/u).filter(Boolean).length;
    const details =
      item.type === 'link'
        ? [parseLinkBody(item.body).url, folderPath(item), mergedTags(item).slice(0, 3).map((tag) => `#${tag}`).join(' '), date(item)]
        : [folderPath(item), date(item), t('duplicates.words', { count: words, formatted: number(words) })];
    return (
      <div className="zq-duplicate-item" data-duplicate-item={item.id}>
        <strong>{item.title.trim() || t('duplicates.untitled')}</strong>
        {details.filter((text) => text !== '').map((text, index) => (
          <span key={index} className="zq-hint">
            {text}
          </span>
        ))}
      </div>
    );
  };

  return (
    <Modal title={t('duplicates.title')} onClose={onClose} layer={2} className="zq-duplicates-modal">
      <div className="zq-duplicates" data-duplicates-sheet="">
        {notePairs === null ? (
          <p className="zq-hint" data-duplicates-reading="">{t('duplicates.reading')}</p>
        ) : pairs.length === 0 ? (
          <p data-duplicates-none="">{t('duplicates.none')}</p>
        ) : (
          <>
            <p data-duplicates-count="">
              {pairs.length > visible.length ? t('duplicates.showing', { shown: number(visible.length), total: number(pairs.length) }) : t('duplicates.count', { count: pairs.length, formatted: number(pairs.length) })}
            </p>
            <ul>
              {visible.map((pair) => {
                const a = byId.get(pair.a);
                const b = byId.get(pair.b);
                if (!a || !b) return null;
                return (
                  <li key={`${pair.kind}:${pair.a}|${pair.b}`} className="zq-duplicate-pair" data-duplicate-pair={pairKey(pair.a, pair.b)} data-duplicate-kind={pair.kind}>
                    <div className="zq-duplicate-items">
                      {side(a)}
                      {side(b)}
                    </div>
                    <div className="zq-duplicate-actions">
                      <button type="button" className="zq-button" data-duplicate-open="" onClick={() => onOpenBoth(pair.a, pair.b)}>
                        {t('duplicates.openBoth')}
                      </button>
                      <button type="button" className="zq-button" data-duplicate-dismiss="" onClick={() => onDismiss(`${DISMISSED_PAIR_PREFIX}${pairKey(pair.a, pair.b)}`)}>
                        {t('duplicates.notDuplicates')}
                      </button>
                    </div>
                  </li>
                );
              })}
            </ul>
            {pairs.length > visible.length && (
              <button type="button" className="zq-button" data-duplicates-more="" onClick={() => setShown((current) => current + PAGE)}>
                {t('duplicates.showMore', { more: number(Math.min(PAGE, pairs.length - visible.length)), remaining: number(pairs.length - visible.length) })}
              </button>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}
export default DuplicatesSheet;
