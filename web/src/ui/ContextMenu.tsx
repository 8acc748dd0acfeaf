// The shared menu panel: a list of entries with separators and section headers, keyboard
// navigation, type-ahead by first letter, and Escape through the layer stack.
import { Check } from '@phosphor-icons/react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useLayer } from './layerStack';
import { boxOf, placeBelowBox, pointPosition, visibleArea, type Box } from './placement';

export type MenuEntry =
  | { kind: 'item'; id: string; label: ReactNode; icon?: ReactNode; checked?: boolean; typeAhead?: string; shortcut?: string; danger?: boolean; disabled?: boolean; title?: string; onSelect: () => void }
  | { kind: 'separator' }
  | { kind: 'header'; label: ReactNode };

export interface ContextMenuProps {
  entries: MenuEntry[];
  onClose: () => void;
  /** Below this anchor (4 px), or at this point. */
  anchor?: Box;
  point?: { x: number; y: number };
  minWidth?: number;
  label?: string;
}

export function ContextMenu({ entries, onClose, anchor, point, minWidth, label }: ContextMenuProps) {
  const panel = useRef<HTMLDivElement>(null);
  const layer = useLayer(true, onClose);
  const items = entries.filter((entry): entry is Extract<MenuEntry, { kind: 'item' }> => entry.kind === 'item');
  const [active, setActive] = useState(() => Math.max(0, items.findIndex((item) => item.checked)));
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    const rect = element.getBoundingClientRect();
    const size = { width: rect.width, height: rect.height };
    if (anchor) setPlace(placeBelowBox(anchor, size, visibleArea()));
    else if (point) setPlace(pointPosition(point, size, visibleArea()));
  }, [anchor, point]);

  useEffect(() => {
    panel.current?.querySelector<HTMLElement>(`[data-menu-index="${active}"]`)?.focus({ preventScroll: false });
  }, [active, place]);

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      if (panel.current && event.target instanceof Node && panel.current.contains(event.target)) return;
      if (layer.isTop()) onClose();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [layer, onClose]);

  const choose = (index: number) => {
    const item = items[index];
    if (!item || item.disabled) return;
    onClose();
    item.onSelect();
  };

  let itemIndex = -1;
  return createPortal(
    <div
      ref={panel}
      role="menu"
      aria-label={label}
      className="zq-menu"
      style={{ position: 'fixed', top: place?.top ?? 0, left: place?.left ?? 0, minWidth, visibility: place ? 'visible' : 'hidden' }}
      onKeyDown={(event) => {
        if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
          event.preventDefault();
          const delta = event.key === 'ArrowDown' ? 1 : -1;
          setActive((current) => (current + delta + items.length) % Math.max(1, items.length));
        } else if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          choose(active);
        } else if (event.key === 'Tab') {
          event.preventDefault();
        } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
          const letter = event.key.toLowerCase();
          const count = items.length;
          for (let offset = 1; offset <= count; offset += 1) {
            const index = (active + offset) % count;
            if (items[index]?.typeAhead === letter) {
              setActive(index);
              break;
            }
          }
        }
      }}
    >
      {entries.map((entry, position) => {
        if (entry.kind === 'separator') return <div key={`s${position}`} role="separator" className="zq-separator" />;
        if (entry.kind === 'header')
          return (
            <div key={`h${position}`} className="zq-menu-header" role="presentation">
              {entry.label}
            </div>
          );
        itemIndex += 1;
        const index = itemIndex;
        return (
          <button
            key={entry.id}
            type="button"
            role={entry.checked === undefined ? 'menuitem' : 'menuitemradio'}
            aria-checked={entry.checked}
            // Still focusable and hoverable, so its title can say why it cannot be chosen.
            aria-disabled={entry.disabled || undefined}
            title={entry.title}
            tabIndex={index === active ? 0 : -1}
            data-menu-index={index}
            data-menu-id={entry.id}
            className={entry.danger ? 'zq-menu-item zq-menu-danger' : 'zq-menu-item'}
            onMouseEnter={() => setActive(index)}
            onClick={() => choose(index)}
          >
            <span className="zq-menu-icon">{entry.icon}</span>
            <span className="zq-menu-label">{entry.label}</span>
            {entry.shortcut && <kbd className="zq-menu-shortcut">{entry.shortcut}</kbd>}
            {entry.checked && <Check aria-hidden="true" className="zq-menu-check" />}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}

export { boxOf };
