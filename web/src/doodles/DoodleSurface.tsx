// The drawing surface: a window onto the 800-unit drawing area. Drawing and erasing work in area
// units whatever the zoom; finished strokes are outlined once per stroke list and style, and only
// the stroke under the pointer is outlined again as it moves.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { AREA_WIDTH, decodePoints, encodePoints, type DoodleDoc, type Point } from './doodleDoc';
import { outlinePath, paintMarkup, strokeOutline, strokePaint } from './doodlePaint';
import type { Tool } from './penStore';

type View = { x: number; y: number; w: number; h: number };

export type SurfaceProps = {
  doc: DoodleDoc;
  height: number;
  /** Drawing and erasing are on. */
  drawing: boolean;
  tool: Tool;
  fill: string;
  stroke: string;
  /** Wheel and pinch move the view (items and full screen); an inline block always shows the whole area. */
  pannable: boolean;
  /** A dashed border around the area when there is no paper. */
  showBorder?: boolean;
  onChange(doc: DoodleDoc): void;
  /** A short press on a surface that does not draw. */
  onTap?(): void;
};

/** The view fitted to a container: a 24-unit margin at the tightest side, centred on the area. */
export function fittedView(width: number, height: number, areaHeight: number): View {
  if (width <= 0 || height <= 0) return { x: 0, y: 0, w: AREA_WIDTH, h: areaHeight };
  const scale = Math.min(width / (AREA_WIDTH + 48), height / (areaHeight + 48));
  const w = width / scale;
  const h = height / scale;
  return { x: (AREA_WIDTH - w) / 2, y: (areaHeight - h) / 2, w, h };
}

/** Whether a point lies inside an outline by the non-zero winding rule. */
export function insideOutline(outline: readonly number[][], x: number, y: number): boolean {
  if (outline.length < 3) return false;
  let winding = 0;
  for (let at = 0; at < outline.length; at += 1) {
    const [ax, ay] = outline[at] as [number, number];
    const [bx, by] = outline[(at + 1) % outline.length] as [number, number];
    const side = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
    if (ay <= y) {
      if (by > y && side > 0) winding += 1;
    } else if (by <= y && side < 0) winding -= 1;
  }
  return winding !== 0;
}

/** The strokes a pointer at (x, y) touches: within 10 units of a stroke's first point, or inside its outline. */
export function touchedStrokes(outlines: readonly { first: Point; outline: number[][] }[], x: number, y: number): number[] {
  const hit: number[] = [];
  outlines.forEach(({ first, outline }, index) => {
    if (Math.hypot(first.x - x, first.y - y) <= 10 || (outline.length > 2 && insideOutline(outline, x, y))) hit.push(index);
  });
  return hit;
}

export function DoodleSurface({ doc, height, drawing, tool, fill, stroke, pannable, showBorder = false, onChange, onTap }: SurfaceProps) {
  const host = useRef<HTMLDivElement | null>(null);
  const svg = useRef<SVGSVGElement | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [view, setView] = useState<View | null>(null);
  // The stroke under way and the strokes an eraser pass took live in refs: several pointer events
  // can arrive before the next render, and each must see what the one before it added.
  const live = useRef<{ points: Point[]; pressure: boolean } | null>(null);
  const erased = useRef(new Set<number>());
  const [, repaint] = useState(0);
  const redraw = () => repaint((count) => count + 1);
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const pinch = useRef<{ distance: number; view: View; centre: { x: number; y: number } } | null>(null);
  const down = useRef<{ x: number; y: number } | null>(null);

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const observer = new ResizeObserver(([entry]) => {
      if (entry) setSize({ width: entry.contentRect.width, height: entry.contentRect.height });
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  // A new size or area starts from the fitted view again.
  useEffect(() => setView(null), [size.width, size.height, height]);

  const shown: View = pannable ? (view ?? fittedView(size.width, size.height, height)) : { x: 0, y: 0, w: AREA_WIDTH, h: height };

  const outlines = useMemo(
    () => doc.strokes.map((entry) => {
      const points = decodePoints(entry.d, entry.p === 1);
      return { first: points[0]!, outline: strokeOutline(points, doc.style, entry.p === 1, true), paint: strokePaint(entry, doc.style) };
    }),
    [doc.strokes, doc.style],
  );

  const toArea = (clientX: number, clientY: number) => {
    const box = svg.current!.getBoundingClientRect();
    const scale = Math.min(box.width / shown.w, box.height / shown.h) || 1;
    const offsetX = (box.width - shown.w * scale) / 2;
    const offsetY = (box.height - shown.h * scale) / 2;
    return { x: shown.x + (clientX - box.left - offsetX) / scale, y: shown.y + (clientY - box.top - offsetY) / scale };
  };

  const zoomAbout = (factor: number, at: { x: number; y: number }) => {
    const aspect = shown.h / shown.w;
    const w = Math.min(16_000, Math.max(40, shown.w * factor));
    const ratio = w / shown.w;
    setView({ x: at.x - (at.x - shown.x) * ratio, y: at.y - (at.y - shown.y) * ratio, w, h: w * aspect });
  };

  useEffect(() => {
    const element = svg.current;
    if (!element || !pannable) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (event.ctrlKey || event.metaKey) {
        zoomAbout(Math.exp(event.deltaY * 0.01), toArea(event.clientX, event.clientY));
      } else {
        const box = element.getBoundingClientRect();
        const scale = Math.min(box.width / shown.w, box.height / shown.h) || 1;
        setView({ ...shown, x: shown.x + event.deltaX / scale, y: shown.y + event.deltaY / scale });
      }
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  });

  const pointOf = (event: PointerEvent | ReactPointerEvent): Point => {
    const at = toArea(event.clientX, event.clientY);
    return { ...at, pressure: event.pointerType === 'pen' ? event.pressure : 0.5 };
  };

  // The eraser follows the pointer's whole path: points between two pointer positions are checked
  // too, so a quick pass does not jump over a thin stroke.
  const lastErase = useRef<Point | null>(null);
  const eraseAt = (point: Point) => {
    const from = lastErase.current ?? point;
    lastErase.current = point;
    const steps = Math.max(1, Math.ceil(Math.hypot(point.x - from.x, point.y - from.y) / 4));
    const before = erased.current.size;
    for (let step = 1; step <= steps; step += 1) {
      const x = from.x + ((point.x - from.x) * step) / steps;
      const y = from.y + ((point.y - from.y) * step) / steps;
      for (const index of touchedStrokes(outlines, x, y)) erased.current.add(index);
    }
    if (erased.current.size !== before) redraw();
  };

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    down.current = { x: event.clientX, y: event.clientY };
    if (pointers.current.size === 2 && pannable) {
      // A second finger ends the stroke under way and starts a pinch.
      live.current = null;
      redraw();
      const [a, b] = [...pointers.current.values()] as [{ x: number; y: number }, { x: number; y: number }];
      pinch.current = { distance: Math.hypot(a.x - b.x, a.y - b.y), view: shown, centre: toArea((a.x + b.x) / 2, (a.y + b.y) / 2) };
      return;
    }
    if (!drawing || !event.isPrimary || (event.pointerType === 'mouse' && event.button !== 0)) return;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A pointer the browser no longer tracks (it went up already): the stroke still ends on release.
    }
    if (tool === 'draw') {
      live.current = { points: [pointOf(event)], pressure: event.pointerType === 'pen' };
      redraw();
    } else {
      lastErase.current = null;
      eraseAt(pointOf(event));
    }
  };

  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (pointers.current.has(event.pointerId)) pointers.current.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (pinch.current && pointers.current.size === 2) {
      const [a, b] = [...pointers.current.values()] as [{ x: number; y: number }, { x: number; y: number }];
      const start = pinch.current;
      const w = Math.min(16_000, Math.max(40, start.view.w * (start.distance / Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)))));
      const ratio = w / start.view.w;
      setView({ x: start.centre.x - (start.centre.x - start.view.x) * ratio, y: start.centre.y - (start.centre.y - start.view.y) * ratio, w, h: w * (start.view.h / start.view.w) });
      return;
    }
    if (!drawing) return;
    const events = typeof event.nativeEvent.getCoalescedEvents === 'function' ? event.nativeEvent.getCoalescedEvents() : [];
    const moves = events.length > 0 ? events : [event.nativeEvent];
    if (tool === 'draw' && live.current) {
      live.current.points.push(...moves.map(pointOf));
      redraw();
    } else if (tool === 'erase' && event.buttons !== 0) moves.forEach((move) => eraseAt(pointOf(move)));
  };

  const finish = (event: ReactPointerEvent<SVGSVGElement>, cancelled: boolean) => {
    pointers.current.delete(event.pointerId);
    if (pinch.current) {
      if (pointers.current.size < 2) pinch.current = null;
      return;
    }
    const start = down.current;
    down.current = null;
    if (!drawing) {
      if (!cancelled && start && Math.hypot(event.clientX - start.x, event.clientY - start.y) <= 10) onTap?.();
      return;
    }
    const drawn = live.current;
    if (tool === 'draw' && drawn) {
      live.current = null;
      redraw();
      if (cancelled) return;
      const d = encodePoints(drawn.points, drawn.pressure);
      if (d.length > 0) onChange({ ...doc, strokes: [...doc.strokes, { f: fill, s: stroke, p: drawn.pressure ? 1 : 0, d }] });
    } else if (tool === 'erase' && erased.current.size > 0) {
      // One removal per press, so that undo brings back everything the pass took.
      const taken = erased.current;
      erased.current = new Set();
      redraw();
      if (!cancelled) onChange({ ...doc, strokes: doc.strokes.filter((_, index) => !taken.has(index)) });
    }
  };

  const underWay = live.current;
  const livePath = underWay ? outlinePath(strokeOutline(underWay.points, doc.style, underWay.pressure, false)) : '';
  const livePaint = underWay && livePath !== '' ? strokePaint({ f: fill, s: stroke, p: underWay.pressure ? 1 : 0, d: encodePoints(underWay.points, underWay.pressure) }, doc.style) : null;

  return (
    <div ref={host} className="zq-doodle-surface" data-drawing-surface="">
      <svg
        ref={svg}
        viewBox={`${shown.x} ${shown.y} ${shown.w} ${shown.h}`}
        preserveAspectRatio="xMidYMid meet"
        style={{ touchAction: 'none' }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={(event) => finish(event, false)}
        onPointerCancel={(event) => finish(event, true)}
        data-tool={drawing ? tool : 'none'}
      >
        {doc.paper !== null && <rect width={AREA_WIDTH} height={height} fill={doc.paper} />}
        {doc.paper === null && showBorder && <rect width={AREA_WIDTH} height={height} fill="none" className="zq-doodle-border" />}
        <g
          dangerouslySetInnerHTML={{
            __html: outlines.map(({ paint }, index) => (paint && !erased.current.has(index) ? paintMarkup(paint) : '')).join(''),
          }}
        />
        {livePaint && <g dangerouslySetInnerHTML={{ __html: paintMarkup({ ...livePaint, path: livePath }) }} />}
      </svg>
    </div>
  );
}
