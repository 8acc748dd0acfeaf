// The auth log: a short history of sign-in and unlock events kept on this device for the support
// report. Entries never hold secrets, only event names and short words.

export const AUTH_LOG_KEY = 'tessellarium.authlog';
export const AUTH_LOG_KEPT = 200;

export type AuthLogEntry = { t: string; online: boolean; event: string } & Record<string, unknown>;

export function authLog(event: string, fields: Record<string, unknown> = {}): void {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return;
    let entries: unknown = [];
    try {
      entries = JSON.parse(storage.getItem(AUTH_LOG_KEY) ?? '[]');
    } catch {
      entries = [];
    }
    const list = Array.isArray(entries) ? entries : [];
    const online = typeof navigator === 'undefined' ? true : navigator.onLine !== false;
    list.push({ t: new Date().toISOString(), online, event, ...fields });
    storage.setItem(AUTH_LOG_KEY, JSON.stringify(list.slice(-AUTH_LOG_KEPT)));
  } catch {
    // the log is a help, never a reason to fail
  }
}

export function readAuthLog(): AuthLogEntry[] {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage?.getItem(AUTH_LOG_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as AuthLogEntry[]) : [];
  } catch {
    return [];
  }
}
