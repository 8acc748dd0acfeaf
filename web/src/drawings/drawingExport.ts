// A drawing's own exports: the ".excalidraw" file as it stands, and a picture (PNG) or vector (SVG)
// drawn by the library from it. Engines without a canvas filter (WebKitGTK) get dark colours through
// the program's stand-in: pictures pre-inverted, the scene drawn light, the whole result inverted.
import { exportToCanvas, exportToSvg } from '@excalidraw/excalidraw';
import { exportSlug } from '../backup/exportNames';
import type { SaveOptions, SaveResult } from '../backup/saveFile';
import { filterPixels, lacksCanvasFilter, parseFilter } from './canvasFilter';

export type DrawingFormat = 'png' | 'svg' | 'excalidraw';
export type DrawingExportOptions = { background: boolean; dark: boolean };
export type SaveBlob = (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;

export const PNG_EXPORT_FAILED = 'PNG export failed';
const PICTURE_PRE_INVERT = 'invert(100%) hue-rotate(180deg) saturate(1.25)';
const DARK_RESULT = 'invert(93%) hue-rotate(180deg)';

const TYPES: Record<DrawingFormat, { mime: string; filter: string }> = {
  excalidraw: { mime: 'application/vnd.excalidraw+json', filter: 'Excalidraw drawing' },
  png: { mime: 'image/png', filter: 'PNG image' },
  svg: { mime: 'image/svg+xml', filter: 'SVG image' },
};

type ExportData = { elements: never[]; files: Record<string, { id: string; mimeType: string; dataURL: string; created: number }>; appState: Record<string, unknown> };

function canvasToPng(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(PNG_EXPORT_FAILED))), 'image/png'));
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('unreadable picture'));
    image.src = src;
  });
}

function filterCanvas(canvas: HTMLCanvasElement, filter: string): void {
  const context = canvas.getContext('2d');
  if (!context || canvas.width === 0 || canvas.height === 0) return;
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  filterPixels(pixels.data, parseFilter(filter) ?? []);
  context.putImageData(pixels, 0, 0);
}

async function preInverted(files: ExportData['files']): Promise<ExportData['files']> {
  const out: ExportData['files'] = {};
  for (const [id, file] of Object.entries(files)) {
    if (file.mimeType === 'image/svg+xml') {
      out[id] = file;
      continue;
    }
    try {
      const image = await loadImage(file.dataURL);
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, image.naturalWidth);
      canvas.height = Math.max(1, image.naturalHeight);
      canvas.getContext('2d')?.drawImage(image, 0, 0);
      filterCanvas(canvas, PICTURE_PRE_INVERT);
      out[id] = { ...file, mimeType: 'image/png', dataURL: canvas.toDataURL('image/png') };
    } catch {
      // A picture the engine cannot decode is exported as it is.
      out[id] = file;
    }
  }
  return out;
}

/** The exported file's bytes for a format; PNG failures carry `PNG_EXPORT_FAILED`. */
export async function drawingExportBlob(exportJson: string, format: DrawingFormat, options: DrawingExportOptions): Promise<Blob> {
  if (format === 'excalidraw') return new Blob([exportJson], { type: TYPES.excalidraw.mime });
  const data = JSON.parse(exportJson) as ExportData;
  const appState = { exportBackground: options.background, exportWithDarkMode: options.dark, viewBackgroundColor: '#ffffff' };
  if (format === 'svg') {
    const svg = await exportToSvg({ elements: data.elements, appState, files: data.files as never });
    return new Blob([new XMLSerializer().serializeToString(svg)], { type: TYPES.svg.mime });
  }
  const substitute = options.dark && lacksCanvasFilter();
  const files = substitute ? await preInverted(data.files) : data.files;
  const canvas = await exportToCanvas({ elements: data.elements, appState: { ...appState, exportWithDarkMode: substitute ? false : options.dark }, files: files as never });
  if (substitute) filterCanvas(canvas, DARK_RESULT);
  return canvasToPng(canvas);
}

/** Saves a drawing export under its title's export name and the format's extension. */
export async function saveDrawing(title: string, exportJson: string, format: DrawingFormat, options: DrawingExportOptions, saveBlob: SaveBlob): Promise<SaveResult> {
  const blob = await drawingExportBlob(exportJson, format, options);
  const type = TYPES[format];
  return saveBlob(blob, `${exportSlug(title)}.${format}`, { mime: type.mime, filters: [{ name: type.filter, extensions: [format] }] });
}
