import { type Invoke, type KeyValueStore, readStored, Subscribers, writeStored } from './host';

export const VEDUD_KEY = 'tessellarium.vedudKey';

export type Platform = 'windows' | 'mac' | 'linux';

export interface VedudKeyBinding {
  key: string;
  mod?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}

export const DEFAULT_BINDING: VedudKeyBinding = { key: 'Space', alt: true, shift: true };

export interface VedudKeyState {
  binding: VedudKeyBinding | null;
  taken: boolean;
  // The session lets no program have a global shortcut (a Wayland session without the desktop
  // portal's global shortcuts): "not available in this session", not "taken".
  unavailable: boolean;
  // The user or the desktop declined to bind it through the portal.
  refused: boolean;
  wayland: unknown;
}

function keyToken(key: string): string | null {
  if (/^[a-z]$/.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  if (key === 'Space' || /^F([1-9]|1[0-9]|2[0-4])$/.test(key)) return key;
  return null;
}

function keyFromCode(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code)?.[1];
  if (letter) return letter.toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code)?.[1];
  if (digit) return digit;
  if (code === 'Space' || /^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  return null;
}

export function acceleratorOf(binding: VedudKeyBinding, platform: Platform): string {
  const tokens: string[] = [];
  if (binding.mod) tokens.push(platform === 'mac' ? 'Super' : 'Control');
  if (binding.ctrl && platform === 'mac') tokens.push('Control');
  if (binding.alt) tokens.push('Alt');
  if (binding.shift) tokens.push('Shift');
  tokens.push(keyToken(binding.key) ?? binding.key);
  return tokens.join('+');
}

export function isValidBinding(value: unknown): value is VedudKeyBinding {
  if (typeof value !== 'object' || value === null) return false;
  const binding = value as Record<string, unknown>;
  if (typeof binding.key !== 'string') return false;
  for (const flag of ['mod', 'ctrl', 'alt', 'shift']) {
    if (binding[flag] !== undefined && typeof binding[flag] !== 'boolean') return false;
  }
  const token = keyToken(binding.key);
  if (!token || keyFromCode(token) !== binding.key) return false;
  return binding.mod === true || binding.ctrl === true || binding.alt === true;
}

export interface KeyEventLike {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function bindingFromKeyEvent(event: KeyEventLike, platform: Platform): VedudKeyBinding | null {
  const key = keyFromCode(event.code);
  if (!key) return null;
  const binding: VedudKeyBinding = { key };
  if (platform === 'mac' ? event.metaKey : event.ctrlKey) binding.mod = true;
  if (platform === 'mac' && event.ctrlKey) binding.ctrl = true;
  if (event.altKey) binding.alt = true;
  if (event.shiftKey) binding.shift = true;
  if (!binding.mod && !binding.ctrl && !binding.alt) return null;
  return binding;
}

export function readStoredBinding(store: KeyValueStore): VedudKeyBinding | null {
  const stored = readStored(store, VEDUD_KEY);
  if (stored === 'off') return null;
  if (stored === null) return DEFAULT_BINDING;
  try {
    const parsed: unknown = JSON.parse(stored);
    return isValidBinding(parsed) ? parsed : DEFAULT_BINDING;
  } catch {
    return DEFAULT_BINDING;
  }
}

export function createVedudKey(deps: {
  invoke: Invoke;
  store: KeyValueStore;
  platform: Platform;
  listenToggle: (handler: () => void) => Promise<void>;
  dispatch: (name: string) => void;
}) {
  const subscribers = new Subscribers();
  let state: VedudKeyState | null = null;
  let initialised = false;
  // While the settings field records a new key the shortcut stays released, or the very keys
  // being recorded would toggle the quick-note window; a key recorded then registers on resume.
  let paused = false;

  const current = (): VedudKeyState => {
    state ??= { binding: readStoredBinding(deps.store), taken: false, unavailable: false, refused: false, wayland: null };
    return state;
  };
  const update = (next: Partial<VedudKeyState>) => {
    state = { ...current(), ...next };
    subscribers.notify();
  };

  const register = async (binding: VedudKeyBinding | null): Promise<void> => {
    const accelerator = binding ? acceleratorOf(binding, deps.platform) : null;
    try {
      const reply = await deps.invoke('set_vedud_shortcut', { accelerator });
      if (current().binding === binding) update({ taken: false, unavailable: false, refused: false, wayland: reply ?? null });
    } catch (error) {
      if (current().binding === binding) update({ taken: error === 'taken', unavailable: error === 'unavailable', refused: error === 'refused', wayland: null });
    }
  };

  return {
    state: current,
    subscribe: (listener: () => void) => subscribers.subscribe(listener),
    async set(binding: VedudKeyBinding | null): Promise<void> {
      writeStored(deps.store, VEDUD_KEY, binding ? JSON.stringify(binding) : 'off');
      update({ binding, taken: false, unavailable: false, refused: false });
      if (!paused) await register(binding);
    },
    async pause(): Promise<void> {
      paused = true;
      await deps.invoke('set_vedud_shortcut', { accelerator: null }).catch(() => undefined);
    },
    resume(): Promise<void> {
      if (!paused) return Promise.resolve();
      paused = false;
      return register(current().binding);
    },
    async init(): Promise<void> {
      if (initialised) return;
      initialised = true;
      await deps.listenToggle(() => deps.dispatch('zq:vedud-toggle'));
      await register(current().binding);
    },
  };
}
