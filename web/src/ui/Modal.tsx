// The shared dialog: a backdrop and a box with role "dialog". Focus moves in on open, cycles
// inside with Tab, and returns to where it was on close; Escape goes through the layer stack.
import { X } from '@phosphor-icons/react';
import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { trapTab } from './focusTrap';
import { useLayer } from './layerStack';

export interface ModalProps {
  onClose?: () => void;
  title?: ReactNode;
  icon?: ReactNode;
  subtitle?: ReactNode;
  header?: 'inline' | 'bar';
  /** Stacking level above other dialogs (a confirm over a form). */
  layer?: number;
  escape?: boolean;
  closeOnBackdrop?: boolean;
  embedded?: boolean;
  className?: string;
  /** Added to the backdrop, for windows that place themselves (docked at an edge). */
  backdropClassName?: string;
  /** Buttons shown in the header before the close button. */
  actions?: ReactNode;
  children?: ReactNode;
}

export function Modal({
  onClose,
  title,
  icon,
  subtitle,
  header = 'inline',
  layer = 0,
  escape = true,
  closeOnBackdrop = true,
  embedded = false,
  className,
  backdropClassName,
  actions,
  children,
}: ModalProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  // Every open dialog holds its place in the stack, so an Escape meant for a dialog that may not
  // close now (a confirm waiting on its answer) never reaches the dialog beneath it.
  useLayer(!embedded, escape ? onClose : undefined, { level: layer });

  useLayoutEffect(() => {
    if (embedded) return;
    const previous = document.activeElement as HTMLElement | null;
    const element = box.current;
    if (element && !element.contains(document.activeElement)) element.focus({ preventScroll: true });
    return () => {
      const active = document.activeElement;
      const focusLeftHere = !active || active === document.body || Boolean(element?.contains(active));
      if (focusLeftHere && previous && previous.isConnected) previous.focus({ preventScroll: true });
    };
  }, [embedded]);

  const pressStartedOnBackdrop = useRef(false);
  useEffect(() => () => void (pressStartedOnBackdrop.current = false), []);

  if (embedded) return <>{children}</>;

  const heading = title ? (
    <div className={`zq-modal-header zq-modal-header-${header}`}>
      {icon && <span className="zq-modal-icon">{icon}</span>}
      <div className="zq-modal-titles">
        <h2 id={titleId}>{title}</h2>
        {subtitle && <p className="zq-modal-subtitle">{subtitle}</p>}
      </div>
      {actions}
      {onClose && (
        <button type="button" className="zq-icon-button" onClick={onClose} aria-label={t('close')}>
          <X aria-hidden="true" />
        </button>
      )}
    </div>
  ) : null;

  return createPortal(
    <div
      className={`zq-backdrop${backdropClassName ? ` ${backdropClassName}` : ''}`}
      style={{ zIndex: 1000 + layer * 10 }}
      onPointerDown={(event) => {
        pressStartedOnBackdrop.current = event.target === event.currentTarget;
        if (pressStartedOnBackdrop.current && closeOnBackdrop && onClose) onClose();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        tabIndex={-1}
        className={`zq-modal${className ? ` ${className}` : ''}`}
        onKeyDown={(event) => {
          if (box.current) trapTab(event, box.current);
        }}
      >
        {heading}
        <div className="zq-modal-body">{children}</div>
      </div>
    </div>,
    document.body,
  );
}

export function ModalFooter({ bar = false, children }: { bar?: boolean; children: ReactNode }) {
  return <div className={`zq-modal-footer${bar ? ' zq-modal-footer-bar' : ''}`}>{children}</div>;
}
