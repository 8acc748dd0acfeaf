// Test builds only (`vite build --mode test`, or the dev server): a handle on the database, the key
// ring and the repository for the browser tests and benchmarks, until onboarding installs real keys.
// The entry module imports this behind a build-time condition, so production bundles never hold it.
import { bytesToHex, hexToBytes, sha256Hex } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { installVersionQueueHooks } from '../editor/versionQueue';
import { openQueuedVersions } from '../editor/versionQueue.testing';
import { signRotatePhraseChallenge } from '../crypto/challenges';
import { sealKeyRing } from '../crypto/keyRingStore';
import { deriveAuthPassword, deriveEncryptionKey, deriveInboxKey, deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { clearAccountLocalState, sessionIdClaim } from '../account/authStorage';
import { clearLocalDataKey, copyLocalDataKey, currentKeyEpoch, setLocalDataKey } from '../crypto/keyRing';
import { db, openRawDatabase } from '../db/database';
import { runAtRestSweep } from '../db/atRestSweep';
import { batteryTooLow, deviceFacts } from '../sync/reencryptPass';
import { clearPlaintextCache, isSealingEnabled, isLateFieldsEnabled, plaintextCacheSize, setSealedReadPartRows, setSealingEnabled } from '../db/localSeal';
import { hasSearchIndex, indexedCount } from '../notesView/searchIndex';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import { notesRepo } from '../notes/notesRepo';
import { editorMedia } from '../editor/mediaStore';
import { createElement, type ReactNode } from 'react';
import { AccountContext, NO_ACCOUNT, registerAccountProvider } from '../app/account';
import { installPinGate } from '../notesView/pinGate';
import { loadLocalSettings, settingsDirty, updateSettings } from '../settings/settingsStore';
import { createLocalVault, layerSnapshot, lockApp, signInWithPhrase, signOut } from '../account/signInLayer';
import { clientReady, serviceClient } from '../app/signInProvider';
import { revokeDevice } from '../devices/devices';
import { copySessionSealKey } from '../account/trustStorage';
import { readSideField } from '../db/localSeal';
import { registerDeviceSource } from '../devices/accountDevices';
import { loginsKeyEntry, openEntry } from '../bridge/pairingFormats';
import type { DeviceRow } from '../devices/devices';
import { buildMergeBase, fieldsOf } from '../merge/noteMerge';
import { applyPulledDeletions, derivedId, type SealVerdict } from '../merge/pulledDeletions';
import { keepCurrentText, listReplacedCopies } from '../merge/replacedCopies';
import type { NoteRecord } from '../notes/noteRecord';
import { askConflictChoice, type ConflictChoice, type ConflictRecord } from '../editor/syncConflicts';
import { setConflictAccountSource } from '../sync/conflictChoice';
import { isLocalOnly, markLocalOnlyVault } from '../sync/localOnly';
import { createSupabaseClient } from '../sync/serviceClient';
import { setSyncPaused } from '../sync/syncPause';
import { syncFlags } from '../sync/syncFlags';
import { runSyncPass } from '../sync/syncPass';
import { probeArchive } from './archiveProbe';
import { loadPdfModule } from '../pdf/pdfFiles';
import { richHtmlToMarkdown } from '../import/richHtml';
import { whenReloadLockFree } from '../lock/appReLock';
import { applyImport } from '../import/applyImport';
import { registerTestImportConverter } from './testImportConverter';
import { registerTestArchiveConverter } from './testArchiveConverter';
import { showTestOcrRequest, TEST_OCR_PLUGIN } from './testPluginSheet';
import { pluginJobs } from '../plugins/pluginJobs';
import { pluginWorkers } from '../plugins/pluginWorkers';
import { PIN_TABLE, TRANSLATE_ENGINE_FILE } from '../plugins/catalogue';
import { engineLoader } from '../plugins/engineClient';
import { pluginManager } from '../plugins/pluginManager';
import { autoBackup, destinationKind, folderHandles } from '../backup/autoBackupApp';
import { installBackupWindowHooks } from '../backup/BackupTabs';
import { installClipFetchHooks } from '../clipping/fetchClip';
import { effectsPlaying, installTaskEffectsHooks, type PlayRelease } from '../checkboxEffects/taskEffects';

// Every checkbox effect's end, for the checks that each one ends by itself.
const effectReleases: { id: string; how: PlayRelease; ms: number }[] = [];
const effectEnds: { id: string; ownSeconds: number; at: number }[] = [];
installTaskEffectsHooks({
  onRelease: (id, how, ms) => void effectReleases.push({ id, how, ms }),
  onEnded: (id, ownSeconds) => void effectEnds.push({ id, ownSeconds, at: performance.now() }),
});

// The Import tab offers the fixture converters' cards in test builds.
registerTestImportConverter();
registerTestArchiveConverter();

let keys = new Map<number, Uint8Array>();
// The answers the conflict dialog gave to staged conflicts, by note id.
const conflictAnswers = new Map<string, ConflictChoice | null>();
const TEST_ACCOUNT = 'e'.repeat(64);
// The sync key of the stand-in account: versions queued in the workspace are sealed with it.
const syncKey = randomBytes(32);

// The texts the test recognition sheet inserted, in order.
const pluginInserts: string[] = [];

const hooks = {
  probeArchive,
  /** The editor's file store of the moment (the device's or the account's), to put attachments where the chips read them. */
  editorMedia,
  /** The PDF module, for the checks of its page reader and page pictures. */
  loadPdfModule,
  /**
   * A text-recognition request through the stand-in sheet and the test engine; the engine's input is `input`.
   * Answers at once; the texts inserted gather in `pluginInserts`.
   */
  requestTestOcr(noteId: string, input: Record<string, unknown>): void {
    const bytes = new TextEncoder().encode(JSON.stringify(input));
    showTestOcrRequest({ kind: 'ocr', source: 'picture', primary: 'add', noteId, load: async () => bytes, insert: (text) => void pluginInserts.push(text) });
  },
  pluginInserts: () => [...pluginInserts],
  pluginJobs: () => pluginJobs.jobs().map((job) => ({ ...job })),
  cancelPluginJob: (id: string) => pluginJobs.cancel(id),
  testOcrLoaded: () => pluginWorkers.isLoaded(TEST_OCR_PLUGIN),
  /** Whether the plugin worker holds the engine of a plugin id ("ocr:eslav" ...). */
  pluginWorkerLoaded: (pluginId: string) => pluginWorkers.isLoaded(pluginId),
  /**
   * Loads the test engine straight into the plugin worker, with `text`'s bytes as its file and as
   * the runtime binary, and runs it once: the worker without the download path, for the desktop
   * program, whose web view trusts no loopback plugin host.
   */
  async pluginWorkerRoundTrip(text: string): Promise<unknown> {
    const bytes = () => new TextEncoder().encode(text).buffer;
    await pluginWorkers.load('ocr:probe', { probe: bytes() }, bytes());
    return pluginWorkers.run('ocr:probe', { text });
  },
  /**
   * Reads a drawn line with the real text-recognition engine in the plugin worker, its models and
   * runtime binary fetched from `folder` of the program's own files: the engine in the desktop
   * program's web view, which trusts no loopback plugin host.
   */
  async ocrWorkerRoundTrip(folder: string, line: string): Promise<unknown> {
    const file = async (name: string) => (await fetch(`${folder}/${name}`)).arrayBuffer();
    const canvas = document.createElement('canvas');
    canvas.width = 900;
    canvas.height = 120;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no canvas');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#000';
    context.font = '40px sans-serif';
    context.fillText(line, 24, 75);
    const image = await (await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/png')))?.arrayBuffer();
    if (!image) throw new Error('no picture');
    await pluginWorkers.load('ocr:base', { det: await file('det.onnx'), 'rec-base': await file('rec.onnx'), 'dict-base': await file('dict.txt') }, await file('runtime.wasm'));
    return pluginWorkers.run('ocr:base', { image, script: 'base' }, undefined, [image]);
  },
  /**
   * Starts the translation engine in the plugin worker with only its engine file, through the pins:
   * "whole" (the pinned engine), "truncated" (the pinned half copy) or "damaged" (the verified engine
   * with one byte changed after its check). Answers "loaded" or the error word; for a loaded engine,
   * also what translating German to English answers without that pair.
   */
  async translateEngineStart(variant: 'whole' | 'truncated' | 'damaged'): Promise<{ load: string; run?: string }> {
    const word = (error: unknown) => (error instanceof Error ? error.message : String(error));
    const id = `translate:check-${variant}`;
    const pin = PIN_TABLE[TRANSLATE_ENGINE_FILE];
    const truncated = 'translate/bergamot-engine-truncated.wasm.zst';
    try {
      if (!pin) return { load: 'no-pin' };
      if (variant === 'damaged') {
        const bytes = (await pluginManager.verifiedFile(pin)).slice();
        bytes[bytes.length >> 1] = (bytes[bytes.length >> 1] ?? 0) ^ 0x5a;
        await pluginWorkers.load(id, { [TRANSLATE_ENGINE_FILE]: bytes.buffer });
      } else if (variant === 'truncated') {
        const half = PIN_TABLE[truncated];
        if (!half) return { load: 'no-pin' };
        await engineLoader.ensureLoaded(id, { [truncated]: half }, false);
      } else await engineLoader.ensureLoaded(id, { [TRANSLATE_ENGINE_FILE]: pin }, false);
    } catch (error) {
      return { load: word(error) };
    }
    try {
      return { load: 'loaded', run: JSON.stringify(await pluginWorkers.run(id, { from: 'de', to: 'en', texts: ['Hallo'], html: false })) };
    } catch (error) {
      return { load: 'loaded', run: word(error) };
    } finally {
      await pluginWorkers.unload(id);
    }
  },
  /** The app's automatic backup runner, the kind of destination it writes to and its kept folder handle. */
  autoBackup,
  autoBackupKind: destinationKind,
  folderHandles,
  richHtmlToMarkdown,
  /** The signed-in account's id, or null. */
  accountId: () => layerSnapshot().account?.pubkey ?? null,
  /** The signed-in account's key epoch, or null. */
  accountEpoch: () => layerSnapshot().account?.epoch ?? null,
  /** What the re-encryption pass reads of the battery and the connection, and whether the battery stops it. */
  reencryptDeviceFacts: async () => {
    const facts = await deviceFacts();
    return { ...facts, tooLow: batteryTooLow(facts.battery) };
  },
  /** A text value of the local `kv` table, or null. */
  kvValue: async (key: string): Promise<string | null> => {
    const value = (await db.kv.get(key))?.value;
    return typeof value === 'string' ? value : null;
  },
  /** The extension logins key of a tag as this device's synced settings hold it, in hex, or null. */
  extensionLoginsKey(tag: string): string | null {
    const account = layerSnapshot().account;
    const sealed = loadLocalSettings().extensionKeys[loginsKeyEntry(tag)]?.v;
    const opened = account && sealed ? openEntry(account.encryptionKey, loginsKeyEntry(tag), sealed) : null;
    return opened ? bytesToHex(opened) : null;
  },
  signOut: () => signOut(),
  // What every removal of this device's data runs, the plugin files among its parts.
  clearAccountLocalState,
  lockApp,
  /** The sign-in operations the onboarding screens call, answering their result without the keys. */
  signInWithPhrase: async (phrase: string) => {
    const result = await signInWithPhrase(phrase, { trustDevice: false, freshVault: false });
    return result.ok ? { ok: true } : { ok: false, error: result.error };
  },
  createLocalVault: async (phrase: string) => {
    const result = await createLocalVault(phrase);
    return result.ok ? { ok: true, pubkey: result.state.pubkey } : { ok: false, error: result.error };
  },
  accountStatus: () => layerSnapshot().status,
  generatePhrase: () => generatePhrase(),
  /**
   * Changes the signed-in account's phrase at the service, as another device of the account
   * would, and answers the new phrase. This page keeps signing in with the old one.
   */
  async rotatePhraseAtService(): Promise<string> {
    const account = layerSnapshot().account;
    await clientReady;
    const client = serviceClient();
    if (!account || !client) throw new Error('no synced account');
    const session = (await client.auth.getSession()).data.session;
    if (!session) throw new Error('no session');
    const phrase = generatePhrase();
    const seed = phraseToSeed(phrase);
    const oldSeed = phraseToSeed(account.phrase);
    const signing = await deriveSigningKey(seed);
    const newSigningPubkey = bytesToHex(signing.publicKey);
    const earlier = new Map([[account.epoch, { sync: deriveEncryptionKey(oldSeed), local: deriveLocalDataKey(oldSeed), inbox: deriveInboxKey(oldSeed) }]]);
    const payload = {
      epoch: account.epoch, newSigningPubkey, keyRing: sealKeyRing(earlier, deriveEncryptionKey(seed), account.pubkey, account.epoch + 1),
      authPassword: deriveAuthPassword(seed), settingsCiphertext: 'AA==', settingsNonce: 'AA==', observedSettingsNonce: null,
      keepConnections: [], keepFactors: [], phrase: null, replaceSettings: true,
    };
    const bodyDigest = await sha256Hex(JSON.stringify([
      'rotate-phrase-v2', payload.epoch, payload.newSigningPubkey, payload.keyRing, payload.authPassword, payload.settingsCiphertext,
      payload.settingsNonce, payload.observedSettingsNonce, payload.keepConnections, payload.keepFactors, payload.phrase, payload.replaceSettings,
    ]));
    const nonce = await client.functions.invoke('rotate-phrase', { body: { action: 'nonce', bodyDigest } });
    const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
    if (typeof nonceId !== 'string') throw new Error(`no rotate nonce: ${String(nonce.error)}`);
    const fields = { nonceId, authUid: session.user.id, sessionId: sessionIdClaim(session.access_token) ?? '', account: account.pubkey, epoch: account.epoch, newSigningPubkey, bodyDigest };
    const rotated = await client.functions.invoke('rotate-phrase', {
      body: {
        action: 'rotate', nonceId, payload,
        currentSignature: bytesToHex(signRotatePhraseChallenge(account.signingPrivateKey, fields)),
        newSignature: bytesToHex(signRotatePhraseChallenge(signing.privateKey, fields)),
      },
    });
    if (rotated.error) throw new Error(`rotate refused: ${String(rotated.error)}`);
    return phrase;
  },
  /** What decrypted content and keys this page holds in memory right now. */
  heldInMemory() {
    const key = copyLocalDataKey();
    key?.fill(0);
    return { plaintextCache: plaintextCacheSize().entries, searchIndex: hasSearchIndex(), indexed: indexedCount(), localKey: key !== null, phrase: (layerSnapshot().account?.phrase ?? '') !== '' };
  },
  /** Whether the service client reads a session from its storage. */
  async hasServiceSession(): Promise<boolean> {
    await clientReady;
    const client = serviceClient();
    return client !== null && (await client.auth.getSession()).data.session !== null;
  },
  /** Whether this page holds a key that opens a sealed service session (the copy is zeroed at once). */
  sessionSealKeyHeld(): boolean {
    const key = copySessionSealKey();
    key?.fill(0);
    return key !== null;
  },
  deviceId: () => layerSnapshot().account?.deviceId ?? null,
  /** Removes another device of the signed-in account, signed as the app signs it. */
  async revokeDevice(targetDeviceId: string): Promise<void> {
    const account = layerSnapshot().account;
    await clientReady;
    const client = serviceClient();
    if (!account || !client) throw new Error('no synced account');
    const session = (await client.auth.getSession()).data.session;
    if (!session) throw new Error('no session');
    await revokeDevice({
      supabase: client, accessToken: session.access_token, authUid: session.user.id, signingPrivateKey: account.signingPrivateKey,
      account: account.pubkey, targetDeviceId,
    });
  },
  db,
  notesRepo,
  /** A stored attachment's bytes (as numbers, to cross into the test) and type; null when it is not stored. */
  attachmentBytes: async (uuid: string): Promise<{ bytes: number[]; type: string } | null> => {
    const stored = await editorMedia().loadAttachment(uuid);
    return stored && 'blob' in stored ? { bytes: Array.from(new Uint8Array(await stored.blob.arrayBuffer())), type: stored.blob.type } : null;
  },
  /** The MapLibre maps on the page, once their set-up has loaded. */
  liveMaps: async () => (await import('../places/mapLibreSetup')).listLiveMaps(),
  openRawDatabase,
  runAtRestSweep,
  clearPlaintextCache,
  clearLocalDataKey,
  currentKeyEpoch,
  isSealingEnabled,
  isLateFieldsEnabled,
  setSealingEnabled,
  setSealedReadPartRows,
  /** A fresh key, or the given one again (after a reload); returns it as hex. */
  installTestKey(keyHex?: string): string {
    if (keyHex === undefined) {
      keys = new Map([[1, installFreshLocalKey()]]);
    } else {
      clearLocalDataKey();
      setLocalDataKey(hexToBytes(keyHex));
      keys = new Map([[1, hexToBytes(keyHex)]]);
    }
    return bytesToHex(keys.get(1)!);
  },
  /** A signed-in, unlocked account, so the root shows the workspace. */
  async enterWorkspace(): Promise<void> {
    // The root's module installs the sign-in provider as it loads; on a slow machine that chunk can
    // arrive after this call, and would put the real provider back over this one.
    await import('../app/AppRoot');
    installVersionQueueHooks({ syncKey: () => syncKey });
    installBackupWindowHooks({ syncKey: () => syncKey });
    setConflictAccountSource(() => ({ pubkey: TEST_ACCOUNT, syncKey }));
    registerAccountProvider(({ children }: { children: ReactNode }) =>
      createElement(AccountContext.Provider, { value: { ...NO_ACCOUNT, status: 'authenticated' } }, children),
    );
  },
  /** A PIN gate that answers every request with the given outcome. */
  installTestPinGate(passes: boolean): void {
    installPinGate({ isUnlocked: () => false, ask: async () => passes });
  },
  /** The queued versions opened with the stand-in account's sync key, oldest first. */
  openQueuedVersions: () => openQueuedVersions(syncKey),
  loadLocalSettings,
  updateSettings,
  /** Whether this device holds a settings change no pass has sent yet. */
  settingsDirty,
  /** Keeps the note's current content as a version in this device's queue, as an editing session does. */
  async queueNoteVersion(noteId: string): Promise<boolean> {
    const note = await notesRepo.getNote(noteId);
    if (!note) throw new Error('no such note');
    const { contentHash } = await import('../editor/noteEditing');
    const { queueNoteVersion } = await import('../editor/versionQueue');
    return queueNoteVersion({ noteId, title: note.title, body: note.body, tags: [...(note.tags ?? [])], hash: await contentHash(note), at: new Date().toISOString() }, note);
  },
  /** Whether a checkbox effect still holds the busy count. */
  effectsPlaying,
  /** The checkbox effects that ended since the last call: id, how and after how many ms. */
  takeEffectReleases: () => effectReleases.splice(0),
  /** The plays the effects module ended since the last call: their length in the effects' own time, and when (page clock). */
  takeEffectEnds: () => effectEnds.splice(0),
  /** Sends the note's current content as a version through the account's version store. */
  async sendNoteVersion(noteId: string): Promise<void> {
    const note = await notesRepo.getNote(noteId);
    if (!note) throw new Error('no such note');
    const { accountVersions } = await import('../app/accountVersions');
    const { contentHash } = await import('../editor/noteEditing');
    await accountVersions.send({ noteId, title: note.title, body: note.body, tags: [...(note.tags ?? [])], hash: await contentHash(note), at: new Date().toISOString() });
  },
  /** The signed-in account's versions of a note as its History lists them. */
  async accountVersionsOf(noteId: string): Promise<{ title: string; body: string }[]> {
    const { listAccountVersions } = await import('../app/accountVersions');
    return (await listAccountVersions(noteId)).map((entry) => ({ title: entry.title, body: entry.body }));
  },
  /** One settings pass of the signed-in account, as the sync pass runs it; answers its report. */
  async syncSettingsNow(): Promise<{ readServer?: boolean }> {
    const account = layerSnapshot().account;
    await clientReady;
    const client = serviceClient();
    if (!account || !client) throw new Error('no synced account');
    const { syncSettings } = await import('../settings/settingsSync');
    const report: { readServer?: boolean } = {};
    await syncSettings(client, account.pubkey, account.encryptionKey, report);
    return report;
  },
  /** Mounts the note editor over a stored note (task options as the editor takes them). */
  async mountNoteEditor(noteId: string, task: Record<string, unknown> = {}): Promise<void> {
    const { mountNoteEditor } = await import('../editor/testMount');
    await mountNoteEditor(noteId, task);
  },
  async editingSettled(noteId: string): Promise<void> {
    const { editingSettled } = await import('../editor/testMount');
    await editingSettled(noteId);
  },
  /** Resolves once the stashes of an earlier run were applied, kept or dropped. */
  async stashesSettled(): Promise<void> {
    const { stashesSettled } = await import('../editor/stashBoot');
    await stashesSettled();
  },
  /** The merge area as the sync engine drives it, and the stored merge base of an item. */
  merge: {
    /** Stores the record as synced under the nonce, with its own merge base. */
    async storeSynced(record: NoteRecord, nonce: string): Promise<void> {
      await db.notes.put({ ...record, dirty: 0, syncedNonce: nonce, syncBase: buildMergeBase(fieldsOf(record), nonce, record.updatedAt) });
    },
    async storedBase(id: string): Promise<unknown> {
      const row = await db.notes.get(id);
      return row ? (readSideField('notes', row as never) ?? null) : null;
    },
    async applyPulledDeletions(pubkey: string, ids: string[], verdicts: Record<string, SealVerdict>): Promise<{ count: number; applied: string[] }> {
      const applied: string[] = [];
      const count = await db.transaction('rw', db.notes, db.kv, () => applyPulledDeletions(pubkey, ids, verdicts, applied));
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return { count, applied };
    },
    derivedId,
    /** Without a time, the page's clock says when. */
    async keepCurrentText(id: string, nowIso?: string, by?: string): Promise<boolean> {
      const record = await db.notes.get(id);
      if (!record) throw new Error('no such item');
      return keepCurrentText(record, nowIso === undefined ? undefined : new Date(nowIso), by === undefined ? {} : { by });
    },
    listReplacedCopies: (id: string, nowIso: string) => listReplacedCopies(id, new Date(nowIso)),
    /** The device list answers these rows, with this device's id. */
    useDevices(rows: DeviceRow[], selfDeviceId: string | null): void {
      registerDeviceSource(async () => ({ rows, selfDeviceId }));
    },
  },
  /** Queues a conflict as a sync pass would; its answer is read with `conflictAnswer`. */
  stageConflict(record: ConflictRecord): void {
    conflictAnswers.delete(record.noteId);
    void askConflictChoice(record).then((choice) => conflictAnswers.set(record.noteId, choice));
  },
  conflictAnswer: (noteId: string): ConflictChoice | null | undefined => conflictAnswers.get(noteId),
  setSyncPaused,
  /**
   * Holds (or releases) the passes the app starts on its own, so a benchmark times only the passes
   * it asks for: a held app finds a pass in flight and starts none.
   */
  async holdAppSyncPasses(hold: boolean): Promise<void> {
    // A pass of the app that is running clears the flag as it ends: the hold waits it out.
    while (hold && syncFlags.syncInFlight) await new Promise((resolve) => setTimeout(resolve, 50));
    syncFlags.syncInFlight = hold;
  },
  /** One sync pass of the signed-in account, run at once while the app's own passes are held; answers its counts and time. */
  async timedSyncPass(): Promise<{ ran: boolean; pushed: number; pulled: number; ms: number }> {
    const account = layerSnapshot().account;
    const client = serviceClient();
    if (!account || !client) throw new Error('no synced account');
    if (!syncFlags.syncInFlight) throw new Error('hold the app\'s passes first');
    // The pass claims the flag synchronously before its first wait, and the hold is taken back in
    // the same microtask run that ends it, so no pass of the app slips in between.
    syncFlags.syncInFlight = false;
    const started = performance.now();
    try {
      const result = await runSyncPass(client, account.pubkey, account.encryptionKey, account.deviceId, () => {}, () => {}, null);
      return { ran: result.ran, pushed: result.pushed, pulled: result.pulled, ms: performance.now() - started };
    } finally {
      syncFlags.syncInFlight = true;
    }
  },
  isLocalOnly,
  markLocalOnlyVault: () => markLocalOnlyVault(TEST_ACCOUNT),
  /** One write through a service client at the address; answers the error the client reported. */
  async serviceProbe(address: string): Promise<string | null> {
    const client = createSupabaseClient(address, 'anon', { persistSession: false });
    const { error } = await client.from('notes').insert({ id: crypto.randomUUID() });
    return error === null ? null : String(error.message);
  },
  /** The import writer, for the write benchmark. */
  applyImport,
  /** Runs the action once no reload-and-lock hold is taken, as a due lock does. */
  whenReloadLockFree: (action: () => void) => whenReloadLockFree('lock', action),
  /**
   * Answers `clip_fetch` through a function the test exposed on the page under `binding`: it gets
   * {url, kind} and answers {framed: base64 of the framed reply} or {error: the command's error word}.
   */
  routeClipFetch(binding: string): void {
    installClipFetchHooks({
      invoke: async (command, args) => {
        const answer = await (window as unknown as Record<string, (args: unknown) => Promise<{ framed?: string; error?: string }>>)[binding]!({ command, ...args });
        if (typeof answer.error === 'string') throw new Error(answer.error);
        // A plain loop: Uint8Array.from with a map over a string of megabytes takes seconds on a busy machine.
        const text = atob(answer.framed ?? '');
        const bytes = new Uint8Array(text.length);
        for (let index = 0; index < text.length; index += 1) bytes[index] = text.charCodeAt(index);
        return bytes;
      },
    });
  },
  /** The titles of a feed's events held in memory, or null without a state; the feed code stays lazy. */
  async feedEvents(id: string): Promise<string[] | null> {
    const { feedStates } = await import('../calendar/feeds');
    return feedStates().get(id)?.items.map((item) => item.title) ?? null;
  },
  rotateTestKey(): number {
    const epoch = currentKeyEpoch() + 1;
    const key = rotateLocalKey(keys, epoch);
    keys.set(epoch, key);
    return epoch;
  },
};

declare global {
  interface Window {
    __zqTest?: typeof hooks;
  }
}

window.__zqTest = hooks;
