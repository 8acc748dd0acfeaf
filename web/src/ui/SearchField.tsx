import { Command, MagnifyingGlass, X } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { hasOpenModal, isComposing } from './layerStack';

export const SEARCH_DEBOUNCE_MS = 150;
export const PALETTE_BUTTON_MIN_WIDTH = 185;

export interface SearchFieldProps {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  inputRef?: RefObject<HTMLInputElement | null>;
  tabIndex?: number;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  ariaLabel?: string;
  /** The notes view's main search only: ">" in the empty field and the palette button open it. */
  onOpenPalette?: () => void;
  paletteShortcut?: string;
}

/** Shows typing at once and reports it 150 ms after the last keystroke. */
export function SearchField({ value, onChange, placeholder, inputRef, tabIndex, onKeyDown, ariaLabel, onOpenPalette, paletteShortcut }: SearchFieldProps) {
  const { t } = useTranslation();
  const [text, setText] = useState(value);
  const box = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(false);
  useEffect(() => {
    const element = box.current;
    if (!onOpenPalette || !element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => setWide(element.getBoundingClientRect().width >= PALETTE_BUTTON_MIN_WIDTH));
    observer.observe(element);
    return () => observer.disconnect();
  }, [onOpenPalette]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onChangeRef = useRef(onChange);
  useEffect(() => {
    onChangeRef.current = onChange;
  });
  useEffect(() => {
    setText(value);
  }, [value]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const update = (next: string, immediate: boolean) => {
    setText(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (immediate) onChangeRef.current(next);
    else timer.current = setTimeout(() => onChangeRef.current(next), SEARCH_DEBOUNCE_MS);
  };

  return (
    <div ref={box} className="zq-search">
      <MagnifyingGlass aria-hidden="true" className="zq-search-icon" />
      <input
        ref={inputRef}
        type="search"
        data-search-field=""
        value={text}
        placeholder={placeholder}
        tabIndex={tabIndex}
        aria-label={ariaLabel ?? placeholder ?? t('search')}
        onChange={(event) => {
          if (onOpenPalette && text === '' && event.target.value === '>') {
            onOpenPalette();
            return;
          }
          update(event.target.value, false);
        }}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          if (event.key !== 'Escape' || event.defaultPrevented || isComposing(event.nativeEvent)) return;
          // Inside a dialog the field's own Escape clears it; elsewhere the global chain decides.
          if (text !== '' && hasOpenModal()) {
            event.preventDefault();
            update('', true);
          }
        }}
      />
      {onOpenPalette && text === '' && wide && (
        <button type="button" className="zq-search-palette" onClick={onOpenPalette} aria-label={t('palette.label')}>
          <Command aria-hidden="true" />
          {paletteShortcut && <kbd className="zq-kbd">{paletteShortcut}</kbd>}
        </button>
      )}
      {text !== '' && (
        <button type="button" className="zq-icon-button" aria-label={t('clear')} onClick={() => update('', true)}>
          <X aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
