// Document-wide helpers installed once at start.
import { readText } from '../core/storage';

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
