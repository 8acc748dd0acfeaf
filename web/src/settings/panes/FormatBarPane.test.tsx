import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TYPING_TOOLBAR, readToolbarLayout, writeToolbarLayout } from '../../editor/toolbarLayout';
import { clearLocalSettings, loadLocalSettings, SETTINGS_SAVE_FAILED_EVENT, updateSettings } from '../settingsStore';
import { FormatBarPane } from './FormatBarPane';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

async function mount() {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<FormatBarPane initialTab="typing" />));
}

const entry = (key: string) => host.querySelector<HTMLButtonElement>(`[data-key="${key}"]`)!;
const zoneOf = (key: string) => entry(key).closest<HTMLElement>('[data-zone]')?.dataset.zone;
const option = (id: string) => document.querySelector<HTMLButtonElement>(`[data-option="${id}"]`)!;
const storedLayout = () => readToolbarLayout(loadLocalSettings().formatBar, 'layout');
const click = async (element: HTMLElement) => act(async () => element.click());

beforeEach(() => {
  localStorage.clear();
  clearLocalSettings();
});
afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('toolbar pane', () => {
  it('moves a button through its options menu and stores the layout', async () => {
    await mount();
    await click(entry('bold'));
    expect(document.querySelector('[role="menu"]')?.getAttribute('aria-label')).toBe('Options for Bold');
    expect(option('bar').getAttribute('aria-checked')).toBe('true');
    await click(option('menu'));
    expect(zoneOf('bold')).toBe('menu');
    expect(TYPING_TOOLBAR.resolve(storedLayout()).menu[0]).toBe('bold');
  });

  it('offers the + menu to a panel button only as a disabled place with its reason', async () => {
    await mount();
    await click(entry('heading'));
    expect(option('menu').getAttribute('aria-disabled')).toBe('true');
    expect(option('menu').textContent).toContain('opens a panel');
    await click(option('menu'));
    expect(zoneOf('heading')).toBe('bar');
    expect(storedLayout()).toBeNull();
  });

  it('refuses to hide the last counting button, shows why and stores nothing', async () => {
    const stock = TYPING_TOOLBAR.stock();
    let lone = stock;
    for (const key of stock.bar.filter((key) => key !== 'bold')) lone = TYPING_TOOLBAR.placeItem(lone, key, 'hidden', null);
    for (const key of ['splitView', 'markdownView']) lone = TYPING_TOOLBAR.placeItem(lone, key, 'hidden', null);
    updateSettings((current) => ({ ...current, formatBar: writeToolbarLayout(current.formatBar, lone, 'layout', TYPING_TOOLBAR) }));
    const before = loadLocalSettings().formatBar;
    await mount();
    await click(entry('bold'));
    await click(option('hidden'));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Keep at least one button on the bar.');
    expect(loadLocalSettings().formatBar).toEqual(before);
    expect(zoneOf('bold')).toBe('bar');
  });

  it('steps a button and resets the layout to a cleared register', async () => {
    await mount();
    await click(entry('redo'));
    await click(option('moveLeft'));
    expect(TYPING_TOOLBAR.resolve(storedLayout()).bar.slice(0, 2)).toEqual(['redo', 'undo']);
    const reset = host.querySelector<HTMLButtonElement>('.zq-pane-reset')!;
    await click(reset);
    await click(reset);
    expect(loadLocalSettings().formatBar.layout?.v).toBeNull();
    expect(host.querySelectorAll('[data-zone="bar"] [data-key]')[0]?.getAttribute('data-key')).toBe('undo');
  });

  it('raises the save-failed notice when the settings cannot be written', async () => {
    await mount();
    const failed = vi.fn();
    window.addEventListener(SETTINGS_SAVE_FAILED_EVENT, failed);
    const full = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    try {
      await click(entry('bold'));
      await click(option('hidden'));
    } finally {
      full.mockRestore();
      window.removeEventListener(SETTINGS_SAVE_FAILED_EVENT, failed);
    }
    expect(failed).toHaveBeenCalled();
  });

  it('shows the drawing toolbar on its tab with only the bar and hidden places', async () => {
    await mount();
    await click(host.querySelector<HTMLButtonElement>('[data-setting="formatBar.drawing"]')!);
    expect(host.querySelector('[data-zone="menu"]')).toBeNull();
    await click(entry('hand'));
    expect([...document.querySelectorAll('[data-option]')].map((element) => element.getAttribute('data-option'))).toEqual(['moveLeft', 'moveRight', 'bar', 'hidden']);
    await click(option('hidden'));
    expect(readToolbarLayout(loadLocalSettings().formatBar, 'drawing')?.hidden).toContain('hand');
  });
});
