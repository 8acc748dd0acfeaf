// The quick switcher's place in the notes view: the main window's key handler and the
// "zq:vedud-toggle" event open and close it; the view hands it the items, folders, tags and what
// its choices do.
import { useCallback, useEffect, useState, type ReactElement } from 'react';
import { QuickSwitcher, type QuickSwitcherProps } from './QuickSwitcher';

export const VEDUD_TOGGLE_EVENT = 'zq:vedud-toggle';

export function useQuickSwitcher(props: Omit<QuickSwitcherProps, 'onClose'>): { open: () => void; toggle: () => void; shown: boolean; overlay: ReactElement | null } {
  const [shown, setShown] = useState(false);
  const open = useCallback(() => setShown(true), []);
  const toggle = useCallback(() => setShown((current) => !current), []);
  useEffect(() => {
    window.addEventListener(VEDUD_TOGGLE_EVENT, toggle);
    return () => window.removeEventListener(VEDUD_TOGGLE_EVENT, toggle);
  }, [toggle]);
  return { open, toggle, shown, overlay: shown ? <QuickSwitcher {...props} onClose={() => setShown(false)} /> : null };
}
