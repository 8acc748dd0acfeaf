import { describe, expect, it } from 'vitest';
import { splitTitle } from './drawingTooltip';

describe('the split of a library title', () => {
  it.each([
    ['Rectangle — R or 2', 'pc', 'Rectangle', ['R', '2']],
    ['Zoom in — CtrlOrCmd++', 'pc', 'Zoom in', ['Ctrl++']],
    ['Zoom in — CtrlOrCmd++', 'mac', 'Zoom in', ['⌘+']],
    ['Redo — Cmd+Shift+Z', 'mac', 'Redo', ['⇧⌘Z']],
    ['Select text — Option+Shift+A', 'pc', 'Select text', ['Alt+Shift+A']],
    ['A — B — Ctrl+K', 'pc', 'A — B', ['Ctrl+K']],
  ] as const)('reads %s on %s', (title, platform, label, keys) => {
    expect(splitTitle(title, platform)).toEqual({ label, keys });
  });

  it.each([
    ['no keys at all', 'Library'],
    ['one combination that does not read', 'Laser — K or Hyper+K'],
    ['a modifier with no key', 'Move — Shift+'],
    ['two keys in one combination', 'Odd — A+B'],
    ['nothing before the dash', ' — K'],
  ])('keeps the whole title as the label for %s', (_name, title) => {
    expect(splitTitle(title, 'pc')).toEqual({ label: title, keys: [] });
  });
});
