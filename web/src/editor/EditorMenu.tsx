import { useEffect, useState, type MutableRefObject } from 'react';

// One list popup for every menu the editor shows while the caret stays in the text: the editor keeps
// focus, so the host hands the menu the keys it must answer before the editor sees them.

export type MenuKeyHandler = (event: { key: string; shiftKey: boolean }) => boolean;

export type EditorMenuItem = { id: string; label: string; group?: string; hint?: string; disabled?: boolean };

export type MenuAnchor = { top: number; left: number };

export type EditorMenuProps = {
  className: string;
  label: string;
  items: readonly EditorMenuItem[];
  keys: MutableRefObject<MenuKeyHandler | null>;
  anchor: MenuAnchor | null;
  onChoose: (item: EditorMenuItem) => void;
  onClose: () => void;
  /** Shown when there is nothing to choose. */
  empty?: string;
  groupLabel?: (group: string) => string;
};

export function EditorMenu(props: EditorMenuProps) {
  const { className, label, items, keys, anchor, onChoose, onClose, empty, groupLabel } = props;
  const [active, setActive] = useState(0);
  const signature = items.map((item) => item.id).join('\n');
  // A new list (the query changed) starts again at its best entry.
  useEffect(() => setActive(0), [signature]);
  const choosable = items.filter((item) => !item.disabled);
  const current = Math.min(active, Math.max(0, choosable.length - 1));

  useEffect(() => {
    const handler: MenuKeyHandler = ({ key, shiftKey }) => {
      if (key === 'Escape') {
        onClose();
        return true;
      }
      if (choosable.length === 0) return false;
      if (key === 'ArrowDown' || key === 'ArrowUp') {
        const step = key === 'ArrowDown' ? 1 : -1;
        setActive((current + step + choosable.length) % choosable.length);
        return true;
      }
      if (key === 'Enter' || (key === 'Tab' && !shiftKey)) {
        const item = choosable[current];
        if (item) onChoose(item);
        return true;
      }
      return false;
    };
    keys.current = handler;
    return () => {
      if (keys.current === handler) keys.current = null;
    };
  });

  const activeId = choosable[current]?.id;
  let lastGroup: string | undefined;
  return (
    <div className={`zq-editor-menu ${className}`} role="listbox" aria-label={label} style={anchor ? { top: anchor.top, left: anchor.left } : undefined}>
      {items.length === 0 && empty ? <div className="zq-editor-menu-empty">{empty}</div> : null}
      {items.map((item) => {
        const heading = item.group && item.group !== lastGroup && groupLabel ? groupLabel(item.group) : null;
        lastGroup = item.group;
        return (
          <div key={item.id} className="zq-editor-menu-row">
            {heading ? <div className="zq-editor-menu-group">{heading}</div> : null}
            <div
              role="option"
              aria-selected={item.id === activeId}
              aria-disabled={item.disabled || undefined}
              className={item.id === activeId ? 'zq-editor-menu-item zq-active' : 'zq-editor-menu-item'}
              // The editor keeps its selection: choosing must not move focus out of the text.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => !item.disabled && onChoose(item)}
            >
              <span className="zq-editor-menu-label">{item.label}</span>
              {item.hint ? <span className="zq-editor-menu-hint">{item.hint}</span> : null}
            </div>
          </div>
        );
      })}
    </div>
  );
}

/** Where a menu for the text at `pos` goes, relative to the frame around the editor. */
export function anchorAt(view: { coordsAtPos(pos: number): { left: number; bottom: number } }, frame: HTMLElement | null, pos: number): MenuAnchor | null {
  if (!frame) return null;
  try {
    const coords = view.coordsAtPos(pos);
    const box = frame.getBoundingClientRect();
    return { top: coords.bottom - box.top + 4, left: Math.max(0, coords.left - box.left) };
  } catch {
    // Layout is not known (hidden or detached editor): the menu takes its default place.
    return null;
  }
}
