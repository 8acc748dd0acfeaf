// Which toolbar items wrap past the first row. The items stay laid out in a wrapping row so that
// their own widths decide what fits; the caller clips the row to `rowHeight` and hides the rest
// behind its "More tools" switch.
import { useEffect, useLayoutEffect, useState, type RefObject } from 'react';

export interface ToolOverflow {
  /** Index of the first item that does not fit on the first row; null when all fit. */
  cut: number | null;
  /** Height of the first row in pixels. */
  rowHeight: number;
}

function measure(row: HTMLElement): ToolOverflow {
  const items = [...row.children].map((child) => child.getBoundingClientRect());
  const top = Math.min(...items.map((box) => box.top));
  // Items of one row are centred on it, so a thin divider starts a little lower than a button; a
  // wrapped item starts at least a whole row lower.
  const slack = Math.max(1, ...items.map((box) => box.height)) / 2;
  const at = items.findIndex((box) => box.top > top + slack);
  const first = at === -1 ? items : items.slice(0, at);
  const rowHeight = Math.max(0, ...first.map((box) => box.bottom - top));
  return { cut: at === -1 ? null : at, rowHeight };
}

export function useToolOverflow(rowRef: RefObject<HTMLElement | null>): ToolOverflow {
  const [overflow, setOverflow] = useState<ToolOverflow>({ cut: null, rowHeight: 0 });
  const update = () => {
    const row = rowRef.current;
    if (!row) return;
    const next = measure(row);
    setOverflow((current) => (current.cut === next.cut && current.rowHeight === next.rowHeight ? current : next));
  };
  // Labels change between renders (the zoom percentage, the arrangement), so every render measures.
  useLayoutEffect(update);
  useEffect(() => {
    const row = rowRef.current;
    if (!row || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(update);
    observer.observe(row);
    return () => observer.disconnect();
    // The row element lives as long as the toolbar; `update` reads it through the ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return overflow;
}
