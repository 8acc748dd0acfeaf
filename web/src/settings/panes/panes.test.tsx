import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { readDeviceLooks } from '../../themes/looks';
import { clearLocalSettings, loadLocalSettings, updateSettings } from '../settingsStore';
import { AppearanceSheet } from './AppearanceSheet';
import { favoriteThemes } from './favoriteThemes';
import { reopenLastOpen } from './listPlace';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

async function mount(element: ReactElement) {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(element));
}
const row = (setting: string) => host.querySelector<HTMLElement>(`[data-setting="${setting}"]`)!;
const button = (scope: HTMLElement, text: string) => [...scope.querySelectorAll<HTMLButtonElement>('button')].find((element) => element.textContent?.trim() === text || element.getAttribute('aria-label') === text)!;
const click = async (element: HTMLElement) => act(async () => element.click());

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  clearLocalSettings();
});
afterEach(() => {
  act(() => root.unmount());
  document.body.innerHTML = '';
});

describe('look panes', () => {
  it('carries the pane and tab ids on every tab', async () => {
    await mount(<AppearanceSheet embedded pane="lists" />);
    expect([...host.querySelectorAll('[role="tab"]')].map((tab) => tab.getAttribute('data-setting'))).toEqual(['lists.general', 'lists.sidebar', 'lists.spaces']);
  });

  it('turns the colours off keeping their style, and on again with a chosen style', async () => {
    updateSettings((current) => ({ ...current, noteColorStyle: 'background' }));
    await mount(<AppearanceSheet embedded pane="design" />);
    await click(button(row('appearance.tintNotes'), 'Off'));
    expect(loadLocalSettings()).toMatchObject({ tintNotes: false, noteColorStyle: 'background' });
    await click(button(row('appearance.tintNotes'), 'Icon only'));
    expect(loadLocalSettings()).toMatchObject({ tintNotes: true, noteColorStyle: 'accent' });
  });

  it('drops the oldest favourite for a fourth star and brings the three back on Undo', async () => {
    await mount(<AppearanceSheet embedded pane="design" />);
    await click(button(host, 'Star Sage'));
    expect(host.querySelector('[role="status"]')?.textContent).toContain('Default left the Design menu.');
    expect(favoriteThemes().light).toEqual(['warm-cream', 'slate', 'sage']);
    await click(button(host.querySelector('[role="status"]')!, 'Undo'));
    expect(favoriteThemes().light).toEqual(['default', 'warm-cream', 'slate']);
  });

  it('turns reopening off when a start view is picked, and dims the row again only when it comes back on', async () => {
    await mount(<AppearanceSheet embedded pane="lists" initialTab="general" />);
    expect(row('appearance.startView').className).toContain('zq-pane-dimmed');
    await click(row('appearance.startView').querySelector('button')!);
    await click(button(document.body, 'Tasks'));
    expect(loadLocalSettings().startView).toBe('tasks');
    expect(reopenLastOpen()).toBe(false);
    expect(row('appearance.startView').className).not.toContain('zq-pane-dimmed');
    await click(row('appearance.reopenLastOpen').querySelector('[role="switch"]')!);
    expect(row('appearance.startView').className).toContain('zq-pane-dimmed');
  });

  it('takes the archive out of All again on the lists reset', async () => {
    await mount(<AppearanceSheet embedded pane="lists" initialTab="sidebar" />);
    await click(host.querySelector<HTMLInputElement>('[aria-label="Archive in All"]')!);
    expect(loadLocalSettings().archivedInAll).toBe(true);
    await click(button(host, 'General'));
    const reset = host.querySelector<HTMLButtonElement>('.zq-pane-reset')!;
    await click(reset);
    await click(reset);
    expect(loadLocalSettings().archivedInAll).toBe(false);
  });

  it.each([
    ['Work', null, null],
    ['All spaces', 'That name is reserved.', 'Office'],
  ])('renames a space to %s', async (name, error, kept) => {
    updateSettings((current) => ({ ...current, spaces: true, spaceSlots: { 'work.name': { v: 'Office', at: '2026-01-01T00:00:00.000Z' } } }));
    await mount(<AppearanceSheet embedded pane="lists" initialTab="spaces" />);
    await click(button(host.querySelector<HTMLElement>('[data-space="work"]')!, 'Rename'));
    const input = host.querySelector<HTMLInputElement>('[data-space="work"] input')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, name);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(host.querySelector('[data-space="work"] [role="alert"]')?.textContent ?? null).toBe(error);
    expect(loadLocalSettings().spaceSlots['work.name']?.v ?? null).toBe(kept);
  });

  it('puts the display looks and fields back on the editor reset, leaving line numbers', async () => {
    localStorage.setItem('tessellarium.lineNumbers', '1');
    updateSettings((current) => ({ ...current, lineSpacing: 'tight', editorMode: 'markdown' }));
    await mount(<AppearanceSheet embedded pane="editor" initialTab="display" />);
    await click(button(host, 'Largest'));
    expect(readDeviceLooks().textSize).toBe('xl');
    const reset = host.querySelector<HTMLButtonElement>('.zq-pane-reset')!;
    await click(reset);
    await click(reset);
    expect(readDeviceLooks().textSize).toBe('md');
    expect(loadLocalSettings()).toMatchObject({ lineSpacing: 'compact', editorMode: 'formatted' });
    expect(localStorage.getItem('tessellarium.lineNumbers')).toBe('1');
  });
});

describe('tasks pane effect picker', () => {
  const effectBox = (id: string) => host.querySelector<HTMLInputElement>(`[data-effect-id="${id}"] input`)!;
  const search = async (text: string) =>
    act(async () => {
      const field = host.querySelector<HTMLInputElement>('.zq-effect-search')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('edits the stored list by its rules and shows only the reset while effects are off', async () => {
    await mount(<AppearanceSheet embedded pane="tasks" />);
    expect(button(host, 'Random (All)').getAttribute('aria-pressed')).toBe('true');
    expect(button(host, 'All (169)')).toBeTruthy();
    await click(effectBox('coin'));
    expect(loadLocalSettings().taskCheckboxEffects).toEqual(['coin']);
    await click(effectBox('dice'));
    expect(loadLocalSettings().taskCheckboxEffects).toEqual(['coin', 'dice']);
    expect(button(host.querySelector('.zq-effect-footer')!, 'Checked (2)')).toBeTruthy();
    await search('ensō');
    await click(button(host, 'Select all'));
    expect(loadLocalSettings().taskCheckboxEffects).toEqual(['coin', 'dice', 'ensoCrimson', 'ensoBrush', 'ensoGold']);
    await click(button(host, 'Deselect all'));
    expect(loadLocalSettings().taskCheckboxEffects).toEqual(['coin', 'dice']);
    await click(button(host, 'Random (All)'));
    expect(loadLocalSettings().taskCheckboxEffects).toEqual(['random']);
    await click(host.querySelector<HTMLElement>('[data-setting="appearance.taskConfetti"] [role="switch"]')!);
    expect(host.querySelector('[data-effect-id]')).toBeNull();
    expect(host.querySelector('.zq-effect-footer .zq-pane-reset')).not.toBeNull();
  });
});
