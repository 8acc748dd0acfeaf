import { CaretDown } from '@phosphor-icons/react';
import { useRef, useState, type ReactNode } from 'react';
import { ContextMenu, boxOf, type MenuEntry } from './ContextMenu';

export const SELECT_MENU_MIN_WIDTH = 320;

export interface SelectOption<T extends string> {
  value: T;
  label: string;
  icon?: ReactNode;
  section?: string;
}

export interface SelectMenuProps<T extends string> {
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  ariaLabel: string;
  disabled?: boolean;
  icon?: ReactNode;
  writeOwnLabel?: string;
  onWriteOwn?: () => void;
}

/** Sections get headers; an option without a section after a section gets a separator. */
export function selectMenuEntries<T extends string>(
  options: readonly SelectOption<T>[],
  value: T,
  onChange: (value: T) => void,
  writeOwn?: { label: string; onSelect: () => void },
): MenuEntry[] {
  const entries: MenuEntry[] = [];
  let section: string | undefined;
  for (const option of options) {
    if (option.section !== undefined && option.section !== section) entries.push({ kind: 'header', label: option.section });
    else if (option.section === undefined && section !== undefined) entries.push({ kind: 'separator' });
    section = option.section;
    entries.push({
      kind: 'item',
      id: option.value,
      label: option.label,
      icon: option.icon,
      checked: option.value === value,
      typeAhead: option.label.charAt(0).toLowerCase(),
      onSelect: () => onChange(option.value),
    });
  }
  if (writeOwn) {
    entries.push({ kind: 'separator' });
    entries.push({ kind: 'item', id: '\u0000write-own', label: writeOwn.label, onSelect: writeOwn.onSelect });
  }
  return entries;
}

export function SelectMenu<T extends string>({ value, options, onChange, ariaLabel, disabled, icon, writeOwnLabel, onWriteOwn }: SelectMenuProps<T>) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const current = options.find((option) => option.value === value);
  const close = () => {
    setOpen(false);
    button.current?.focus({ preventScroll: true });
  };
  const rect = open ? button.current?.getBoundingClientRect() : undefined;
  return (
    <>
      <button
        ref={button}
        type="button"
        className="zq-select"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={ariaLabel}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            setOpen(true);
          }
        }}
      >
        {icon ?? current?.icon}
        <span>{current?.label ?? ''}</span>
        <CaretDown aria-hidden="true" />
      </button>
      {open && rect && (
        <ContextMenu
          label={ariaLabel}
          anchor={boxOf(rect)}
          minWidth={Math.max(SELECT_MENU_MIN_WIDTH, rect.width)}
          onClose={close}
          entries={selectMenuEntries(
            options,
            value,
            onChange,
            writeOwnLabel && onWriteOwn ? { label: writeOwnLabel, onSelect: onWriteOwn } : undefined,
          )}
        />
      )}
    </>
  );
}

export interface ListPickerItem {
  id: string;
  name: string;
  tile?: ReactNode;
  detail?: string;
}

/** Arrow keys on the closed button pick the neighbour directly; a click opens the full list. */
export function ListPicker({ items, currentId, label, onPick }: { items: readonly ListPickerItem[]; currentId: string; label: string; onPick: (id: string) => void }) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const index = items.findIndex((item) => item.id === currentId);
  const current = items[index];
  const rect = open ? button.current?.getBoundingClientRect() : undefined;
  return (
    <>
      <button
        ref={button}
        type="button"
        className="zq-select"
        aria-haspopup="listbox"
        aria-label={label}
        onClick={() => setOpen(true)}
        onKeyDown={(event) => {
          if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
          event.preventDefault();
          const next = items[index + (event.key === 'ArrowDown' ? 1 : -1)];
          if (next) onPick(next.id);
        }}
      >
        {current?.tile}
        <span>{current?.name ?? ''}</span>
        <CaretDown aria-hidden="true" />
      </button>
      {open && rect && (
        <ContextMenu
          label={label}
          anchor={boxOf(rect)}
          minWidth={rect.width}
          onClose={() => {
            setOpen(false);
            button.current?.focus({ preventScroll: true });
          }}
          entries={items.map((item) => ({
            kind: 'item' as const,
            id: item.id,
            label: item.detail ? `${item.name} · ${item.detail}` : item.name,
            icon: item.tile,
            checked: item.id === currentId,
            typeAhead: item.name.charAt(0).toLowerCase(),
            onSelect: () => onPick(item.id),
          }))}
        />
      )}
    </>
  );
}
