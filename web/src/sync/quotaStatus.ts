// Where the quota banner's facts come from after a pass: the tick already carries them when the
// pass sent nothing; a pass that sent notes or met a refusal changed them, so the service is asked
// (`get_my_quota_status`); without a tick the service is asked only when something may have moved.
import type { SupabaseClient } from '@supabase/supabase-js';

/** The part of the account's quota the banner shows. */
export type QuotaFacts = { exceededSince: string | null; maxNotes: number };

export const QUOTA_READ_EVERY_MS = 600_000;

export type QuotaRefreshFacts = {
  hasTick: boolean;
  pushed: number;
  pulled: number;
  quotaRefused: boolean;
  /** A quota state is on screen (a refusal or an account over its limit). */
  shown: boolean;
  now: number;
  lastServiceRead: number;
};

/** Which source refreshes the quota view after a pass that ran. */
export function quotaRefreshSource(facts: QuotaRefreshFacts): 'tick' | 'service' | 'none' {
  if (facts.hasTick) return facts.pushed === 0 && !facts.quotaRefused ? 'tick' : 'service';
  const moved = facts.pushed > 0 || facts.pulled > 0;
  return moved || facts.quotaRefused || facts.shown || facts.now - facts.lastServiceRead > QUOTA_READ_EVERY_MS ? 'service' : 'none';
}

/** The banner's facts of a quota record as the tick and `get_my_quota_status` give it, or null for another shape. */
export function quotaFactsOf(value: unknown): QuotaFacts | null {
  const record = Array.isArray(value) ? value[0] : value;
  if (typeof record !== 'object' || record === null) return null;
  const { quota_exceeded_since: since, max_notes: maxNotes } = record as Record<string, unknown>;
  if (!(since === null || typeof since === 'string') || typeof maxNotes !== 'number' || !Number.isFinite(maxNotes)) return null;
  return { exceededSince: since, maxNotes };
}

/** The account's quota from the service; null when the read fails or answers another shape. */
export async function readQuotaStatus(supabase: SupabaseClient): Promise<QuotaFacts | null> {
  try {
    const { data, error } = await supabase.rpc('get_my_quota_status');
    return error ? null : quotaFactsOf(data);
  } catch {
    return null;
  }
}

/** What the account uses of its allowance, in bytes. */
export type QuotaUsage = { used: number; max: number };

/**
 * The account's usage from the service; files kept in own storage do not count (`filesCount`
 * false). Null when the read fails or answers another shape.
 */
export async function readQuotaUsage(supabase: SupabaseClient, filesCount: boolean): Promise<QuotaUsage | null> {
  try {
    const { data, error } = await supabase.rpc('get_my_quota_status');
    const record = (Array.isArray(data) ? data[0] : data) as Record<string, unknown> | null;
    if (error || typeof record !== 'object' || record === null) return null;
    const [total, images, max] = [record.total_bytes, record.image_bytes, record.max_total_bytes].map(Number);
    if (![total, images, max].every(Number.isFinite)) return null;
    return { used: Math.max(0, total! - (filesCount ? 0 : images!)), max: max! };
  } catch {
    return null;
  }
}

/** Raised on the window after something that frees space on the service, such as deleting for good. */
export const STORAGE_USAGE_CHANGED = 'tessellarium:storage-usage-changed';
