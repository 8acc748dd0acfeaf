// Replaced copies as a list: when each was kept, what replaced it and its title, each restorable
// as a new item. The history of a note lists its own copies; the trash lists copies of gone items,
// where a PIN-protected copy shows its text only after the PIN.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { restoreCopyAsNote, type ReplacedCopy } from '../merge/replacedCopies';
import { pinGate } from './pinGate';

/** Asks the notes view to open an item, after it has read the items again. */
export const OPEN_ITEM_EVENT = 'zq:open-item';

export function openItem(id: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_ITEM_EVENT, { detail: { id } }));
}

export type ReplacedCopyListProps = {
  load(): Promise<ReplacedCopy[]>;
  /** Copies of PIN-protected items ask for the PIN before they show or restore. */
  guarded: boolean;
  label: string;
};

export function ReplacedCopyList({ load, guarded, label }: ReplacedCopyListProps) {
  const { t, i18n } = useTranslation('editor');
  const [copies, setCopies] = useState<ReplacedCopy[]>([]);
  const [opened, setOpened] = useState(false);
  useEffect(() => {
    let live = true;
    void load().then((found) => live && setCopies(found), () => live && setCopies([]));
    return () => {
      live = false;
    };
  }, [load]);
  if (copies.length === 0) return null;
  const hidden = (copy: ReplacedCopy) => guarded && copy.pinProtected === true && !opened;
  const unlock = async (): Promise<boolean> => {
    if (opened) return true;
    const ok = await pinGate().ask('unlock');
    if (ok) setOpened(true);
    return ok;
  };
  const restore = async (copy: ReplacedCopy) => {
    if (hidden(copy) && !(await unlock())) return;
    const created = await restoreCopyAsNote(copy);
    openItem(created.id);
  };
  const when = (at: string) => {
    const date = new Date(at);
    return Number.isNaN(date.getTime()) ? at : date.toLocaleString(i18n.language);
  };
  return (
    <section className="zq-replaced-copies" aria-label={label}>
      <h4>{label}</h4>
      <ol>
        {copies.map((copy) => (
          <li key={copy.id} data-copy-id={copy.id} data-protected={copy.pinProtected ? 'true' : undefined}>
            <time dateTime={copy.at}>{when(copy.at)}</time>
            {copy.by ? <span className="zq-copy-by">{copy.by}</span> : null}
            <span className="zq-copy-title">{hidden(copy) ? t('history.protectedCopy') : copy.title || t('history.untitled')}</span>
            <button type="button" onClick={() => void restore(copy)}>
              {t('history.restoreAsNew')}
            </button>
          </li>
        ))}
      </ol>
    </section>
  );
}
