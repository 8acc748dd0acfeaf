// The keyboard shortcuts: the action table and its matcher, the Hotkeys pane, and the main window's key handler.
export * from './shortcuts';
export { HOTKEY_GROUPS, DRAWING_GROUPS, hotkeyRowKeys, hotkeyRowLabel, type HotkeyRow, type HotkeyChord } from './hotkeyRows';
export { HotkeysPane, type HotkeysPaneProps, type HotkeysTab } from './HotkeysPane';
