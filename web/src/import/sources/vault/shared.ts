// Small readers the password-manager sources share: a file's text or zip, JSON objects taken apart
// without trusting their shapes, and times given as seconds.
import { ImportBudget } from '../../importBudget';
import { openZip, type ZipArchive } from '../../zipReader';

export type Json = Record<string, unknown>;

export const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
export const objects = (value: unknown): Json[] => (Array.isArray(value) ? value.filter(isObject) : []);
export const objectAt = (value: unknown): Json => (isObject(value) ? value : {});
export const str = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '');

/** Seconds (or milliseconds past 10 digits) since 1970 as an ISO time; null for anything else. */
export function secondsTime(value: unknown): string | null {
  const text = str(value).trim();
  if (!/^\d+(\.\d+)?$/.test(text)) return null;
  const number = Number(text);
  const ms = text.split('.')[0]!.length > 10 ? number : number * 1000;
  return ms > 0 && ms < 8.64e15 ? new Date(ms).toISOString() : null;
}

export async function isZip(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  return head[0] === 0x50 && head[1] === 0x4b;
}

export const openArchive = (file: Blob): Promise<ZipArchive> => openZip(file, new ImportBudget());

export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    return null;
  }
}
