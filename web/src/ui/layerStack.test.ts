import { afterEach, describe, expect, it, vi } from 'vitest';
import { closeTopModal, handleEscape, hasOpenModal, registerLayer } from './layerStack';

function escape(init: KeyboardEventInit & { keyCode?: number } = {}) {
  const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(event, 'keyCode', { value: init.keyCode });
  return event;
}

describe('layer stack', () => {
  const cleanups: Array<() => void> = [];
  afterEach(() => {
    cleanups.splice(0).forEach((cleanup) => cleanup());
    document.body.innerHTML = '';
  });

  it('closes only the topmost layer per Escape', () => {
    const bottom = vi.fn();
    const top = vi.fn();
    cleanups.push(registerLayer(bottom), registerLayer(top));
    expect(handleEscape(escape())).toBe(true);
    expect(top).toHaveBeenCalledTimes(1);
    expect(bottom).not.toHaveBeenCalled();
  });

  it.each([
    ['an input method composes', escape({ isComposing: true })],
    ['key code 229', escape({ keyCode: 229 })],
    ['another key', new KeyboardEvent('keydown', { key: 'Enter', cancelable: true })],
  ])('ignores Escape when %s', (_case, event) => {
    const close = vi.fn();
    cleanups.push(registerLayer(close));
    expect(handleEscape(event)).toBe(false);
    expect(close).not.toHaveBeenCalled();
  });

  it('ignores an event already handled', () => {
    const close = vi.fn();
    cleanups.push(registerLayer(close));
    const event = escape();
    event.preventDefault();
    expect(handleEscape(event)).toBe(false);
    expect(close).not.toHaveBeenCalled();
  });

  it('leaves Escape to a non-empty search field, but not to an empty one', () => {
    const close = vi.fn();
    cleanups.push(registerLayer(close));
    document.body.innerHTML = '<input data-search-field value="query">';
    const input = document.querySelector('input')!;
    input.focus();
    expect(handleEscape(escape())).toBe(false);
    input.value = '';
    expect(handleEscape(escape())).toBe(true);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it('counts only non-inline layers as an open modal', () => {
    const inline = vi.fn();
    const modal = vi.fn();
    cleanups.push(registerLayer(modal), registerLayer(inline, { inline: true }));
    expect(hasOpenModal()).toBe(true);
    expect(closeTopModal()).toBe(true);
    expect(modal).toHaveBeenCalledTimes(1);
    expect(inline).not.toHaveBeenCalled();
    cleanups.shift()?.();
    expect(hasOpenModal()).toBe(false);
  });

  it('keeps a higher level on top of layers opened after it', () => {
    const confirm = vi.fn();
    const later = vi.fn();
    cleanups.push(registerLayer(confirm, { level: 10 }), registerLayer(later));
    handleEscape(escape());
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
  });
});
