// A destructive button asks for a second click within six seconds.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

export const CONFIRM_WINDOW_MS = 6000;

export function useTwoStepConfirm(action: () => void, windowMs: number = CONFIRM_WINDOW_MS) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const actionRef = useRef(action);
  useEffect(() => {
    actionRef.current = action;
  });
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const trigger = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (armed) {
      setArmed(false);
      actionRef.current();
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setArmed(false);
    }, windowMs);
  }, [armed, windowMs]);
  return { armed, trigger };
}

export function ConfirmButton({
  onConfirm,
  children,
  confirmLabel,
  className,
  disabled,
}: {
  onConfirm: () => void;
  children: ReactNode;
  confirmLabel: ReactNode;
  className?: string;
  disabled?: boolean;
}) {
  const { armed, trigger } = useTwoStepConfirm(onConfirm);
  return (
    <button
      type="button"
      className={`zq-button zq-button-danger${armed ? ' zq-armed' : ''}${className ? ` ${className}` : ''}`}
      onClick={trigger}
      disabled={disabled}
      aria-live="polite"
    >
      {armed ? confirmLabel : children}
    </button>
  );
}
