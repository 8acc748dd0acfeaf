// The page view: every page of a PDF in one scrolling column, drawn only near the visible area,
// with zoom by Ctrl+wheel, trackpad pinch, two-finger pinch, double tap (and drag) and double click,
// each keeping the spot under the finger or pointer in place, and a pill naming the page shown.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import { openPdf, PdfOpenError, type OpenPdf } from './pdfjs';
import {
  CLICK_GUARD_MS,
  DOUBLE_TAP_MS,
  DOUBLE_TAP_PX,
  DRAG_PX,
  RENDER_DELAY_MS,
  SINGLE_TAP_MS,
  ZOOM_EPSILON,
  budgetScale,
  centredScroll,
  clampZoom,
  currentPage,
  displayWidth,
  dragZoom,
  nearestBox,
  toggledZoom,
  wheelZoom,
} from './pdfLayout';
import './pdfPages.css';

export type PdfPagesProps = {
  /** The PDF bytes, or null when there are none (the view shows the failed state). */
  load: () => Promise<Uint8Array | null>;
  zoom: number;
  /** Without it every zoom gesture is ignored. */
  onZoom?: (zoom: number) => void;
  maxZoom?: number;
  fitMax?: number;
  edgeToEdge?: boolean;
  onSingleTap?: () => void;
  label: string;
};

type LoadState = { kind: 'loading' } | { kind: 'ready'; pdf: PDFDocumentProxy; firstAspect: number } | { kind: 'password' } | { kind: 'failed' };

/** Where a gesture held the view: a spot of a page (as fractions of its box) and where it was on screen. */
type Anchor = { page: number; fx: number; fy: number; x: number; y: number };

type Point = { x: number; y: number };

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);
const touchPoint = (touch: Touch): Point => ({ x: touch.clientX, y: touch.clientY });
const midpoint = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

export function PdfPages({ load, zoom, onZoom, maxZoom = 3, fitMax = Infinity, edgeToEdge = false, onSingleTap, label }: PdfPagesProps): ReactElement {
  const { t } = useTranslation('editor');
  const [state, setState] = useState<LoadState>({ kind: 'loading' });
  const loadRef = useRef(load);

  useEffect(() => {
    let gone = false;
    let opened: OpenPdf | null = null;
    void (async () => {
      try {
        const data = await loadRef.current();
        if (gone) return;
        if (!data) return setState({ kind: 'failed' });
        opened = await openPdf(data);
        if (gone) return opened.close();
        const first = await opened.document.getPage(1);
        const base = first.getViewport({ scale: 1 });
        first.cleanup();
        if (!gone) setState({ kind: 'ready', pdf: opened.document, firstAspect: base.height / base.width });
      } catch (error) {
        opened?.close();
        if (!gone) setState({ kind: error instanceof PdfOpenError && error.kind === 'password' ? 'password' : 'failed' });
      }
    })();
    return () => {
      gone = true;
      opened?.close();
    };
  }, []);

  if (state.kind === 'ready') {
    return <PageColumn pdf={state.pdf} firstAspect={state.firstAspect} zoom={zoom} onZoom={onZoom} maxZoom={maxZoom} fitMax={fitMax} edgeToEdge={edgeToEdge} onSingleTap={onSingleTap} label={label} />;
  }
  const message = state.kind === 'loading' ? t('media.pdfOpening') : state.kind === 'password' ? t('media.pdfPassword') : t('media.pdfFailed');
  return (
    <div className="zq-pdf-pages zq-pdf-message" data-state={state.kind} role={state.kind === 'loading' ? 'status' : 'alert'}>
      {message}
    </div>
  );
}

type ColumnProps = Omit<PdfPagesProps, 'load' | 'maxZoom' | 'fitMax' | 'edgeToEdge'> & { pdf: PDFDocumentProxy; firstAspect: number; maxZoom: number; fitMax: number; edgeToEdge: boolean };

function PageColumn({ pdf, firstAspect, zoom, onZoom, maxZoom, fitMax, edgeToEdge, onSingleTap, label }: ColumnProps): ReactElement {
  const { t } = useTranslation('editor');
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const boxes = useRef<(HTMLDivElement | null)[]>([]);
  const [containerWidth, setContainerWidth] = useState(0);
  const [renderWidth, setRenderWidth] = useState(0);
  const [band, setBand] = useState<ReadonlySet<number>>(new Set());
  const [aspects, setAspects] = useState<ReadonlyMap<number, number>>(new Map());
  const [page, setPage] = useState(1);
  const pageCount = pdf.numPages;
  const width = displayWidth(containerWidth, zoom, fitMax, edgeToEdge);

  // What the listeners read between renders.
  const live = useRef({ zoom, width, maxZoom, onZoom, onSingleTap });
  live.current = { ...live.current, width, maxZoom, onZoom, onSingleTap };
  const anchor = useRef<Anchor | null>(null);
  const shownWidth = useRef(width);

  useEffect(() => {
    live.current.zoom = zoom;
  }, [zoom]);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setContainerWidth(element.clientWidth));
    observer.observe(element);
    setContainerWidth(element.clientWidth);
    return () => observer.disconnect();
  }, []);

  // The first width is taken at once; later ones once they held still, so zooming costs no renders.
  useEffect(() => {
    if (width === renderWidth) return;
    if (renderWidth === 0) return setRenderWidth(width);
    const timer = setTimeout(() => setRenderWidth(width), RENDER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [width, renderWidth]);

  useEffect(() => {
    const root = scroller.current;
    if (!root) return;
    const observer = new IntersectionObserver(
      (entries) =>
        setBand((previous) => {
          const next = new Set(previous);
          for (const entry of entries) {
            const index = Number((entry.target as HTMLElement).dataset.index);
            if (entry.isIntersecting) next.add(index);
            else next.delete(index);
          }
          return next;
        }),
      { root, rootMargin: '100% 0px' },
    );
    for (const box of boxes.current) if (box) observer.observe(box);
    return () => observer.disconnect();
  }, [pageCount]);

  const boxTops = useCallback(() => boxes.current.map((box) => box?.offsetTop ?? 0), []);

  useEffect(() => {
    const element = scroller.current;
    if (!element || pageCount < 2) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setPage(currentPage(boxTops(), element.scrollTop, element.clientHeight));
      });
    };
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      element.removeEventListener('scroll', onScroll);
      cancelAnimationFrame(frame);
    };
  }, [pageCount, boxTops]);

  const clearPreview = useCallback(() => {
    const element = content.current;
    if (!element) return;
    element.style.transform = '';
    element.style.transformOrigin = '';
    element.style.willChange = '';
  }, []);

  // After the layout of a new width: the anchored spot back under the pointer, else the centre kept.
  useLayoutEffect(() => {
    const element = scroller.current;
    const before = shownWidth.current;
    shownWidth.current = width;
    if (!element || before === width) return;
    clearPreview();
    const held = anchor.current;
    anchor.current = null;
    const box = held ? boxes.current[held.page] : null;
    if (held && box) {
      const frame = element.getBoundingClientRect();
      const rect = box.getBoundingClientRect();
      element.scrollLeft += rect.left + held.fx * rect.width - (frame.left + held.x);
      element.scrollTop += rect.top + held.fy * rect.height - (frame.top + held.y);
    } else if (before > 0) {
      const { left, top } = centredScroll(element, width / before);
      element.scrollLeft = left;
      element.scrollTop = top;
    }
  }, [width, clearPreview]);

  /** The spot under the screen point (client coordinates), to keep there at the next layout. */
  const anchorAt = useCallback((point: Point, shownAt: Point = point): Anchor | null => {
    const element = scroller.current;
    if (!element) return null;
    const rects = boxes.current.map((box) => box?.getBoundingClientRect() ?? null);
    const index = nearestBox(rects.map((rect) => (rect ? { top: rect.top, bottom: rect.bottom } : { top: Infinity, bottom: Infinity })), point.y);
    const rect = rects[index];
    if (!rect || rect.width === 0 || rect.height === 0) return null;
    const frame = element.getBoundingClientRect();
    return { page: index, fx: (point.x - rect.left) / rect.width, fy: (point.y - rect.top) / rect.height, x: shownAt.x - frame.left, y: shownAt.y - frame.top };
  }, []);

  /** Asks for a new factor held at `held` (or about the centre); no change when it barely moves. */
  const commitZoom = useCallback(
    (next: number, held: Anchor | null): boolean => {
      const { onZoom: change, zoom: current, maxZoom: most } = live.current;
      const clamped = clampZoom(next, most);
      if (!change || Math.abs(clamped - current) < ZOOM_EPSILON) return false;
      anchor.current = held;
      live.current.zoom = clamped;
      change(clamped);
      return true;
    },
    [],
  );

  useEffect(() => {
    const element = scroller.current;
    const inner = content.current;
    if (!element || !inner) return;
    let singleTapTimer: ReturnType<typeof setTimeout> | undefined;
    let lastTap: { at: number; point: Point } | null = null;
    let tap: { start: Point; moved: boolean } | null = null;
    let pinch: { startZoom: number; startMid: Point; startDistance: number; last: Point; lastDistance: number; held: Anchor | null } | null = null;
    let doubleTap: { start: Point; startZoom: number; dragging: boolean; last: Point } | null = null;
    let platformStart: number | null = null;
    let touchEndedAt = -Infinity;

    const dropSingleTap = () => {
      clearTimeout(singleTapTimer);
      singleTapTimer = undefined;
    };
    const armSingleTap = () => {
      dropSingleTap();
      const report = live.current.onSingleTap;
      if (report) singleTapTimer = setTimeout(report, SINGLE_TAP_MS);
    };
    const preview = (transform: string, origin: Point) => {
      const rect = inner.getBoundingClientRect();
      inner.style.willChange = 'transform';
      inner.style.transformOrigin = `${origin.x - rect.left}px ${origin.y - rect.top}px`;
      inner.style.transform = transform;
    };
    const zooming = () => Boolean(live.current.onZoom);

    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey || !zooming()) return;
      event.preventDefault();
      const point = { x: event.clientX, y: event.clientY };
      commitZoom(wheelZoom(live.current.zoom, event.deltaY, event.deltaMode, live.current.maxZoom), anchorAt(point));
    };

    type GestureLike = Event & { scale?: number; clientX?: number; clientY?: number };
    const onGestureStart = (event: Event) => {
      if (!zooming() || pinch || doubleTap) return;
      event.preventDefault();
      platformStart = live.current.zoom;
    };
    const onGestureChange = (event: Event) => {
      const gesture = event as GestureLike;
      if (platformStart === null || pinch || doubleTap) return;
      event.preventDefault();
      const point = { x: gesture.clientX ?? 0, y: gesture.clientY ?? 0 };
      commitZoom(platformStart * (gesture.scale ?? 1), anchorAt(point));
    };
    const onGestureEnd = () => {
      platformStart = null;
    };

    const onTouchStart = (event: TouchEvent) => {
      const [first, second] = [event.touches[0], event.touches[1]];
      if (event.touches.length >= 2 && first && second && zooming()) {
        const a = touchPoint(first);
        const b = touchPoint(second);
        if (distance(a, b) < 1) return;
        dropSingleTap();
        tap = null;
        lastTap = null;
        doubleTap = null;
        const mid = midpoint(a, b);
        pinch = { startZoom: live.current.zoom, startMid: mid, startDistance: distance(a, b), last: mid, lastDistance: distance(a, b), held: anchorAt(mid) };
        return;
      }
      if (event.touches.length !== 1 || !first) return;
      const point = touchPoint(first);
      if (lastTap && event.timeStamp - lastTap.at <= DOUBLE_TAP_MS && distance(point, lastTap.point) <= DOUBLE_TAP_PX && zooming()) {
        dropSingleTap();
        doubleTap = { start: point, startZoom: live.current.zoom, dragging: false, last: point };
        tap = null;
      } else {
        doubleTap = null;
        tap = { start: point, moved: false };
      }
      lastTap = null;
    };

    const onTouchMove = (event: TouchEvent) => {
      const [first, second] = [event.touches[0], event.touches[1]];
      if (pinch && first && second) {
        event.preventDefault();
        const mid = midpoint(touchPoint(first), touchPoint(second));
        pinch.last = mid;
        pinch.lastDistance = distance(touchPoint(first), touchPoint(second));
        const scale = clampZoom((pinch.startZoom * pinch.lastDistance) / pinch.startDistance, live.current.maxZoom) / pinch.startZoom;
        preview(`translate(${mid.x - pinch.startMid.x}px, ${mid.y - pinch.startMid.y}px) scale(${scale})`, pinch.startMid);
        return;
      }
      if (!first) return;
      const point = touchPoint(first);
      if (doubleTap) {
        doubleTap.last = point;
        if (!doubleTap.dragging && distance(point, doubleTap.start) > DRAG_PX) doubleTap.dragging = true;
        if (doubleTap.dragging) {
          event.preventDefault();
          const next = dragZoom(doubleTap.startZoom, point.y - doubleTap.start.y, live.current.maxZoom);
          preview(`scale(${next / doubleTap.startZoom})`, doubleTap.start);
        }
        return;
      }
      if (tap && distance(point, tap.start) > DRAG_PX) tap.moved = true;
    };

    const onTouchEnd = (event: TouchEvent) => {
      touchEndedAt = performance.now();
      if (pinch) {
        if (event.touches.length >= 2) return;
        const { startZoom, startDistance, lastDistance, held, last } = pinch;
        pinch = null;
        const next = clampZoom((startZoom * lastDistance) / startDistance, live.current.maxZoom);
        const sameWidth = Math.floor((live.current.width / live.current.zoom) * next) === live.current.width;
        if ((Math.abs(next - startZoom) < 0.001 && sameWidth) || !commitZoom(next, held && { ...held, ...shownIn(element, last) })) clearPreview();
        return;
      }
      if (doubleTap) {
        const { start, startZoom, dragging, last } = doubleTap;
        doubleTap = null;
        const next = dragging ? dragZoom(startZoom, last.y - start.y, live.current.maxZoom) : toggledZoom(live.current.zoom, live.current.maxZoom);
        if (!commitZoom(next, anchorAt(start))) clearPreview();
        return;
      }
      if (tap && !tap.moved && event.touches.length === 0) {
        lastTap = { at: event.timeStamp, point: tap.start };
        armSingleTap();
      }
      tap = null;
    };

    const onTouchCancel = () => {
      touchEndedAt = performance.now();
      pinch = null;
      doubleTap = null;
      tap = null;
      clearPreview();
    };

    const guarded = () => performance.now() - touchEndedAt < CLICK_GUARD_MS;
    const onClick = (event: MouseEvent) => {
      if (guarded()) return;
      if (event.detail === 1) armSingleTap();
      else dropSingleTap();
    };
    const onDoubleClick = (event: MouseEvent) => {
      if (guarded() || !zooming()) return;
      dropSingleTap();
      const point = { x: event.clientX, y: event.clientY };
      commitZoom(toggledZoom(live.current.zoom, live.current.maxZoom), anchorAt(point));
    };

    element.addEventListener('wheel', onWheel, { passive: false });
    element.addEventListener('gesturestart', onGestureStart);
    element.addEventListener('gesturechange', onGestureChange);
    element.addEventListener('gestureend', onGestureEnd);
    element.addEventListener('touchstart', onTouchStart, { passive: true });
    element.addEventListener('touchmove', onTouchMove, { passive: false });
    element.addEventListener('touchend', onTouchEnd);
    element.addEventListener('touchcancel', onTouchCancel);
    element.addEventListener('click', onClick);
    element.addEventListener('dblclick', onDoubleClick);
    return () => {
      dropSingleTap();
      element.removeEventListener('wheel', onWheel);
      element.removeEventListener('gesturestart', onGestureStart);
      element.removeEventListener('gesturechange', onGestureChange);
      element.removeEventListener('gestureend', onGestureEnd);
      element.removeEventListener('touchstart', onTouchStart);
      element.removeEventListener('touchmove', onTouchMove);
      element.removeEventListener('touchend', onTouchEnd);
      element.removeEventListener('touchcancel', onTouchCancel);
      element.removeEventListener('click', onClick);
      element.removeEventListener('dblclick', onDoubleClick);
    };
  }, [anchorAt, commitZoom, clearPreview]);

  const onAspect = useCallback((index: number, aspect: number) => {
    setAspects((previous) => (previous.get(index) === aspect ? previous : new Map(previous).set(index, aspect)));
  }, []);

  return (
    <div className="zq-pdf-pages" data-edge={edgeToEdge ? 'true' : undefined} ref={scroller}>
      <div className="zq-pdf-column" ref={content}>
        {Array.from({ length: pageCount }, (_, index) => (
          <div
            key={index}
            className="zq-pdf-page"
            data-index={index}
            ref={(box) => {
              boxes.current[index] = box;
            }}
            style={{ width: `${width}px`, aspectRatio: `1 / ${aspects.get(index) ?? firstAspect}` }}
          >
            <PageCanvas pdf={pdf} index={index} inBand={band.has(index)} renderWidth={renderWidth} onAspect={onAspect} label={t('media.pdfPageLabel', { name: label, page: index + 1, total: pageCount })} />
          </div>
        ))}
      </div>
      {pageCount > 1 && (
        <div className="zq-pdf-pill" role="status" aria-live="polite">
          {t('media.pdfPageOf', { page, total: pageCount })}
        </div>
      )}
    </div>
  );
}

/** The screen position (relative to the scroller) a pinch moved its anchor to. */
function shownIn(element: HTMLElement, point: Point): Pick<Anchor, 'x' | 'y'> {
  const frame = element.getBoundingClientRect();
  return { x: point.x - frame.left, y: point.y - frame.top };
}

type CanvasProps = { pdf: PDFDocumentProxy; index: number; inBand: boolean; renderWidth: number; onAspect: (index: number, aspect: number) => void; label: string };

/** One page's canvas: drawn while in the band at the render width, emptied when it leaves. */
function PageCanvas({ pdf, index, inBand, renderWidth, onAspect, label }: CanvasProps): ReactElement {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const target = canvas.current;
    if (!target) return;
    if (!inBand || renderWidth <= 0) {
      target.width = 0;
      target.height = 0;
      return;
    }
    let cancelled = false;
    let task: RenderTask | null = null;
    let scratch: HTMLCanvasElement | null = null;
    void (async () => {
      try {
        const page = await pdf.getPage(index + 1);
        try {
          if (cancelled) return;
          const base = page.getViewport({ scale: 1 });
          onAspect(index, base.height / base.width);
          const scale = budgetScale((renderWidth * devicePixelRatio) / base.width, base.width, base.height);
          const viewport = page.getViewport({ scale });
          // A canvas that already shows the page keeps its picture until the new one is complete.
          const drawInto = target.width > 0 ? (scratch = document.createElement('canvas')) : target;
          drawInto.width = Math.max(1, Math.floor(viewport.width));
          drawInto.height = Math.max(1, Math.floor(viewport.height));
          task = page.render({ canvas: drawInto, viewport });
          await task.promise;
          if (cancelled || drawInto === target) return;
          target.width = drawInto.width;
          target.height = drawInto.height;
          target.getContext('2d')?.drawImage(drawInto, 0, 0);
        } finally {
          page.cleanup();
        }
      } catch {
        // A page that cannot be drawn stays blank; the others are unaffected.
      } finally {
        if (scratch) {
          scratch.width = 0;
          scratch.height = 0;
        }
      }
    })();
    return () => {
      cancelled = true;
      task?.cancel();
    };
  }, [pdf, index, inBand, renderWidth, onAspect]);

  return <canvas ref={canvas} role="img" aria-label={label} className="zq-pdf-canvas" />;
}
