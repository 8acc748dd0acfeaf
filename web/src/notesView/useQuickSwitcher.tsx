// The quick switcher's place in the notes view: Ctrl+K (⌘K on a Mac) and the "zq:vedud-toggle"
// event open and close it; the view hands it the items, folders, tags and what its choices do.
import { useCallback, useEffect, useState, type ReactElement } from 'react';
import { QuickSwitcher, type QuickSwitcherProps } from './QuickSwitcher';

export const VEDUD_TOGGLE_EVENT = 'zq:vedud-toggle';

/** Whether a key press is the switcher's default key. */
export const isSwitcherKey = (event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>) =>
  (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k';

export function useQuickSwitcher(props: Omit<QuickSwitcherProps, 'onClose'>): { open: () => void; overlay: ReactElement | null } {
  const [shown, setShown] = useState(false);
  const open = useCallback(() => setShown(true), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSwitcherKey(event)) return;
      event.preventDefault();
      setShown((current) => !current);
    };
    const onToggle = () => setShown((current) => !current);
    window.addEventListener('keydown', onKey);
    window.addEventListener(VEDUD_TOGGLE_EVENT, onToggle);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener(VEDUD_TOGGLE_EVENT, onToggle);
    };
  }, []);
  return { open, overlay: shown ? <QuickSwitcher {...props} onClose={() => setShown(false)} /> : null };
}
