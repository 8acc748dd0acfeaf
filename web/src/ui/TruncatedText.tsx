import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { pointPosition, visibleArea } from './placement';

export const TRUNCATION_TOOLTIP_DELAY_MS = 500;
const GAP = 4;
const END_INSET = 6;
const MAX_WIDTH = 280;

/** One truncated line that shows its full text in a tooltip when it is actually cut. */
export function TruncatedText({ text, always = false, anchor = 'start', portal = true }: { text: string; always?: boolean; anchor?: 'start' | 'end'; portal?: boolean }) {
  const inner = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  const cut = () => {
    const element = inner.current;
    return Boolean(element && element.scrollWidth > element.clientWidth);
  };
  const show = (immediate: boolean) => {
    if (!always && !cut()) return;
    if (timer.current) clearTimeout(timer.current);
    if (immediate || always) setOpen(true);
    else timer.current = setTimeout(() => setOpen(true), TRUNCATION_TOOLTIP_DELAY_MS);
  };
  const hide = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setOpen(false);
  };

  useEffect(() => {
    if (!open) return;
    window.addEventListener('scroll', hide, true);
    window.addEventListener('resize', hide);
    return () => {
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('resize', hide);
    };
  }, [open]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  useLayoutEffect(() => {
    if (!open || !inner.current || !tip.current) {
      setPlace(null);
      return;
    }
    const rect = inner.current.getBoundingClientRect();
    const size = tip.current.getBoundingClientRect();
    const rtl = getComputedStyle(inner.current).direction === 'rtl';
    const growsLeft = (anchor === 'end') !== rtl;
    let x: number;
    if (anchor === 'end') x = rtl ? rect.left + END_INSET : rect.right - END_INSET - size.width;
    else x = rtl ? rect.right - size.width : rect.left;
    if (growsLeft && anchor !== 'end') x = rect.right - size.width;
    setPlace(pointPosition({ x, y: rect.bottom + GAP }, { width: size.width, height: size.height }, visibleArea()));
  }, [open, anchor]);

  const tooltip = open ? (
    <div ref={tip} role="tooltip" className="zq-tooltip" style={{ position: 'fixed', maxWidth: MAX_WIDTH, top: place?.top ?? 0, left: place?.left ?? 0, visibility: place ? 'visible' : 'hidden' }}>
      {text}
    </div>
  ) : null;

  return (
    <span
      className="zq-truncated"
      onPointerEnter={(event) => event.pointerType === 'mouse' && show(false)}
      onPointerLeave={hide}
      onFocus={() => show(true)}
      onBlur={hide}
    >
      <span ref={inner} className="zq-truncated-inner">
        {text}
      </span>
      {tooltip && (portal ? createPortal(tooltip, document.body) : tooltip)}
    </span>
  );
}
