// The change as the authentication context runs it: one change per page (the hold, which also
// keeps this page's own sync from taking the old phrase's refusal for a replacement elsewhere) and
// per device (the hand-over record), then the device's side and a sign-in with the new phrase.
import { holdPhraseReplaced } from '../crypto/phraseReplaced';
import {
  PhraseChangeError,
  bindNewPhrase,
  commitLocalDoors,
  confirmPendingChange,
  discardPendingPhraseChange,
  hasPendingPhraseChange,
  sendChange,
  type ChangeActor,
  type ChangeState,
  type KeepChoice,
  type PhraseChangeEnvironment,
  type PreparedChange,
  type SendOutcome,
} from './phraseChange';

export type ChangeResult =
  | { ok: true; epoch: number }
  | { ok: false; reason: 'refused'; code: string }
  | { ok: false; reason: 'unknown' }
  | { ok: false; reason: 'sign_in'; error: string };

/** What the controller needs of the app besides the change environment. */
export type ControllerDeps = {
  environment: PhraseChangeEnvironment;
  actor: () => Promise<ChangeActor | null>;
  /** Signs out of the service on this device and in with the new phrase; answers an error text on failure. */
  signInWith: (phrase: string) => Promise<string | null>;
};

let held: { release: () => void; prepared: PreparedChange; landed: number | null } | null = null;

const refused = (code: string): ChangeResult => ({ ok: false, reason: 'refused', code });

async function afterLanding(prepared: PreparedChange, epoch: number, deps: ControllerDeps): Promise<ChangeResult> {
  if (held !== null && held.landed === null) {
    held.landed = epoch;
    commitLocalDoors(prepared, prepared.newSigningPubkey, deps.environment);
    await bindNewPhrase(prepared.newPhrase, { accountId: prepared.accountId, signingPubkey: prepared.newSigningPubkey, epoch }, deps.environment);
    deps.environment.forgetResolveAnswers();
  }
  const error = await deps.signInWith(prepared.newPhrase);
  if (error !== null) return { ok: false, reason: 'sign_in', error };
  discardPendingPhraseChange(deps.environment);
  held?.release();
  held = null;
  return { ok: true, epoch };
}

async function settle(prepared: PreparedChange, outcome: Promise<SendOutcome>, deps: ControllerDeps): Promise<ChangeResult> {
  let answer: SendOutcome;
  try {
    answer = await outcome;
  } catch (error) {
    held?.release();
    held = null;
    return refused(error instanceof PhraseChangeError ? error.code : 'phrase_change_failed');
  }
  if (answer.status === 'unknown') return { ok: false, reason: 'unknown' };
  return afterLanding(prepared, answer.epoch, deps);
}

/** Sends a prepared change and, once it landed, signs in with the new phrase. */
export async function changePhrase(prepared: PreparedChange, keep: KeepChoice, state: Pick<ChangeState, 'factors'>, deps: ControllerDeps): Promise<ChangeResult> {
  if (held !== null || hasPendingPhraseChange(deps.environment)) return refused('phrase_change_in_progress');
  const actor = await deps.actor();
  if (actor === null || actor.accountId !== prepared.accountId) return refused('account_auth_required');
  held = { release: holdPhraseReplaced(), prepared, landed: null };
  return settle(prepared, sendChange(actor, prepared, keep, state, deps.environment), deps);
}

/** "Check again" after an unknown outcome, or another sign-in after a landed change. */
export async function continuePhraseChange(prepared: PreparedChange, deps: ControllerDeps): Promise<ChangeResult> {
  if (held === null || held.prepared !== prepared) return refused('phrase_change_not_sent');
  if (held.landed !== null) return afterLanding(prepared, held.landed, deps);
  const actor = await deps.actor();
  return settle(prepared, confirmPendingChange(actor?.supabase ?? null, prepared, deps.environment), deps);
}

/** Ends the wizard's hold; a record left behind is finished or dropped at the next start. */
export function leavePhraseChange(): void {
  held?.release();
  held = null;
}
