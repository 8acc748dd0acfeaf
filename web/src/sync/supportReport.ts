// The plain-text support report the sync panel copies: what the device knows about its sync, with
// nothing that names a note's content, and the event log's values reduced to short safe words.
import type { EventEntry } from '../db/eventLog';
import type { SyncFault } from './syncFaults';
import type { SyncLogEntry } from './syncLog';

export interface SupportReportInput {
  account: string;
  device: string;
  version: string;
  filesInOwnStorage: boolean;
  mode?: string;
  storage: { notesBytes: number; filesBytes: number; localBytes?: number; pendingGc?: number };
  unsyncedNotes: number;
  pendingUploads: number;
  refusedUploads: number;
  lastSync: number | null;
  notBackedUp: Array<{ id: string; reason: string; chars: number }>;
  /** Newest first. */
  passes: readonly SyncLogEntry[];
  /** Newest first. */
  faults: readonly SyncFault[];
  /** Newest first. */
  breadcrumbs: readonly EventEntry[];
}

const SAFE_WORD = /^[A-Za-z0-9_.:-]{1,40}$/;
const LONG_HEX = /[0-9a-fA-F]{9,}/g;

/** A breadcrumb value as the report may show it: a short safe word, long hex runs cut to 8. */
export function breadcrumbValue(value: unknown): string {
  const text = typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : '';
  if (!SAFE_WORD.test(text)) return 'other';
  return text.replace(LONG_HEX, (run) => (/[0-9]/.test(run) ? run.slice(0, 8) : run));
}

const iso = (at: number) => new Date(at).toISOString();
const toSecond = (at: number) => iso(at).slice(0, 19) + 'Z';
const repeat = (n: number | undefined) => (n !== undefined && n > 1 ? ` x${n}` : '');

export function supportReport(input: SupportReportInput): string {
  const lines = ['Tessellarium support report'];
  lines.push(`Account: ${input.account.slice(0, 6)}...${input.account.slice(-4)}`);
  lines.push(`Device: ${input.device}`);
  lines.push(`Version: ${input.version}`);
  if (input.filesInOwnStorage) lines.push('Files: own storage');
  if (input.mode !== undefined) lines.push(`Mode: ${input.mode}`);
  const { storage } = input;
  lines.push(
    `Storage: server notes=${storage.notesBytes} files=${storage.filesBytes}` +
      (storage.localBytes !== undefined ? `, local=${storage.localBytes}` : '') +
      (storage.pendingGc !== undefined ? `, pending_gc=${storage.pendingGc}` : ''),
  );
  lines.push(`Unsynced notes: ${input.unsyncedNotes}`);
  lines.push(`Pending file uploads: ${input.pendingUploads}`);
  if (input.refusedUploads > 0) lines.push(`Refused file uploads: ${input.refusedUploads}`);
  lines.push(`Last sync: ${input.lastSync === null ? 'never' : iso(input.lastSync)}`);
  lines.push('Not backed up:');
  for (const note of input.notBackedUp) lines.push(`  ${note.id.slice(0, 8)} ${note.reason} ${note.chars} chars`);
  lines.push('Recent passes (newest first):');
  for (const pass of input.passes) {
    const halted = pass.halted ? ` halted=${pass.halted.reason}:${pass.halted.unreached}` : '';
    lines.push(`  ${iso(pass.at)} ${pass.ok ? 'ok' : 'FAILED'} up=${pass.up} down=${pass.down} failed=${pass.failed}${halted}${repeat(pass.n)} ${pass.ms}ms`);
  }
  lines.push('Recent failures (newest first):');
  if (input.faults.length === 0) lines.push('  none');
  for (const fault of input.faults) {
    lines.push(`  ${toSecond(fault.at)} ${fault.step.padEnd(11)} ${String(fault.status).padEnd(4)} ${fault.code.padEnd(10)} ${fault.ref ?? ''}${repeat(fault.n)}`.trimEnd());
  }
  lines.push('Auth breadcrumbs (newest first):');
  for (const entry of input.breadcrumbs) {
    const { t, online, event, ...rest } = entry;
    const fields = Object.entries(rest).map(([name, value]) => `${breadcrumbValue(name)}=${breadcrumbValue(value)}`);
    lines.push(`  ${breadcrumbValue(t)} ${online ? 'online' : 'offline'} ${breadcrumbValue(event)}${fields.length ? ' ' + fields.join(' ') : ''}`);
  }
  return lines.join('\n') + '\n';
}
