// The sync hook of the notes view: when passes run (after edits, every 30 seconds while visible,
// rarely while a desktop window is hidden and an extension waits on it, on focus, visibility and
// coming online), what follows a pass (the list and the open editor reload,
// the activity log, the push-error banner state), how errors reach the user, and the queue of
// conflicts that wait for a decision.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { layerSnapshot, signOut, subscribe } from '../account/signInLayer';
import { demoMode } from '../core/demoMode';
import { runUploadSweeps } from '../blobs/uploadSweeps';
import { runBlobCleanups, sweepLocalOnlyBlobGC } from '../blobs/blobCleanup';
import { db } from '../db/database';
import { logEvent } from '../db/eventLog';
import { editorMergeGuard } from '../editor/editGuard';
import { keepStaleEditorText } from '../editor/flushStash';
import { applyStashesNow, holdStashesForSync } from '../editor/stashBoot';
import { askConflictChoice, withdrawSettledConflicts } from '../editor/syncConflicts';
import { installListHooks, listHooks } from '../notesView/listHooks';
import { installRepositoryHooks } from '../notes/notesRepo';
import type { ConflictRecord } from './passContext';
import { recordPushFailures, type PushError } from './pushFailures';
import { DeviceRevokedError, MfaRequiredError, PhraseReplacedError, SessionExpiredError, TOO_LARGE_MESSAGE } from './syncErrors';
import { announcePhraseReplaced } from '../crypto/phraseReplaced';
import { recordSyncPass } from './syncLog';
import { installPassEnvironment, runSyncPass } from './syncPass';
import { deviceRegistered, takeTickData } from '../devices/devices';
import { ensureLevel2, MfaCancelledError } from '../devices/mfaStep';
import { setPendingSettingsTick, syncSettings } from '../settings/settingsSync';
import { clearNeverSynced, isLocalOnly, isLocalTruthOnly } from './localOnly';
import { isSyncBlocked } from './syncPause';
import { startReencryptForSignedIn } from './reencryptStart';
import { inNativeShell } from '../platform/platform';
import { drainVersionQueue } from './noteVersions';
import { markPulled, pullGeneration } from './pullState';
import type { QuotaState } from './QuotaBanner';
import { dropOwnStorageLoader, ownStorageLoader, recheckOwnStorage, setOwnStorageLoader } from '../ownStorage/ownStorageUse';
import { installOwnStorageTabPort } from '../ownStorage/ownStorageTabPort';
import { accountTabPort } from '../ownStorage/ownStorageTabAccount';
import { quotaFactsOf, quotaRefreshSource, readQuotaStatus, type QuotaFacts } from './quotaStatus';
import { LAST_SYNC_KEY } from './pullCursor';
import { readText } from '../core/storage';
import { loadLocalSettings } from '../settings/settingsStore';
import { settingsEnvironment } from '../settings/settingsEnvironment';

export const PERIODIC_PASS_MS = 30_000;
export const FOCUS_QUIET_MS = 5_000;
/** A hidden desktop window keeps a paired browser extension fed: every 5 minutes, every 30 when idle for 2 hours, none after 8. */
export const BACKGROUND_PASS_MS = 300_000;
export const BACKGROUND_IDLE_PASS_MS = 1_800_000;
export const BACKGROUND_SLOW_AFTER_MS = 7_200_000;
export const BACKGROUND_STOP_AFTER_MS = 28_800_000;

export type BackgroundFacts = {
  desktop: boolean;
  extensionPaired: boolean;
  sessionExpired: boolean;
  lockedByHand: boolean;
  syncPaused: boolean;
  now: number;
  lastPassAt: number;
  lastActivityAt: number;
};

/** Whether the periodic timer runs a pass while the window is hidden. */
export function backgroundPassDue(facts: BackgroundFacts): boolean {
  if (!facts.desktop || !facts.extensionPaired || facts.sessionExpired || facts.lockedByHand || facts.syncPaused) return false;
  const idle = facts.now - facts.lastActivityAt;
  if (idle >= BACKGROUND_STOP_AFTER_MS) return false;
  const since = facts.now - facts.lastPassAt;
  return since > (idle >= BACKGROUND_SLOW_AFTER_MS ? BACKGROUND_IDLE_PASS_MS : BACKGROUND_PASS_MS);
}
export const SYNC_COMPLETE_EVENT = 'tessellarium:sync-complete';

let passStartedAt = 0;
/** When the last pass of this page started (0 before the first); the edit hook spaces passes by it. */
export const lastPassStartedAt = (): number => passStartedAt;

export type SessionHealth = 'healthy' | 'dead' | 'unverifiable' | 'claim-mismatch';

const claimOf = (user: unknown): string | null => {
  const claim = (user as { app_metadata?: { pubkey?: unknown } } | null)?.app_metadata?.pubkey;
  return typeof claim === 'string' ? claim : null;
};

/** Whether a session the service refused is really gone, refreshing it once when it may not be. */
export async function verifySession(supabase: SupabaseClient, pubkey: string, online: boolean = navigator.onLine): Promise<SessionHealth> {
  if (!online) return 'unverifiable';
  let { data, error } = await supabase.auth.getUser();
  const refusedStatus = (status: unknown) => status === 401 || status === 403;
  if ((error && refusedStatus(error.status)) || (!error && !data.user)) {
    const refreshed = await supabase.auth.refreshSession();
    if (refreshed.error || !refreshed.data.session) {
      const status = refreshed.error?.status;
      const dead = !refreshed.error || status === 400 || status === 401 || status === 403;
      logEvent(dead ? 'sync:session-expired-confirmed' : 'sync:session-expired-unverifiable');
      return dead ? 'dead' : 'unverifiable';
    }
    logEvent('sync:session-expired-refreshed');
    ({ data, error } = await supabase.auth.getUser());
  }
  if (error || !data.user) return 'unverifiable';
  if (claimOf(data.user) === pubkey) {
    logEvent('sync:session-expired-suppressed');
    return 'healthy';
  }
  logEvent('sync:session-expired-claim-mismatch');
  return 'claim-mismatch';
}

/**
 * After the service refused a pass for a missing second factor: a device it still knows asks for
 * the code in the background; true once the session holds it, so the pass can run again. A prompt
 * the user dismissed is not asked again for the same session.
 */
export async function askSecondFactor(supabase: SupabaseClient, deviceId: string): Promise<boolean> {
  try {
    if (!(await deviceRegistered(supabase, deviceId))) return false;
    await ensureLevel2(supabase, { background: true });
    return true;
  } catch (error) {
    if (!(error instanceof MfaCancelledError)) console.warn('[sync] the second factor could not be asked for:', error instanceof Error ? error.message : error);
    return false;
  }
}

type PassAccount = { pubkey: string; encryptionKey: Uint8Array };

// When the quota view last read the service's quota status (0: never in this page).
let lastQuotaRead = 0;

type PassOutcome = { ran: boolean; pullOk: boolean; pushed: number; pulled: number; quotaRefused: boolean };

/** Settings, the pulled mark, the version queue and the waiting uploads, in that order, after a pass that ran. */
async function afterPass(
  supabase: SupabaseClient,
  account: PassAccount,
  outcome: PassOutcome,
  generation: number,
  quotaShown: boolean,
  onQuota: (quota: QuotaFacts) => void,
  onExtension: (paired: boolean) => void,
): Promise<void> {
  const { ran, pullOk } = outcome;
  // A held device (its pass met a wipe, or the settings sync below does) sends nothing more.
  if (!ran || isSyncBlocked()) return;
  const tick = takeTickData(account.pubkey);
  const source = quotaRefreshSource({ ...outcome, hasTick: tick !== null, shown: quotaShown, now: Date.now(), lastServiceRead: lastQuotaRead });
  if (source === 'service') {
    lastQuotaRead = Date.now();
    const facts = await readQuotaStatus(supabase);
    if (facts) onQuota(facts);
  } else if (source === 'tick' && tick) {
    const facts = quotaFactsOf(tick.quota);
    if (facts) onQuota(facts);
  }
  if (tick) {
    // The service names the key of a paired browser extension; none means no extension is paired.
    onExtension(typeof tick.ext_key_tag === 'string');
    setPendingSettingsTick({
      pubkey: account.pubkey,
      nonce: typeof tick.settings_nonce === 'string' ? tick.settings_nonce : null,
      keyEpoch: typeof tick.settings_key_epoch === 'number' ? tick.settings_key_epoch : null,
    });
  }
  const report: { readServer?: boolean } = {};
  await syncSettings(supabase, account.pubkey, account.encryptionKey, report);
  if (!pullOk || demoMode || isSyncBlocked()) return;
  markPulled(generation);
  // Paired browsers and command lines: loaded only once the service reports inbox rows (or sent no tick).
  const inboxCount = typeof tick?.inbox_count === 'number' ? tick.inbox_count : null;
  if (inboxCount !== 0) await (await import('../bridge/extensionSync')).runExtensionSync(supabase, inboxCount);
  // Each step below writes to the service or a storage: a hold taken meanwhile stops the rest.
  if (isSyncBlocked()) return;
  await drainVersionQueue(supabase, account.pubkey, account.encryptionKey);
  if (isSyncBlocked()) return;
  // Pictures and files that wait (stored before sign-in, refused for room, rate limited) go up now.
  await runUploadSweeps();
  if (isSyncBlocked()) return;
  await runBlobCleanups();
  // Rows still sealed under an earlier phrase's key are sealed again in the background.
  if (!isSyncBlocked()) startReencryptForSignedIn();
}

export type SyncHook = {
  runSync: () => Promise<void>;
  pushErrors: PushError[];
  sessionExpired: boolean;
  quotaRefusedReason: 'storage' | 'noteCount' | null;
  quota: QuotaState;
  /** A pass is running now. */
  syncing: boolean;
  /** The account open here, or null. */
  account: string | null;
};

/** Mounted once by the notes view; `client` is the service client, or null where there is none. */
export function useSync(client: () => SupabaseClient | null): SyncHook {
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const account = layer.locked ? null : layer.account;
  const accountRef = useRef(account);
  accountRef.current = account;
  const running = useRef(false);
  const again = useRef(false);
  const mounted = useRef(true);
  const lastPassAt = useRef(0);
  const lastActivityAt = useRef(Date.now());
  const extensionPaired = useRef(false);
  const expiredRef = useRef(false);
  const [pushErrors, setPushErrors] = useState<PushError[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [sessionExpired, setSessionExpired] = useState(false);
  const [quotaRefusedReason, setQuotaRefusedReason] = useState<'storage' | 'noteCount' | null>(null);
  const [quotaStatus, setQuotaStatus] = useState<{ exceededSince: string | null; maxNotes: number | null }>({ exceededSince: null, maxNotes: null });
  const runRef = useRef<() => Promise<void>>(async () => {});
  const quotaShownRef = useRef(false);
  quotaShownRef.current = quotaRefusedReason !== null || quotaStatus.exceededSince !== null;

  // One queue entry per note: a conflict found again replaces the waiting question.
  const enqueueConflict = useCallback((record: ConflictRecord) => void askConflictChoice(record), []);

  const runSync = useCallback(async () => {
    const current = accountRef.current;
    const supabase = client();
    // Paused, below the version floor or held after a wipe: no pass, and nothing of one is asked for.
    if (demoMode || current === null || current.localOnly || isLocalOnly() || supabase === null || !navigator.onLine || isSyncBlocked()) return;
    if (running.current) {
      again.current = true;
      return;
    }
    running.current = true;
    setSyncing(true);
    const started = Date.now();
    passStartedAt = started;
    const generation = pullGeneration();
    const errors = new Map<string, string>();
    const applied = new Set<string>();
    let ran = false;
    let halted = false;
    try {
      // A vault made without sync that now syncs unpaused is no longer this device's alone.
      if (isLocalTruthOnly()) {
        // What the vault dropped while it never synced leaves this device before anything goes up.
        await sweepLocalOnlyBlobGC(Date.now(), 0);
        await clearNeverSynced();
      }
      // The pass pushes what the database holds, so text still waiting in an open editor goes in first.
      await listHooks()
        .saveOpenEditors()
        .catch(() => console.warn('[sync] could not save the open editor before the pass'));
      // The saves above wait on the disk: a hold taken meanwhile (the switch's settings view met a
      // wipe) ends the run here, before its first request to the service.
      if (isSyncBlocked()) return;
      // A record another device changed since it was read is read again before the pass relies on it.
      await recheckOwnStorage(current.pubkey);
      const wasEmpty = (await db.notes.count()) === 0;
      const syncedBefore = readText(LAST_SYNC_KEY) !== null;
      const result = await runSyncPass(
        supabase,
        current.pubkey,
        current.encryptionKey,
        current.deviceId,
        () => {
          if (wasEmpty) window.dispatchEvent(new Event(SYNC_COMPLETE_EVENT));
        },
        (id, message) => errors.set(id, message),
        enqueueConflict,
        {
          mayMergeBody: (id) => editorMergeGuard().mayMergeInBackground(id),
          onApplied: (ids) => ids.forEach((id) => applied.add(id)),
        },
      );
      ran = result.ran;
      halted = result.halted !== undefined;
      if (result.ran) {
        setQuotaRefusedReason(result.quotaRefused ? (result.quotaRefusedReason ?? 'storage') : null);
        recordSyncPass({
          at: started,
          ms: Date.now() - started,
          ok: result.pullOk,
          up: result.pushed,
          down: result.pulled,
          failed: errors.size,
          ...(result.halted ? { halted: result.halted } : {}),
        });
        expiredRef.current = false;
        setSessionExpired(false);
      }
      const outcome = { ran: result.ran, pullOk: result.pullOk, pushed: result.pushed, pulled: result.pulled, quotaRefused: result.quotaRefused === true };
      await afterPass(supabase, current, outcome, generation, quotaShownRef.current, (next) =>
          setQuotaStatus((previous) => (previous.exceededSince === next.exceededSince && previous.maxNotes === next.maxNotes ? previous : next)),
        (paired) => {
          extensionPaired.current = paired;
        },
      );
      if (result.changed) {
        for (const id of applied) listHooks().reloadOpenItem(id);
        await withdrawSettledConflicts();
      }
      if (result.ran) window.dispatchEvent(new Event(SYNC_COMPLETE_EVENT));
      // A new account's welcome note is decided after its first pass that pulled, while this run
      // still holds the pass: no other pass or timer sees the note or the flag half written, and
      // the pass that follows at once carries both to the service.
      if (result.ran && result.pullOk && !isSyncBlocked() && !loadLocalSettings().welcomeNoteSeeded) {
        const token = settingsEnvironment().sessionToken();
        const { welcomeAfterFirstPass } = await import('../demo/welcomeSeeding');
        const done = await welcomeAfterFirstPass({ accountKey: current.pubkey, method: current.method, syncedBefore, token });
        if (done !== 'none') again.current = true;
      }
    } catch (error) {
      recordSyncPass({ at: started, ms: Date.now() - started, ok: false, up: 0, down: 0, failed: errors.size });
      if (error instanceof DeviceRevokedError) {
        void signOut();
      } else if (error instanceof SessionExpiredError) {
        const health = await verifySession(supabase, current.pubkey);
        if (health === 'dead' || health === 'claim-mismatch') {
          expiredRef.current = true;
          setSessionExpired(true);
        }
      } else if (error instanceof PhraseReplacedError) {
        // The account hands over to the screen that asks for the new phrase; the notes stay here.
        announcePhraseReplaced({ origin: 'pass', status: error.status });
      } else if (error instanceof MfaRequiredError) {
        void askSecondFactor(supabase, current.deviceId).then((satisfied) => {
          if (satisfied && mounted.current && accountRef.current?.pubkey === current.pubkey) void runRef.current();
        });
      } else {
        console.warn('[sync]', error);
      }
    } finally {
      lastPassAt.current = Date.now();
      const list = [...errors].map(([id, message]) => ({ id, message }));
      setPushErrors((previous) => (JSON.stringify(previous) === JSON.stringify(list) ? previous : list));
      if (ran) recordPushFailures(list, Date.now(), halted);
      running.current = false;
      if (mounted.current) setSyncing(false);
      if (again.current) {
        again.current = false;
        if (mounted.current && accountRef.current !== null && navigator.onLine && !expiredRef.current) void runRef.current();
      }
    }
  }, [client, enqueueConflict]);
  runRef.current = runSync;

  useEffect(() => {
    mounted.current = true;
    installPassEnvironment({ currentAccount: () => layerSnapshot().account?.pubkey ?? null });
    installListHooks({ requestSyncPass: () => void runRef.current() });
    installRepositoryHooks({ isLocalOnly });
    const visible = () => document.visibilityState === 'visible';
    const timer = setInterval(() => {
      if (expiredRef.current) return;
      if (visible()) {
        void runRef.current();
        return;
      }
      const background = backgroundPassDue({
        desktop: inNativeShell,
        extensionPaired: extensionPaired.current,
        sessionExpired: expiredRef.current,
        lockedByHand: layerSnapshot().locked,
        syncPaused: isSyncBlocked(),
        now: Date.now(),
        lastPassAt: lastPassAt.current,
        lastActivityAt: lastActivityAt.current,
      });
      if (background) void runRef.current();
    }, PERIODIC_PASS_MS);
    const active = () => {
      lastActivityAt.current = Date.now();
    };
    const onVisible = () => {
      if (!visible()) return;
      active();
      void runRef.current();
    };
    const onOnline = () => {
      active();
      void runRef.current();
    };
    const onFocus = () => {
      active();
      if (Date.now() - lastPassAt.current >= FOCUS_QUIET_MS) void runRef.current();
    };
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('online', onOnline);
    window.addEventListener('focus', onFocus);
    window.addEventListener('keydown', active, { capture: true, passive: true });
    window.addEventListener('pointerdown', active, { capture: true, passive: true });
    return () => {
      mounted.current = false;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('keydown', active, { capture: true });
      window.removeEventListener('pointerdown', active, { capture: true });
      installListHooks({ requestSyncPass: () => {} });
    };
  }, []);

  // A pass as soon as an account is open here; the stashes of the last run wait for its pull, so
  // a text whose note the other device edited first is kept as a copy instead of replacing that edit.
  const accountKey = account ? `${account.pubkey}:${account.deviceId}` : null;
  // Where this account's bodies and files live is read from its own-storage record while it is open here.
  useEffect(() => {
    const current = accountRef.current;
    const supabase = client();
    if (accountKey === null || current === null || current.localOnly || supabase === null) return;
    const syncKey = () => accountRef.current?.encryptionKey ?? current.encryptionKey;
    const loader = ownStorageLoader(supabase, current.pubkey, syncKey);
    setOwnStorageLoader(current.pubkey, loader);
    const dropTabPort = installOwnStorageTabPort(accountTabPort(supabase, current.pubkey, syncKey));
    return () => {
      dropOwnStorageLoader(current.pubkey, loader);
      dropTabPort();
    };
  }, [accountKey, client]);
  useEffect(() => {
    if (accountKey === null) {
      holdStashesForSync();
      return;
    }
    void runRef
      .current()
      .catch(() => undefined)
      .then(() => applyStashesNow(keepStaleEditorText));
  }, [accountKey]);

  const quota = useMemo<QuotaState>(() => ({ refused: quotaRefusedReason, ...quotaStatus }), [quotaRefusedReason, quotaStatus]);
  return { runSync, pushErrors, sessionExpired, quotaRefusedReason, quota, syncing, account: account?.pubkey ?? null };
}

/** Push errors that count into the banner: every message but the size one. */
export function bannerErrors(errors: readonly PushError[]): { count: number; last: string | null } {
  const counted = errors.filter((error) => error.message !== TOO_LARGE_MESSAGE);
  return { count: counted.length, last: counted.length > 0 ? counted[counted.length - 1]!.message : null };
}
