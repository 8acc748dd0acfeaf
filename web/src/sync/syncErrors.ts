// The errors that end a sync pass, and the tests over service answers that the pull, the push and
// the pass branch on. A service error is whatever the client handed back: { code, message, status }.
import { SessionExpiredError } from './serviceErrors';
import { isMfaRefusal, MfaRequiredError } from '../devices/mfaErrors';
import { PhraseReplacedError } from '../crypto/phraseReplaced';

export { SessionExpiredError, MfaRequiredError, PhraseReplacedError };

/** Shared with the status views: the one message a note too big for the service is reported with. */
export const TOO_LARGE_MESSAGE = 'a note is over the 1 MB size limit';

export class DeviceRevokedError extends Error {
  constructor() {
    super('device_revoked');
    this.name = 'DeviceRevokedError';
  }
}

export class CaptchaRequiredError extends SessionExpiredError {
  constructor() {
    super('session_expired');
    this.name = 'CaptchaRequiredError';
  }
}

export class RateLimitedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RateLimitedError';
  }
}

type ErrorLike = { code?: unknown; message?: unknown; status?: unknown } | null | undefined;

const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const codeOf = (error: ErrorLike) => text(error?.code);
const messageOf = (error: ErrorLike) => text(error?.message);

const SESSION_FRAGMENTS = ['jwt expired', 'invalid jwt', 'jwt claim', 'token is expired', 'not authorized', 'invalid claim'];

export function isRateLimited(error: ErrorLike, status?: number): boolean {
  return status === 429 || error?.status === 429 || codeOf(error) === 'over_request_rate_limit' || /rate limit/i.test(messageOf(error));
}

export function isSessionFailure(error: ErrorLike): boolean {
  const code = codeOf(error);
  if (code === '401' || code === 'PGRST301') return true;
  const lower = messageOf(error).toLowerCase();
  return SESSION_FRAGMENTS.some((fragment) => lower.includes(fragment));
}

export function isRlsRefusal(error: ErrorLike): boolean {
  return codeOf(error) === '42501' || messageOf(error).includes('row-level security');
}

export function isQuotaRefusal(error: ErrorLike): boolean {
  const message = messageOf(error);
  return message.includes('Quota exceeded') || message.includes('Sync frozen');
}

export function isNoteCountQuota(error: ErrorLike): boolean {
  return messageOf(error).includes('Quota exceeded: note count');
}

export function isTooBig(error: ErrorLike): boolean {
  return codeOf(error) === '23514' && messageOf(error).includes('notes_ciphertext_max_1mb');
}

export function isProcedureMissing(error: ErrorLike): boolean {
  const code = codeOf(error);
  return code === 'PGRST202' || code === '42883';
}

export function isPhraseReplacedAnswer(error: ErrorLike): boolean {
  return codeOf(error) === 'PT403' && (messageOf(error) === 'phrase_replaced' || messageOf(error) === 'account_deleted');
}

/**
 * The errors that leave a pass, made from a service answer: MFA, a replaced phrase and a dead
 * session; null for everything the caller handles itself.
 */
export function passEndingError(error: ErrorLike, status?: number): Error | null {
  if (!error) return null;
  if (isMfaRefusal(error)) return new MfaRequiredError(status ?? error.status);
  if (isPhraseReplacedAnswer(error)) return new PhraseReplacedError(messageOf(error) === 'account_deleted' ? 'deleted' : 'retired');
  if (isSessionFailure(error)) return new SessionExpiredError('session_expired');
  return null;
}

/** True for the errors a pull or push rethrows rather than reporting per note. */
export function endsPass(error: unknown): boolean {
  return error instanceof MfaRequiredError || error instanceof PhraseReplacedError || error instanceof SessionExpiredError || error instanceof DeviceRevokedError;
}
