import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { trapTab } from './focusTrap';
import { useLayer } from './layerStack';
import {
  SHEET_CLOSE_MS,
  SHEET_SNAP_BACK_MS,
  blocksSheetDrag,
  decideGesture,
  releaseCloses,
  type GestureDecision,
} from './sheetGesture';

export interface BottomSheetProps {
  onClose: () => void;
  title?: ReactNode;
  label?: string;
  role?: 'dialog' | 'menu' | 'listbox';
  footer?: ReactNode;
  children?: ReactNode;
}

export function BottomSheet({ onClose, title, label, role = 'dialog', footer, children }: BottomSheetProps) {
  const sheet = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [offset, setOffset] = useState(0);
  const [transition, setTransition] = useState<string | undefined>(undefined);
  const gesture = useRef<{ x: number; y: number; at: number; decision: GestureDecision } | null>(null);
  const closing = useRef(false);
  const pressOnBackdrop = useRef(false);
  useLayer(true, onClose);

  useEffect(() => {
    const element = sheet.current;
    if (element && !element.contains(document.activeElement)) element.focus({ preventScroll: true });
  }, []);

  const close = () => {
    if (closing.current) return;
    closing.current = true;
    setTransition(`transform ${SHEET_CLOSE_MS}ms ease-in`);
    setOffset(sheet.current?.offsetHeight ?? 600);
    setTimeout(onClose, SHEET_CLOSE_MS);
  };

  return createPortal(
    <div
      className="zq-backdrop zq-sheet-backdrop"
      onPointerDown={(event) => (pressOnBackdrop.current = event.target === event.currentTarget)}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressOnBackdrop.current) onClose();
      }}
    >
      <div
        ref={sheet}
        role={role}
        aria-modal={role === 'dialog' ? true : undefined}
        aria-label={label}
        tabIndex={-1}
        className="zq-sheet"
        style={{ transform: offset ? `translateY(${offset}px)` : undefined, transition }}
        onKeyDown={(event) => {
          if (sheet.current) trapTab(event, sheet.current);
        }}
        onTouchStart={(event) => {
          const touch = event.touches[0];
          if (!touch || blocksSheetDrag(event.target as Element) || (body.current?.scrollTop ?? 0) > 0) {
            gesture.current = null;
            return;
          }
          gesture.current = { x: touch.clientX, y: touch.clientY, at: performance.now(), decision: 'undecided' };
        }}
        onTouchMove={(event) => {
          const start = gesture.current;
          const touch = event.touches[0];
          if (!start || !touch || start.decision === 'abandon') return;
          const dx = touch.clientX - start.x;
          const dy = touch.clientY - start.y;
          if (start.decision === 'undecided') {
            start.decision = decideGesture(dx, dy);
            if (start.decision === 'drag' && (body.current?.scrollTop ?? 0) > 0) start.decision = 'abandon';
            if (start.decision !== 'drag') return;
            setTransition(undefined);
          }
          setOffset(Math.max(0, dy));
        }}
        onTouchEnd={(event) => {
          const start = gesture.current;
          gesture.current = null;
          if (!start || start.decision !== 'drag') return;
          const touch = event.changedTouches[0];
          const distance = touch ? Math.max(0, touch.clientY - start.y) : 0;
          if (releaseCloses(distance, performance.now() - start.at)) close();
          else {
            setTransition(`transform ${SHEET_SNAP_BACK_MS}ms ease-out`);
            setOffset(0);
          }
        }}
      >
        <div className="zq-sheet-handle" aria-hidden="true" />
        {title && <h2 className="zq-sheet-title">{title}</h2>}
        <div ref={body} className="zq-sheet-body">
          {children}
        </div>
        {footer && <div className="zq-sheet-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
