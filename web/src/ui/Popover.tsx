// A panel tied to an anchor. On phones it is a bottom sheet; elsewhere a fixed panel placed by
// the anchored-placement rules, closed by a press outside while it is the topmost layer.
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { BottomSheet } from './BottomSheet';
import { useLayer } from './layerStack';
import { usePhone } from './mediaQuery';
import type { Align } from './placement';
import { useAnchoredPosition } from './useAnchoredPosition';

export const MATCH_ANCHOR_MIN_WIDTH = 168;

export interface PopoverProps {
  open: boolean;
  anchorRef: RefObject<HTMLElement | null>;
  onClose: () => void;
  title?: ReactNode;
  align?: Align;
  placement?: 'vertical' | 'side';
  gap?: number;
  matchAnchorWidth?: boolean;
  ignoreRefs?: Array<RefObject<HTMLElement | null>>;
  role?: 'dialog' | 'menu' | 'listbox';
  label?: string;
  className?: string;
  minWidth?: number;
  children?: ReactNode;
}

export function Popover(props: PopoverProps) {
  const phone = usePhone();
  if (!props.open) return null;
  if (phone) {
    return (
      <BottomSheet onClose={props.onClose} title={props.title} label={props.label} role={props.role}>
        {props.children}
      </BottomSheet>
    );
  }
  return <AnchoredPanel {...props} />;
}

function AnchoredPanel({
  anchorRef,
  onClose,
  title,
  align,
  placement,
  gap,
  matchAnchorWidth,
  ignoreRefs,
  role = 'dialog',
  label,
  className,
  minWidth,
  children,
}: PopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  const layer = useLayer(true, onClose);
  const place = useAnchoredPosition(true, anchorRef, panel, { align, placement, gap, shrink: true });
  const ignoreRef = useRef(ignoreRefs);
  useEffect(() => {
    ignoreRef.current = ignoreRefs;
  });

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (!target) return;
      const inside = [panel, anchorRef, ...(ignoreRef.current ?? [])].some((ref) => ref.current?.contains(target));
      if (!inside && layer.isTop()) onClose();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [anchorRef, layer, onClose]);

  const anchorWidth = matchAnchorWidth ? anchorRef.current?.getBoundingClientRect().width : undefined;
  const width = anchorWidth !== undefined ? Math.max(anchorWidth, MATCH_ANCHOR_MIN_WIDTH) : undefined;

  return createPortal(
    <div
      ref={panel}
      role={role}
      aria-label={label}
      className={`zq-popover${className ? ` ${className}` : ''}`}
      style={{
        position: 'fixed',
        top: place?.top ?? 0,
        left: place?.left ?? 0,
        maxHeight: place?.maxHeight,
        visibility: place ? 'visible' : 'hidden',
        width,
        minWidth,
      }}
    >
      {title && <div className="zq-popover-title">{title}</div>}
      {children}
    </div>,
    document.body,
  );
}
