// The library titles its buttons "Label — keys" (say "Rectangle — R or 2"); the drawing's tooltip
// shows the label and the keys apart, the keys in this platform's notation.
import { formatShortcut } from '../shortcuts/shortcuts';
import type { ShortcutBinding, ShortcutOs } from '../ui/ShortcutRecorder';

const SEPARATOR = ' — ';
const MODIFIERS: Record<string, 'mod' | 'alt' | 'shift'> = { cmd: 'mod', ctrl: 'mod', ctrlorcmd: 'mod', alt: 'alt', option: 'alt', shift: 'shift' };

/** One "+"-joined combination, or null when it does not read as modifiers and then one key. */
function readCombination(text: string): ShortcutBinding | null {
  let key: string | undefined;
  let modifiers: string[];
  // A combination ending in "+" names the plus key itself.
  if (text === '+' || text.endsWith('++')) {
    key = '+';
    modifiers = text.length > 1 ? text.slice(0, -2).split('+') : [];
  } else {
    const parts = text.split('+');
    key = parts.pop();
    modifiers = parts;
  }
  if (key === undefined || key.trim() === '' || MODIFIERS[key.trim().toLowerCase()]) return null;
  const binding: ShortcutBinding = { key: key.trim() };
  for (const modifier of modifiers) {
    const kind = MODIFIERS[modifier.trim().toLowerCase()];
    if (!kind) return null;
    binding[kind] = true;
  }
  return binding;
}

/** The label and the key combinations of a title; a title whose keys do not all read is all label. */
export function splitTitle(title: string, platform: ShortcutOs): { label: string; keys: string[] } {
  const at = title.lastIndexOf(SEPARATOR);
  if (at <= 0) return { label: title, keys: [] };
  const combinations = title.slice(at + SEPARATOR.length).split(' or ').map((text) => readCombination(text.trim()));
  if (combinations.length === 0 || combinations.some((binding) => binding === null)) return { label: title, keys: [] };
  return { label: title.slice(0, at), keys: (combinations as ShortcutBinding[]).map((binding) => formatShortcut(binding, platform)) };
}
