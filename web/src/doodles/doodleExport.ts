// Saving a doodle as a picture, a vector or its own JSON, named after its title.
import { exportSlug } from '../backup/exportNames';
import { saveFile } from '../backup/saveFileNative';
import { rasterizeSvgToPngBlob } from '../canvases/canvasExport';
import type { SaveResult } from '../backup/saveFile';
import { AREA_WIDTH, ITEM_HEIGHT, readDoodle, writeDoodle } from './doodleDoc';
import { doodleSvg } from './doodlePaint';

export type DoodleFormat = 'png' | 'svg' | 'json';
export type DoodleExportOptions = { background: boolean; dark: boolean };

export class InvalidDoodle extends Error {
  constructor() {
    super('Invalid doodle document');
  }
}

/** The file of a doodle in a format; fails with "Invalid doodle document" when the body does not read. */
export async function doodleFile(body: string, format: DoodleFormat, options: DoodleExportOptions): Promise<Blob> {
  const doc = readDoodle(body);
  if (!doc) throw new InvalidDoodle();
  if (format === 'json') return new Blob([writeDoodle(doc)], { type: 'application/json' });
  const svg = doodleSvg(doc, { height: ITEM_HEIGHT, background: options.background, dark: options.dark, attributes: ` width="${AREA_WIDTH}" height="${ITEM_HEIGHT}"` });
  if (format === 'svg') return new Blob([svg], { type: 'image/svg+xml' });
  return rasterizeSvgToPngBlob(svg, AREA_WIDTH, ITEM_HEIGHT, 'Doodle', { fixedSize: true });
}

export async function saveDoodle(title: string, body: string, format: DoodleFormat, options: DoodleExportOptions): Promise<SaveResult> {
  const file = await doodleFile(body, format, options);
  return saveFile(file, `${exportSlug(title)}.${format}`, { mime: file.type });
}
