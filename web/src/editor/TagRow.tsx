import { X } from '@phosphor-icons/react';
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { TAG_SEPARATORS, addTagsFromInput, tagSuggestions, type TagSuggestion } from './tagRow';
import './TagRow.css';

// The tag row of the note header: the item's tags as chips and an input that adds more.

export const BLUR_ADD_DELAY_MS = 150;
export const TOUCH_BLUR_ADD_DELAY_MS = 200;

export type TagRowProps = {
  tags: readonly string[];
  /** Tags in use across the items, with how many items use each. */
  knownTags: () => readonly { tag: string; count: number }[];
  readOnly?: boolean;
  /** Touch devices add on a trailing space and wait a little longer after the input is left. */
  touch?: boolean;
  onChange(tags: string[]): void;
};

const SEPARATOR_OR_HASH = new RegExp(`[${TAG_SEPARATORS.join('')}#]`);

export function TagRow({ tags, knownTags, readOnly = false, touch = false, onChange }: TagRowProps) {
  const { t } = useTranslation('editor');
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The latest tags, for the delayed add after the input is left.
  const current = useRef({ tags, text });
  current.current = { tags, text };
  useEffect(() => () => void (blurTimer.current !== null && clearTimeout(blurTimer.current)), []);

  const suggestions: TagSuggestion[] = open && text.trim() !== '' ? tagSuggestions(text, knownTags(), tags) : [];

  const add = (input: string) => {
    const next = addTagsFromInput(current.current.tags, input);
    setText('');
    setActive(0);
    setOpen(false);
    if (next.length !== current.current.tags.length) onChange(next);
  };
  const addTyped = () => {
    const chosen = suggestions[active];
    add(chosen && open ? chosen.tag : text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key } = event;
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      if (suggestions.length === 0) return;
      event.preventDefault();
      const step = key === 'ArrowDown' ? 1 : -1;
      setActive((active + step + suggestions.length) % suggestions.length);
      return;
    }
    if (key === 'Escape' && open && suggestions.length > 0) {
      event.preventDefault();
      setOpen(false);
      return;
    }
    if (key === 'Enter' || (TAG_SEPARATORS as readonly string[]).includes(key) || (key === ' ' && text.trim() !== '')) {
      if (text.trim() === '') return;
      event.preventDefault();
      addTyped();
      return;
    }
    // Tab adds and lets the focus move on.
    if (key === 'Tab' && text.trim() !== '') {
      addTyped();
      return;
    }
    if (key === 'Backspace' && text === '' && tags.length > 0) {
      event.preventDefault();
      onChange(tags.slice(0, -1));
    }
  };

  const onInput = (value: string) => {
    // Text that arrives with separators (typed quickly, or by an input method) adds every finished piece.
    const lastSeparator = Math.max(...[...TAG_SEPARATORS, '#'].map((separator) => value.lastIndexOf(separator)));
    // A "#" in the first place is only the way some people start a tag.
    if (lastSeparator > 0) {
      const finished = value.slice(0, lastSeparator);
      const rest = value.slice(lastSeparator + 1);
      const next = addTagsFromInput(current.current.tags, finished);
      if (next.length !== current.current.tags.length) onChange(next);
      setText(value[lastSeparator] === '#' ? `#${rest}` : rest);
      setOpen(true);
      return;
    }
    if (touch && / $/.test(value) && value.trim() !== '') {
      add(value);
      return;
    }
    setText(value);
    setActive(0);
    setOpen(true);
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData('text/plain');
    if (!SEPARATOR_OR_HASH.test(pasted.replace(/^#/, ''))) return;
    event.preventDefault();
    add(`${text}${pasted}`);
  };

  const onBlur = () => {
    if (blurTimer.current !== null) clearTimeout(blurTimer.current);
    blurTimer.current = setTimeout(
      () => {
        blurTimer.current = null;
        setOpen(false);
        if (current.current.text.trim() !== '') add(current.current.text);
      },
      touch ? TOUCH_BLUR_ADD_DELAY_MS : BLUR_ADD_DELAY_MS,
    );
  };

  return (
    <div className="zq-tag-row" aria-label={t('tags.title')}>
      {tags.map((tag, index) => (
        <span key={tag} className="zq-tag-chip">
          <span className="zq-tag-name">{`#${tag}`}</span>
          {readOnly ? null : (
            <button type="button" className="zq-tag-remove" aria-label={t('tags.remove', { tag })} onClick={() => onChange(tags.filter((_tag, at) => at !== index))}>
              <X aria-hidden="true" size={10} />
            </button>
          )}
        </span>
      ))}
      {readOnly ? null : (
        <span className="zq-tag-input-wrap">
          <input
            className="zq-tag-input"
            value={text}
            placeholder={t('tags.add')}
            aria-label={t('tags.add')}
            aria-autocomplete="list"
            aria-expanded={suggestions.length > 0}
            onChange={(event) => onInput(event.target.value)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            onFocus={() => blurTimer.current !== null && (clearTimeout(blurTimer.current), (blurTimer.current = null))}
            onBlur={onBlur}
          />
          {suggestions.length > 0 ? (
            <ul className="zq-tag-suggestions" role="listbox">
              {suggestions.map((suggestion, index) => (
                <li
                  key={`${suggestion.create ? '+' : ''}${suggestion.tag}`}
                  role="option"
                  aria-selected={index === active}
                  onMouseDown={(event) => {
                    event.preventDefault();
                    add(suggestion.tag);
                  }}
                >
                  {suggestion.create ? t('tags.create', { tag: suggestion.tag }) : `#${suggestion.tag}`}
                </li>
              ))}
            </ul>
          ) : null}
        </span>
      )}
    </div>
  );
}
