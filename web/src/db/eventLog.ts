import { readJson, writeText } from '../core/storage';

// A short diagnostic log in local storage: failures that must not stop the user are written here
// instead of being thrown, so a bug report can still say what happened.

export const EVENT_LOG_KEY = 'tessellarium.authlog';
export const EVENT_LOG_LIMIT = 200;

export type EventEntry = { t: string; online: boolean; event: string; [field: string]: unknown };

function readAll(): EventEntry[] {
  const parsed = readJson(EVENT_LOG_KEY);
  return Array.isArray(parsed) ? (parsed as EventEntry[]) : [];
}

export function logEvent(event: string, data: Record<string, unknown> = {}): void {
  try {
    const online = typeof navigator === 'undefined' ? true : navigator.onLine;
    const entries = readAll();
    entries.push({ ...data, t: new Date().toISOString(), online, event });
    writeText(EVENT_LOG_KEY, JSON.stringify(entries.slice(-EVENT_LOG_LIMIT)));
  } catch {
    // the log must never become the failure
  }
}

export function readEventLog(count = 20): EventEntry[] {
  return readAll().slice(-count);
}
