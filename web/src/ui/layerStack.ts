// Every open dialog, popover and sheet registers here. Escape closes only the topmost layer,
// never while an input method composes, never for an event already handled, and not while focus
// is in a non-empty search field (that Escape belongs to the field).
import { useEffect, useRef } from 'react';

export interface LayerOptions {
  /** Inline layers (docked panes, embedded pickers) do not count as an open modal. */
  inline?: boolean;
  /** A higher level stays above layers opened later with a lower one (a confirm over its form). */
  level?: number;
}

interface Layer {
  id: number;
  close: () => void;
  inline: boolean;
  level: number;
}

/** The stack from bottom to top: by level, then by opening order. */
function ordered(): Layer[] {
  return [...layers].sort((a, b) => a.level - b.level || a.id - b.id);
}

const layers: Layer[] = [];
let nextId = 1;
let installed = false;

function pushLayer(close: () => void, options: LayerOptions) {
  const layer: Layer = { id: nextId++, close, inline: options.inline ?? false, level: options.level ?? 0 };
  layers.push(layer);
  ensureListener();
  return {
    id: layer.id,
    remove: () => {
      const index = layers.indexOf(layer);
      if (index >= 0) layers.splice(index, 1);
    },
  };
}

export function registerLayer(close: () => void, options: LayerOptions = {}): () => void {
  return pushLayer(close, options).remove;
}

export function layerCount(): number {
  return layers.length;
}

export function hasOpenModal(): boolean {
  return layers.some((layer) => !layer.inline);
}

/** Closes the topmost layer that is not inline; returns whether one was closed. */
export function closeTopModal(): boolean {
  const stack = ordered();
  for (let index = stack.length - 1; index >= 0; index -= 1) {
    const layer = stack[index];
    if (layer && !layer.inline) {
      layer.close();
      return true;
    }
  }
  return false;
}

export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229;
}

function focusInFilledSearchField(): boolean {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement)) return false;
  const field = active.closest('[data-search-field]');
  if (!field) return false;
  const input = field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement ? field : active;
  return input instanceof HTMLInputElement || input instanceof HTMLTextAreaElement ? input.value !== '' : false;
}

export function handleEscape(event: KeyboardEvent): boolean {
  if (event.key !== 'Escape' || event.defaultPrevented || isComposing(event)) return false;
  if (focusInFilledSearchField()) return false;
  const top = ordered().at(-1);
  if (!top) return false;
  event.preventDefault();
  event.stopPropagation();
  top.close();
  return true;
}

function ensureListener() {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  // Bubble phase on window: fields and recorders inside a layer handle their own Escape first.
  window.addEventListener('keydown', handleEscape);
}

/** Registers a layer while `open`; the latest `onClose` is always the one called. */
export function useLayer(open: boolean, onClose: (() => void) | undefined, options: LayerOptions = {}) {
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });
  const inline = options.inline ?? false;
  const level = options.level ?? 0;
  const idRef = useRef<number | null>(null);
  useEffect(() => {
    if (!open) return;
    const layer = pushLayer(() => closeRef.current?.(), { inline, level });
    idRef.current = layer.id;
    return () => {
      layer.remove();
      idRef.current = null;
    };
  }, [open, inline, level]);
  // One object for the component's life, so effects that depend on it do not re-run each render.
  const api = useRef({
    /** True while this layer is the topmost one, the one Escape would close. */
    isTop: () => idRef.current !== null && ordered().at(-1)?.id === idRef.current,
  });
  return api.current;
}
