// The open item behind the PIN: a protected item, or one of a section the settings lock, shows a
// lock in the dock instead of its pane until the PIN is given. Every way an item opens (the list,
// a tab, the note open at the last start, a link, a search) ends in the dock, so this one gate
// covers them all.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { isGuarded, pinGate, usePinWindowOpen, type Guardable } from './pinGate';

export function PaneGate({ item, lockedSections, children }: { item: Guardable & { id: string }; lockedSections: readonly string[]; children: ReactNode }) {
  const { t } = useTranslation(['security', 'notes']);
  // Re-renders when the PIN window shuts; the gate itself is asked afresh each time.
  usePinWindowOpen();
  const [, setPassed] = useState(0);
  if (!isGuarded(item, lockedSections) || pinGate().isUnlocked()) return <>{children}</>;
  return (
    <div className="zq-locked" data-pane-locked={item.id}>
      <p>{t('security:protectedGate.pinRequired')}</p>
      <button type="button" onClick={() => void pinGate().ask('unlock').then((passed) => passed && setPassed((count) => count + 1))}>
        {t('notes:list.unlockSection')}
      </button>
    </div>
  );
}
