import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BLUR_ADD_DELAY_MS, TagRow } from './TagRow';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
const KNOWN = [
  { tag: 'work', count: 9 },
  { tag: 'workshop', count: 2 },
  { tag: 'travel', count: 4 },
];

function mount(initial: string[], options: { readOnly?: boolean; touch?: boolean } = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  const seen: string[][] = [];
  function Harness() {
    const [tags, setTags] = useState(initial);
    return (
      <TagRow
        tags={tags}
        knownTags={() => KNOWN}
        {...options}
        onChange={(next) => {
          seen.push(next);
          setTags(next);
        }}
      />
    );
  }
  root = createRoot(host);
  act(() => root!.render(<Harness />));
  const input = () => host.querySelector<HTMLInputElement>('.zq-tag-input')!;
  return {
    host,
    input,
    tags: () => [...host.querySelectorAll('.zq-tag-name')].map((name) => name.textContent!.replace(/^#/, '')),
    suggestions: () => [...host.querySelectorAll('[role="option"]')].map((option) => option.textContent),
    seen,
    type: (value: string) =>
      act(() => {
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
        setter.call(input(), value);
        input().dispatchEvent(new Event('input', { bubbles: true }));
      }),
    press: (key: string) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      act(() => void input().dispatchEvent(event));
      return event.defaultPrevented;
    },
  };
}

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('the tag row', () => {
  it.each([
    ['Enter', 'Enter'],
    ['a comma', ','],
    ['an Arabic comma', '\u060c'],
    ['Space', ' '],
  ])('%s adds the typed tag, cleaned', (_name, key) => {
    const row = mount(['one']);
    row.type('#Big  Idea');
    expect(row.press(key)).toBe(true);
    expect(row.tags()).toEqual(['one', 'Big Idea']);
    expect(row.input().value).toBe('');
  });

  it('does not add a tag already on the item in another case, and Backspace in the empty input removes the last', () => {
    const row = mount(['Work', 'home']);
    row.type('work');
    row.press('Escape');
    row.press('Enter');
    expect(row.seen).toEqual([]);
    expect(row.input().value).toBe('');
    row.press('Backspace');
    expect(row.tags()).toEqual(['Work']);
  });

  it('splits typed text at separators and "#", keeping the unfinished piece in the input', () => {
    const row = mount([]);
    row.type('alpha, beta#gam');
    expect(row.tags()).toEqual(['alpha', 'beta']);
    expect(row.input().value).toBe('#gam');
  });

  it('offers matching known tags by rank then use, with a create entry, and arrows choose one', () => {
    const row = mount(['travel']);
    row.type('wor');
    expect(row.suggestions()).toEqual(['#work', '#workshop', 'Create tag #wor']);
    row.press('ArrowDown');
    row.press('ArrowDown');
    row.press('ArrowDown');
    expect(row.host.querySelector('[aria-selected="true"]')!.textContent).toBe('#work');
    row.press('ArrowDown');
    row.press('Enter');
    expect(row.tags()).toEqual(['travel', 'workshop']);
    row.type('trav');
    expect(row.suggestions()).toEqual(['Create tag #trav']);
    expect(row.press('Escape')).toBe(true);
    expect(row.suggestions()).toEqual([]);
  });

  it('adds what was typed a moment after the input is left', () => {
    vi.useFakeTimers();
    const row = mount([]);
    row.type('later');
    act(() => void row.input().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(row.tags()).toEqual([]);
    act(() => void vi.advanceTimersByTime(BLUR_ADD_DELAY_MS));
    expect(row.tags()).toEqual(['later']);
  });

  it('on touch devices a trailing space adds the tag', () => {
    const row = mount([], { touch: true });
    row.type('phone ');
    expect(row.tags()).toEqual(['phone']);
  });

  it('read-only items show their tags without the input or remove buttons', () => {
    const row = mount(['a', 'b'], { readOnly: true });
    expect(row.tags()).toEqual(['a', 'b']);
    expect(row.host.querySelector('input, button')).toBeNull();
  });
});
