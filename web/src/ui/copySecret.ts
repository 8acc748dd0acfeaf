// Copying secrets: on the desktop the host copies them and clears the clipboard after the
// chosen delay; where that fails the browser clipboard is used without timed clearing.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { readChoice, writeText } from '../core/storage';
import { invoke } from '../platform/nativeShell';
import { isDesktop } from '../platform/platform';

export const CLEAR_CLIPBOARD_KEY = 'tessellarium.clearClipboard';
export const CLEAR_CLIPBOARD_CHOICES = [0, 10, 20, 30, 60, 120, 300] as const;
export type ClearClipboardSeconds = (typeof CLEAR_CLIPBOARD_CHOICES)[number];
const DEFAULT_SECONDS: ClearClipboardSeconds = 60;

const listeners = new Set<() => void>();

export function normalizeClearClipboardSeconds(value: unknown): ClearClipboardSeconds {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return (CLEAR_CLIPBOARD_CHOICES as readonly unknown[]).includes(number)
    ? (number as ClearClipboardSeconds)
    : DEFAULT_SECONDS;
}

export function clearClipboardSeconds(): ClearClipboardSeconds {
  return readChoice(CLEAR_CLIPBOARD_KEY, CLEAR_CLIPBOARD_CHOICES, DEFAULT_SECONDS);
}

export function setClearClipboardSeconds(value: unknown): void {
  writeText(CLEAR_CLIPBOARD_KEY, String(normalizeClearClipboardSeconds(value)));
  listeners.forEach((listener) => listener());
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useClearClipboardSeconds(): ClearClipboardSeconds {
  return useSyncExternalStore(subscribe, clearClipboardSeconds, () => DEFAULT_SECONDS);
}

async function writeBrowserClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

export async function copySecret(text: string, desktop: boolean = isDesktop()): Promise<void> {
  if (desktop) {
    try {
      await invoke('pasteboard_copy_secret', { text, clearAfterSecs: clearClipboardSeconds() });
      return;
    } catch {
      // fall through to the browser clipboard, without timed clearing
    }
  }
  await writeBrowserClipboard(text);
}

export const COPIED_FEEDBACK_MS = 2000;

/** Copies a text and reports which item was copied for two seconds. */
export function useCopy() {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = useCallback(async (text: string, key = 'default', options: { secret?: boolean } = {}) => {
    if (options.secret) await copySecret(text);
    else await writeBrowserClipboard(text);
    setCopied(key);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPIED_FEEDBACK_MS);
  }, []);
  return { copied, copy };
}
