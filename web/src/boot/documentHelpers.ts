// Document-wide helpers installed once at start.
import { readText, writeText } from '../core/storage';

export const APP_ZOOM_KEY = 'tessellarium.appZoom';
export const APP_ZOOM_CHOICES = [0.8, 0.9, 1, 1.25, 1.5, 2] as const;

export function storedAppZoom(): number {
  const raw = readText(APP_ZOOM_KEY);
  const value = raw === null ? NaN : Number(raw);
  return (APP_ZOOM_CHOICES as readonly number[]).includes(value) ? value : 1;
}

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes('Files');
}

/**
 * A file dropped where no component takes it would make the web view navigate to the file and
 * leave the application; components that accept drops call preventDefault themselves.
 */
export function installDropGuard(target: Window = window): () => void {
  const onDragOver = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
  };
  const onDrop = (event: DragEvent) => {
    if (event.defaultPrevented || !carriesFiles(event)) return;
    event.preventDefault();
  };
  target.addEventListener('dragover', onDragOver);
  target.addEventListener('drop', onDrop);
  return () => {
    target.removeEventListener('dragover', onDragOver);
    target.removeEventListener('drop', onDrop);
  };
}

/** The zoom one step up or down the choices (0: back to 100%), stored and applied to the page; answers the new zoom. */
export function stepAppZoom(direction: 1 | -1 | 0, root: HTMLElement = document.documentElement): number {
  const current = storedAppZoom();
  const at = APP_ZOOM_CHOICES.indexOf(current as (typeof APP_ZOOM_CHOICES)[number]);
  const next = direction === 0 ? 1 : (APP_ZOOM_CHOICES[Math.min(APP_ZOOM_CHOICES.length - 1, Math.max(0, at + direction))] ?? 1);
  writeText(APP_ZOOM_KEY, String(next));
  if (next === 1) root.style.removeProperty('zoom');
  else root.style.setProperty('zoom', String(next));
  return next;
}
