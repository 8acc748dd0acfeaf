// Reordering by drag with mouse, pen or touch. A press becomes a drag after 8 px of movement,
// or on touch after a hold on a grip; the target is resolved under the pointer on every move.
import { DotsSixVertical } from '@phosphor-icons/react';
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { HOLD_VIBRATION_MS, autoScrollStep, movedBeyondSlop, scrollingAncestor } from './dragReorder';

export interface DragOptions<T> {
  resolve: (id: string, x: number, y: number) => T | null;
  targetKey: (target: T) => string;
  onDrop: (id: string, target: T) => void;
  onMove?: (drag: { id: string; target: T | null; x: number; y: number } | null) => void;
  enabled?: boolean;
  touchHoldMs?: number;
}

interface Press<T> {
  id: string;
  target: T | null;
  active: boolean;
  holding: boolean;
  holdTimer: ReturnType<typeof setTimeout> | null;
  pointerId: number;
  pointerType: string;
  element: HTMLElement;
  start: { x: number; y: number };
  current: { x: number; y: number };
  scroller: HTMLElement | null;
  frame: number | null;
}

export interface DragView<T> {
  id: string;
  target: T | null;
  targetKey: string | null;
  x: number;
  y: number;
}

const ACTIVE_CLASS = 'zq-reorder-active';
const REFUSED_CLASS = 'zq-reorder-refused';

export function useDragReorder<T>(options: DragOptions<T>) {
  const optionsRef = useRef(options);
  useEffect(() => {
    optionsRef.current = options;
  });
  const press = useRef<Press<T> | null>(null);
  const ended = useRef(false);
  const [drag, setDrag] = useState<DragView<T> | null>(null);

  const publish = useCallback(() => {
    const current = press.current;
    if (!current || !current.active) {
      setDrag(null);
      return;
    }
    const key = current.target === null ? null : optionsRef.current.targetKey(current.target);
    setDrag({ id: current.id, target: current.target, targetKey: key, x: current.current.x, y: current.current.y });
    optionsRef.current.onMove?.({ id: current.id, target: current.target, x: current.current.x, y: current.current.y });
  }, []);

  const resolveTarget = useCallback(() => {
    const current = press.current;
    if (!current) return;
    current.target = optionsRef.current.resolve(current.id, current.current.x, current.current.y);
    document.documentElement.classList.toggle(REFUSED_CLASS, current.target === null);
  }, []);

  const finish = useCallback((drop: boolean) => {
    const current = press.current;
    if (!current) return;
    press.current = null;
    if (current.holdTimer) clearTimeout(current.holdTimer);
    if (current.frame !== null) cancelAnimationFrame(current.frame);
    try {
      if (current.element.hasPointerCapture?.(current.pointerId)) current.element.releasePointerCapture(current.pointerId);
    } catch {
      // the pointer may already be gone
    }
    const root = document.documentElement;
    root.classList.remove(ACTIVE_CLASS, REFUSED_CLASS);
    if (current.active) {
      if (drop && current.target !== null) optionsRef.current.onDrop(current.id, current.target);
      optionsRef.current.onMove?.(null);
      setDrag(null);
      // The click that follows the pointer release still sees the drag as just ended.
      setTimeout(() => (ended.current = false), 0);
    }
  }, []);

  const activate = useCallback(() => {
    const current = press.current;
    if (!current || current.active) return;
    current.active = true;
    current.holding = false;
    ended.current = true;
    document.documentElement.classList.add(ACTIVE_CLASS);
    try {
      current.element.setPointerCapture?.(current.pointerId);
    } catch {
      // capture is a nicety
    }
    window.getSelection()?.removeAllRanges();
    resolveTarget();
    publish();
    const tick = () => {
      const live = press.current;
      if (!live || !live.active) return;
      const scroller = live.scroller;
      if (scroller) {
        const box = scroller.getBoundingClientRect();
        const { dx, dy } = autoScrollStep(box, live.current, {
          up: scroller.scrollTop > 0,
          down: scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight,
          left: scroller.scrollLeft > 0,
          right: scroller.scrollLeft + scroller.clientWidth < scroller.scrollWidth,
        });
        if (dx || dy) {
          scroller.scrollBy(dx, dy);
          resolveTarget();
          publish();
        }
      }
      live.frame = requestAnimationFrame(tick);
    };
    current.frame = requestAnimationFrame(tick);
  }, [publish, resolveTarget]);

  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const current = press.current;
      if (!current || event.pointerId !== current.pointerId) return;
      if (event.pointerType === 'mouse' && event.buttons === 0) {
        finish(false);
        return;
      }
      current.current = { x: event.clientX, y: event.clientY };
      if (current.holding) {
        if (movedBeyondSlop(current.start, current.current)) finish(false);
        return;
      }
      if (!current.active) {
        if (movedBeyondSlop(current.start, current.current)) activate();
        return;
      }
      if (event.pointerType === 'touch') event.preventDefault();
      resolveTarget();
      publish();
    };
    const onUp = (event: PointerEvent) => {
      if (press.current && event.pointerId === press.current.pointerId) finish(true);
    };
    const onCancel = (event: PointerEvent) => {
      if (press.current && event.pointerId === press.current.pointerId) finish(false);
    };
    const onBlur = () => finish(false);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && press.current?.active) {
        event.preventDefault();
        event.stopPropagation();
        finish(false);
      }
    };
    const onContextMenu = (event: Event) => {
      if (press.current && (press.current.holding || press.current.active)) event.preventDefault();
    };
    const onTouchMove = (event: TouchEvent) => {
      if (press.current?.active && press.current.pointerType === 'touch') event.preventDefault();
    };
    window.addEventListener('pointermove', onMove, { passive: false });
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    window.addEventListener('blur', onBlur);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('touchmove', onTouchMove, { passive: false });
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('contextmenu', onContextMenu);
      window.removeEventListener('touchmove', onTouchMove);
      finish(false);
    };
  }, [activate, finish, publish, resolveTarget]);

  const pressProps = useCallback(
    (id: string, { grip = false }: { grip?: boolean } = {}) => ({
      'data-drag-grip': grip ? '' : undefined,
      style: grip ? { touchAction: (optionsRef.current.touchHoldMs ?? 0) > 0 ? 'pan-y' : 'none' } : undefined,
      onPointerDown: (event: ReactPointerEvent<HTMLElement>) => {
        const { enabled = true, touchHoldMs = 0 } = optionsRef.current;
        if (!enabled || press.current) return;
        if (event.pointerType === 'mouse' && event.button !== 0) return;
        if (event.pointerType === 'touch' && !grip) return;
        const target = event.target as Element;
        if (!grip && target.closest('[data-no-drag]')) return;
        const element = event.currentTarget;
        const point = { x: event.clientX, y: event.clientY };
        const next: Press<T> = {
          id,
          target: null,
          active: false,
          holding: false,
          holdTimer: null,
          pointerId: event.pointerId,
          pointerType: event.pointerType,
          element,
          start: point,
          current: point,
          scroller: scrollingAncestor(element),
          frame: null,
        };
        press.current = next;
        if (grip && event.pointerType === 'touch' && touchHoldMs > 0) {
          next.holding = true;
          next.holdTimer = setTimeout(() => {
            if (press.current !== next || next.active) return;
            navigator.vibrate?.(HOLD_VIBRATION_MS);
            activate();
          }, touchHoldMs);
        } else if (grip) {
          try {
            element.setPointerCapture?.(event.pointerId);
          } catch {
            // capture is a nicety
          }
        }
      },
    }),
    [activate],
  );

  return {
    drag,
    pressProps,
    /** True from activation until the task after the end, so the trailing click can be ignored. */
    endedDrag: () => ended.current,
    preview: drag ? { x: drag.x, y: drag.y } : null,
  };
}

export function DropIndicator({ edge }: { edge: 'top' | 'bottom' | 'start' | 'end' }) {
  return <span className={`zq-drop-indicator zq-drop-${edge}`} aria-hidden="true" />;
}

export function DragGrip(props: React.HTMLAttributes<HTMLSpanElement>) {
  const { t } = useTranslation();
  return (
    <span className="zq-drag-grip" aria-label={t('dragToReorder')} role="img" {...props}>
      <DotsSixVertical aria-hidden="true" />
    </span>
  );
}

export const CARD_PREVIEW_WIDTH = 264;

export function previewAnchor(variant: 'row' | 'card' | undefined, width?: number): { x: number; y: number } {
  if (variant === 'card') return { x: (width ?? CARD_PREVIEW_WIDTH) / 2, y: 12 };
  if (variant === 'row') return { x: 20, y: 18 };
  return { x: 24, y: 18 };
}

export function DragPreview({
  active,
  preview,
  variant,
  width,
  children,
}: {
  active: boolean;
  preview: { x: number; y: number } | null;
  variant?: 'row' | 'card';
  width?: number;
  children?: React.ReactNode;
}) {
  if (!active || !preview) return null;
  const anchor = previewAnchor(variant, width);
  const x = Math.round(preview.x - anchor.x);
  const y = Math.round(preview.y - anchor.y);
  return (
    <div className={`zq-drag-preview zq-drag-preview-${variant ?? 'row'}`} style={{ transform: `translate(${x}px, ${y}px)`, width }} aria-hidden="true">
      {children}
    </div>
  );
}
