import { describe, expect, it } from 'vitest';
import { HOTKEY_GROUPS, drawingRowKeys, DRAWING_GROUPS, hotkeyRowKeys, hotkeyRowLabel, shownGroups } from './hotkeyRows';
import type { ShortcutOs } from './shortcuts';

const rowOf = (id: string) => HOTKEY_GROUPS.flatMap((group) => group.rows).find((row) => row.id === id)!;

describe('hotkey rows', () => {
  it.each<[string, ShortcutOs, boolean, string]>([
    ['listMove', 'pc', false, 'J / K'],
    ['history', 'pc', false, 'Ctrl+[ / Alt+← / Ctrl+] / Alt+→'],
    ['history', 'mac', false, '⌘[ / ⌘]'],
    ['goToSection', 'pc', true, 'Ctrl+1–Ctrl+9'],
    ['goToSection', 'pc', false, ''],
    ['headings', 'mac', false, '⌥⌘1–⌥⌘6'],
    ['headings', 'pc', false, 'Ctrl+Shift+1–Ctrl+Shift+6'],
    ['vedudAnywhere', 'pc', true, 'Alt+Shift+Space'],
    ['vedudAnywhere', 'pc', false, ''],
    ['vedudQuickNote', 'mac', true, '⌘N'],
    ['callout', 'pc', true, 'Ctrl+Shift+C / [!'],
    ['callout', 'pc', false, '[!'],
    ['lockApp', 'pc', false, 'Alt+Shift+L'],
    ['lockApp', 'pc', true, 'Ctrl+L'],
    ['zenFullScreen', 'mac', false, '⇧⌘F / ⇧⌘↩︎'],
  ])('%s on %s (desktop %s) reads %j', (id, platform, desktop, label) => {
    expect(hotkeyRowLabel(rowOf(id), platform, desktop)).toBe(label);
  });

  it('keeps a range as its first and last binding', () => {
    expect(hotkeyRowKeys(rowOf('goToSection'), 'mac', true)).toEqual([{ caps: ['⌘', '1'], to: ['⌘', '9'] }]);
  });

  it('hides rows with no binding here and leaves no empty group', () => {
    const browser = shownGroups('pc', false);
    const rows = browser.flatMap((entry) => entry.rows.map((shown) => shown.row.id));
    for (const hidden of ['vedudAnywhere', 'vedudQuickNote', 'newMenu', 'goToSection', 'invisibles', 'zoom', 'zoomReset']) expect(rows).not.toContain(hidden);
    expect(rows).toContain('newNote');
    expect(browser.every((entry) => entry.rows.length > 0)).toBe(true);
    expect(shownGroups('pc', true).flatMap((entry) => entry.rows).length).toBe(HOTKEY_GROUPS.flatMap((group) => group.rows).length);
  });

  it('lists the drawing keys with the platform modifier and the undo actions', () => {
    const editing = DRAWING_GROUPS.find((group) => group.id === 'editing')!;
    const keysOf = (id: string, platform: ShortcutOs) => drawingRowKeys(editing.rows.find((row) => row.id === id)!, platform);
    expect(keysOf('group', 'pc')).toEqual(['Ctrl+G', 'Ctrl+Shift+G']);
    expect(keysOf('zoomReset', 'mac')).toEqual(['⌘0', '⇧1']);
    expect(keysOf('undoRedo', 'pc')).toEqual(['Ctrl+Z', 'Ctrl+Shift+Z']);
    expect(keysOf('editText', 'mac')).toEqual(['↩︎', 'Esc']);
  });
});
