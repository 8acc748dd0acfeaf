// The quick switcher's place in the notes view: the main window's key handler and the
// "zq:vedud-toggle" event open and close it; the view hands it the items, folders, tags and what
// its choices do.
import { useCallback, useEffect, useState, type ReactElement } from 'react';
import { QuickSwitcher, type QuickSwitcherProps } from './QuickSwitcher';

export const VEDUD_TOGGLE_EVENT = 'zq:vedud-toggle';

type SwitcherHandle = {
  open: () => void;
  /** Opens the switcher with `text` already typed (quick add: "+", or "+" and a day). */
  openWith: (text: string) => void;
  toggle: () => void;
  shown: boolean;
  overlay: ReactElement | null;
};

export function useQuickSwitcher(props: Omit<QuickSwitcherProps, 'onClose' | 'initialInput'>): SwitcherHandle {
  // The text it opens with; a new opening with text remounts it so the text is taken again.
  const [shown, setShown] = useState<{ input: string; n: number } | null>(null);
  const open = useCallback(() => setShown((current) => current ?? { input: '', n: 0 }), []);
  const openWith = useCallback((input: string) => setShown((current) => ({ input, n: (current?.n ?? 0) + 1 })), []);
  const toggle = useCallback(() => setShown((current) => (current ? null : { input: '', n: 0 })), []);
  useEffect(() => {
    window.addEventListener(VEDUD_TOGGLE_EVENT, toggle);
    return () => window.removeEventListener(VEDUD_TOGGLE_EVENT, toggle);
  }, [toggle]);
  return {
    open,
    openWith,
    toggle,
    shown: shown !== null,
    overlay: shown ? <QuickSwitcher key={shown.n} {...props} initialInput={shown.input} onClose={() => setShown(null)} /> : null,
  };
}
