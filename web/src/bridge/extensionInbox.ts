// The extension inbox: after a sync with the service, the rows that paired browsers and command-line
// clients left are opened, checked, turned into notes exactly once across the account's devices, and
// deleted once settled or refused. Rows this device cannot decide yet stay on the service.
//
// This device takes in "note" rows of version 1 so far; every other kind and version waits on the
// service untouched, so nothing a sender wrote is lost before its reader arrives.

import { x25519 } from '@noble/curves/ed25519.js';
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, utf8Bytes, utf8Text } from '../crypto/encoding';
import { INBOX_ROW_AAD_PREFIX, INBOX_SEAL_V1_INFO } from '../crypto/keyLabels';
import { hkdfSha256 } from '../crypto/keys';
import { xchachaOpen } from '../crypto/seal';
import { cleanFolderName, type Folder } from '../folders/folders';
import type { RegisterMap } from '../itemStyles/registers';
import { cleanTag } from '../notes/tags';
import { createNote, getNote } from '../notes/notesRepo';
import type { UserSettings } from '../settings/userSettings';
import { agentFolderFor } from './bridgeSession';
import { BODY_MAX_BYTES, inboxNoteBody } from './contentGuards';
import { ExtensionError } from './extensionPairing';
import { inboxItemId, openEntry, readSenderRecord, SIGNED_ONLY_ENTRY } from './pairingFormats';

export const INBOX_PAGE = 100;
export const INBOX_PAGES = 5;
const MIN_V1_BYTES = 73;

const KINDS = new Set([
  'clip', 'picture', 'tabs', 'note', 'login', 'loginplus', 'card', 'ssh', 'identity', 'keyhalf',
  'loginedit', 'logineditplus', 'cardedit', 'sshedit', 'identityedit',
]);
const EDIT_KINDS = new Set(['loginedit', 'logineditplus', 'cardedit', 'sshedit', 'identityedit']);

export interface InboxRow {
  id: string;
  kind: string;
  payload: string;
  created_at: string;
  client: 'browser' | 'cli';
  token_id: string | null;
}

export interface InboxKey {
  secretKey: Uint8Array;
  publicKey: Uint8Array;
}

/** The opened item JSON of a version 1 or 2 row, or null when no key opens it. */
export function openUnsignedRow(bytes: Uint8Array, keys: readonly InboxKey[], account: string, kind: string, rowId: string): { json: unknown; key: InboxKey } | null {
  if (bytes.length < MIN_V1_BYTES || (bytes[0] !== 1 && bytes[0] !== 2)) return null;
  const ephemeral = bytes.subarray(1, 33);
  const nonce = bytes.subarray(33, 57);
  const sealed = bytes.subarray(57);
  const aad = new Uint8Array([...utf8Bytes(`${INBOX_ROW_AAD_PREFIX}${bytes[0]}:${account}:${kind}:${rowId}:`), ...ephemeral]);
  for (const key of keys) {
    let shared: Uint8Array;
    try {
      shared = x25519.getSharedSecret(key.secretKey, ephemeral);
    } catch {
      return null;
    }
    const rowKey = hkdfSha256(shared, utf8Bytes(INBOX_SEAL_V1_INFO), 32, new Uint8Array([...ephemeral, ...key.publicKey]));
    shared.fill(0);
    try {
      const plain = xchachaOpen(rowKey, nonce, sealed, aad);
      try {
        return { json: JSON.parse(utf8Text(plain)) as unknown, key };
      } catch {
        return { json: undefined, key };
      } finally {
        plain.fill(0);
      }
    } catch {
      // another epoch's key, or not ours
    } finally {
      rowKey.fill(0);
    }
  }
  return null;
}

export interface NoteItem {
  title: string;
  markdown: string;
  tags: string[];
  from: 'browser' | 'quick' | null;
  folder: string | null;
  newFolder: { name: string; parentId: string | null } | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const codePoints = (text: string) => [...text].length;

function tagsOf(value: unknown): string[] | null {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.length > 20) return null;
  if (!value.every((tag) => typeof tag === 'string' && tag.length <= 200)) return null;
  return [...new Set((value as string[]).map(cleanTag).filter((tag) => tag !== ''))];
}

/** A "note" item, or null when any member breaks its rule (the row is then refused). */
export function parseNoteItem(value: unknown, rowId: string, client: 'browser' | 'cli'): NoteItem | null {
  if (!isRecord(value) || value.v !== 1 || value.id !== rowId) return null;
  const title = value.title ?? '';
  if (typeof title !== 'string' || codePoints(title) > 200) return null;
  const markdown = value.markdown;
  if (typeof markdown !== 'string' || markdown.trim() === '' || utf8Bytes(markdown).length > BODY_MAX_BYTES) return null;
  const tags = tagsOf(value.tags);
  if (!tags) return null;
  if (value.savedAt !== undefined && typeof value.savedAt !== 'string') return null;
  const from = value.from === undefined ? null : value.from === 'browser' || value.from === 'quick' ? value.from : undefined;
  if (from === undefined) return null;
  let folder: string | null = null;
  if (value.folder !== undefined) {
    if (from === null || typeof value.folder !== 'string' || value.folder.length < 1 || value.folder.length > 200) return null;
    folder = value.folder;
  }
  let newFolder: NoteItem['newFolder'] = null;
  if (value.newFolder !== undefined) {
    if (from !== 'browser' || client !== 'browser' || !isRecord(value.newFolder)) return null;
    const name = typeof value.newFolder.name === 'string' ? value.newFolder.name.replace(/\p{Cc}/gu, '').trim() : '';
    const parentId = value.newFolder.parentId ?? null;
    if (name.length < 1 || name.length > 200 || (parentId !== null && typeof parentId !== 'string')) return null;
    newFolder = { name, parentId };
  }
  return { title, markdown, tags, from, folder, newFolder };
}

/** Tokens whose senders sign: unsigned rows from them are refused unread. */
export function signedTokens(keys: RegisterMap, contentKey: Uint8Array): Set<string> {
  const tokens = new Set<string>();
  for (const [name, register] of Object.entries(keys)) {
    if (!name.startsWith('s:') || register.v === null) continue;
    const plain = openEntry(contentKey, name, register.v);
    const record = plain ? readSenderRecord(plain) : null;
    if (record) tokens.add(record.tokenId);
  }
  return tokens;
}

export function signedOnly(keys: RegisterMap, contentKey: Uint8Array): boolean {
  const value = keys[SIGNED_ONLY_ENTRY]?.v;
  const plain = value ? openEntry(contentKey, SIGNED_ONLY_ENTRY, value) : null;
  return plain?.[0] === 1;
}

/** Where a note from the inbox goes: the Agent folder for the command line and for rows that name no source. */
export function noteFolder(
  item: NoteItem,
  client: 'browser' | 'cli',
  settings: UserSettings,
): { folderId: string | null; settings: UserSettings } {
  const exists = (id: string | null) => id !== null && settings.folders.some((folder) => folder.id === id);
  if (client === 'cli' || item.from === null) {
    const agent = agentFolderFor(settings, null);
    return { folderId: agent.id, settings: agent.settings.agentFolder === agent.id ? agent.settings : { ...agent.settings, agentFolder: agent.id } };
  }
  if (item.newFolder && settings.folders.length < 2_000) {
    const parentId = exists(item.newFolder.parentId) ? item.newFolder.parentId : null;
    const name = cleanFolderName(item.newFolder.name);
    const found = settings.folders.find((folder) => folder.parentId === parentId && folder.name === name);
    if (found) return { folderId: found.id, settings };
    const siblings = settings.folders.filter((folder) => folder.parentId === parentId);
    const folder: Folder = {
      id: crypto.randomUUID(), name, parentId,
      order: siblings.reduce((most, sibling) => Math.max(most, sibling.order), 0) + 1,
      updatedAt: new Date().toISOString(),
    };
    return { folderId: folder.id, settings: { ...settings, folders: [...settings.folders, folder] } };
  }
  return { folderId: exists(item.folder) ? item.folder : null, settings };
}

export interface InboxAccount {
  client: SupabaseClient;
  pubkey: string;
  deviceId: string;
  contentKey: Uint8Array;
  /** The inbox keys the ring holds, current epoch first. */
  inboxKeys: readonly InboxKey[];
  /** True when the ring holds every epoch's key, so a row no key opens will never open. */
  everyEpochHeld: boolean;
  extensionKeys: () => RegisterMap;
  settings: () => UserSettings;
  saveSettings: (change: (settings: UserSettings) => UserSettings) => void;
  /** False once the account was switched or locked: creation stops at once. */
  isCurrent: () => boolean;
}

export interface InboxPassReport {
  created: number;
  settled: number;
  refused: number;
  /** Rows that stay on the service for a later pass. */
  waiting: number;
}

function decode(payload: string): Uint8Array | null {
  try {
    return base64ToBytes(payload);
  } catch {
    return null;
  }
}

async function listPage(account: InboxAccount, after: InboxRow | null): Promise<InboxRow[]> {
  let query = account.client
    .from('extension_inbox')
    .select('id, kind, payload, created_at, client, token_id')
    .eq('user_pubkey', account.pubkey)
    .order('created_at', { ascending: true })
    .order('id', { ascending: true })
    .limit(INBOX_PAGE);
  if (after) query = query.or(`created_at.gt.${after.created_at},and(created_at.eq.${after.created_at},id.gt.${after.id})`);
  const { data, error } = await query;
  if (error) throw new ExtensionError('inbox_read');
  return (data ?? []) as InboxRow[];
}

async function tombstoned(account: InboxAccount, ids: string[]): Promise<Set<string>> {
  const gone = new Set<string>();
  for (let start = 0; start < ids.length; start += 200) {
    const { data, error } = await account.client.from('notes').select('id').in('id', ids.slice(start, start + 200)).not('deleted_at', 'is', null);
    if (error) throw new ExtensionError('inbox_tombstones');
    for (const row of (data ?? []) as { id: string }[]) gone.add(row.id);
  }
  return gone;
}

async function claim(account: InboxAccount, ids: string[]): Promise<Set<string>> {
  if (ids.length === 0) return new Set();
  const { data, error } = await account.client.rpc('extension_inbox_claim', { p_ids: ids, p_device: account.deviceId });
  if (error || !Array.isArray(data)) throw new ExtensionError('inbox_claim');
  return new Set(data as string[]);
}

async function settle(account: InboxAccount, ids: string[]): Promise<void> {
  for (let start = 0; start < ids.length; start += 200) {
    const { error } = await account.client.from('extension_inbox').delete().eq('user_pubkey', account.pubkey).in('id', ids.slice(start, start + 200));
    if (error) throw new ExtensionError('inbox_delete');
  }
}

type Decided = { row: InboxRow; itemId: string; item: NoteItem };

/** One inbox pass; a service error ends it with an `ExtensionError`, and the next pass resumes. */
export async function runInboxPass(account: InboxAccount): Promise<InboxPassReport> {
  const report: InboxPassReport = { created: 0, settled: 0, refused: 0, waiting: 0 };
  let after: InboxRow | null = null;
  for (let page = 0; page < INBOX_PAGES; page += 1) {
    const rows = await listPage(account, after);
    if (rows.length === 0) break;
    after = rows[rows.length - 1]!;
    const keys = account.extensionKeys();
    const onlySigned = signedOnly(keys, account.contentKey);
    const signers = signedTokens(keys, account.contentKey);
    const refused: string[] = [];
    const settled: string[] = [];
    const decided: Decided[] = [];

    for (const row of rows) {
      const bytes = decode(row.payload);
      const version = bytes?.[0];
      const known = KINDS.has(row.kind) && (version === 1 || version === 3 || (version === 2 && EDIT_KINDS.has(row.kind)));
      if (!bytes || !known) {
        report.waiting += 1;
        continue;
      }
      if (version !== 3 && (onlySigned || (row.token_id !== null && signers.has(row.token_id)))) {
        refused.push(row.id);
        continue;
      }
      if (version === 3 || row.kind !== 'note') {
        report.waiting += 1;
        continue;
      }
      const opened = openUnsignedRow(bytes, account.inboxKeys, account.pubkey, row.kind, row.id);
      if (!opened) {
        if (account.everyEpochHeld) refused.push(row.id);
        else report.waiting += 1;
        continue;
      }
      const item = parseNoteItem(opened.json, row.id, row.client);
      if (!item) {
        refused.push(row.id);
        continue;
      }
      decided.push({ row, item, itemId: inboxItemId(opened.key.secretKey, row.id) });
    }

    const gone = await tombstoned(account, decided.map((entry) => entry.itemId));
    const toCreate: Decided[] = [];
    for (const entry of decided) {
      if (gone.has(entry.itemId)) {
        settled.push(entry.row.id);
        continue;
      }
      const existing = await getNote(entry.itemId);
      if (existing) {
        // Settles once the note is on the service, so no device drops a row whose note could still be lost.
        if (existing.dirty === 0 || existing.deleted === 1) settled.push(entry.row.id);
        else report.waiting += 1;
        continue;
      }
      toCreate.push(entry);
    }

    const mine = await claim(account, toCreate.map((entry) => entry.row.id));
    for (const entry of toCreate) {
      if (!mine.has(entry.row.id)) {
        report.waiting += 1;
        continue;
      }
      if (!account.isCurrent()) return report;
      const body = inboxNoteBody(entry.item.markdown);
      if (body === null) {
        refused.push(entry.row.id);
        continue;
      }
      const current = account.settings();
      const placed = noteFolder(entry.item, entry.row.client, current);
      if (placed.settings !== current) account.saveSettings(() => placed.settings);
      await createNote(entry.item.title, body, entry.item.tags, false, 'note', placed.folderId, { counted: false, id: entry.itemId });
      report.created += 1;
    }

    if (!account.isCurrent()) return report;
    await settle(account, [...settled, ...refused]);
    report.settled += settled.length;
    report.refused += refused.length;
    if (rows.length < INBOX_PAGE) break;
  }
  return report;
}
