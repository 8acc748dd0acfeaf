// Records a key combination while focused. Turning a key event into a binding is the keyboard
// shortcut module's job; the recorder takes that reader as `read`.
import type { KeyboardEvent } from 'react';

export interface ShortcutBinding {
  key: string;
  mod?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

export type ShortcutOs = 'mac' | 'pc';

export interface ShortcutRecorderProps {
  value: ShortcutBinding | null;
  os: ShortcutOs;
  read: (event: KeyboardEvent<HTMLElement>) => ShortcutBinding | null;
  onChange: (binding: ShortcutBinding) => void;
  onInvalid?: () => void;
  onFocusChange?: (focused: boolean) => void;
  label: string;
}

const LONE_MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'OS', 'AltGraph', 'CapsLock', 'Fn']);

export function modifierLabels(binding: ShortcutBinding | null, os: ShortcutOs) {
  if (os === 'mac') {
    return [
      { label: '⌃', lit: Boolean(binding?.ctrl) },
      { label: '⌥', lit: Boolean(binding?.alt) },
      { label: '⇧', lit: Boolean(binding?.shift) },
      { label: '⌘', lit: Boolean(binding?.mod) },
    ];
  }
  return [
    { label: 'Ctrl', lit: Boolean(binding?.mod || binding?.ctrl) },
    { label: 'Alt', lit: Boolean(binding?.alt) },
    { label: 'Shift', lit: Boolean(binding?.shift) },
  ];
}

export function keyLabel(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key;
}

export function ShortcutRecorder({ value, os, read, onChange, onInvalid, onFocusChange, label }: ShortcutRecorderProps) {
  return (
    <button
      type="button"
      className="zq-shortcut-recorder"
      aria-label={label}
      onFocus={() => onFocusChange?.(true)}
      onBlur={() => onFocusChange?.(false)}
      onKeyDown={(event) => {
        if (event.key === 'Escape' || event.key === 'Tab' || LONE_MODIFIERS.has(event.key)) return;
        event.preventDefault();
        event.stopPropagation();
        const binding = read(event);
        if (binding) onChange(binding);
        else onInvalid?.();
      }}
    >
      {modifierLabels(value, os).map((modifier) => (
        <kbd key={modifier.label} className={modifier.lit ? 'zq-kbd zq-kbd-lit' : 'zq-kbd'}>
          {modifier.label}
        </kbd>
      ))}
      <kbd className="zq-kbd zq-kbd-lit">{value ? keyLabel(value.key) : '…'}</kbd>
    </button>
  );
}
