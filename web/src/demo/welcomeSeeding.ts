import { PHRASE_IMPORT_KEY } from '../account/authStorage';
import { db } from '../db/database';
import { activeLocale } from '../i18n';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { resolveSeeds } from './seeds';
import { seedWorkspace } from './seedWorkspace';

// The welcome note of an account that syncs: decided once, after its first pass that pulled. Any
// sign that the account is not new (items already there, an earlier sync on this device, a phrase
// typed in rather than made here) only marks the welcome as done, so no account gets it twice.

export type WelcomeFacts = {
  accountKey: string;
  /** How the account signed in on this device ("phrase" when a phrase was entered). */
  method: string;
  /** This device had a last-sync time before the pass. */
  syncedBefore: boolean;
  /** Settings session stamp: a sign-out meanwhile drops the write. */
  token?: unknown;
};

/** Reads the "phrase was typed in" mark once and removes it. */
function takePhraseImport(): boolean {
  try {
    const imported = sessionStorage.getItem(PHRASE_IMPORT_KEY) === '1';
    sessionStorage.removeItem(PHRASE_IMPORT_KEY);
    return imported;
  } catch {
    return false;
  }
}

/**
 * Returns what it did: nothing, only the flag, or the welcome note and the flag. The caller holds
 * the sync pass meanwhile and runs the next one, which carries what changed to the service.
 */
export async function welcomeAfterFirstPass(facts: WelcomeFacts): Promise<'none' | 'flag' | 'seeded'> {
  if (loadLocalSettings().welcomeNoteSeeded) return 'none';
  try {
    const live = await db.notes.filter((row) => row.deleted !== 1).count();
    const imported = takePhraseImport();
    if (live > 0 || facts.syncedBefore || (imported && facts.method === 'phrase')) {
      updateSettings((current) => (current.welcomeNoteSeeded ? current : { ...current, welcomeNoteSeeded: true }), facts.token);
      return 'flag';
    }
    await seedWorkspace(facts.accountKey, resolveSeeds(activeLocale()), facts.token);
    return 'seeded';
  } catch (error) {
    console.error('[welcome] seed failed:', error);
    return 'none';
  }
}
