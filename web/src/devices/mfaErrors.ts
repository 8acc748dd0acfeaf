// The second factor's errors, shared by the device calls and the step-up.

export class MfaCancelledError extends Error {
  constructor() {
    super('Two-factor sign-in was canceled. Your local notes have not been removed.');
    this.name = 'MfaCancelledError';
  }
}

export class MfaUnavailableError extends Error {
  constructor() {
    super('Account security could not be checked. Your notes stay on this device. Try again when connected.');
    this.name = 'MfaUnavailableError';
  }
}

export class MfaRequiredError extends Error {
  readonly status: unknown;
  constructor(status: unknown) {
    super('mfa_required');
    this.name = 'MfaRequiredError';
    this.status = status;
  }
}

const refusals = new Set(['mfa_required', 'mfa_wrong_login']);

export function isMfaRefusal(error: unknown): boolean {
  if (error instanceof MfaRequiredError) return true;
  if (typeof error !== 'object' || error === null) return false;
  const { message, error: word, code } = error as { message?: unknown; error?: unknown; code?: unknown };
  return [message, word, code].some((value) => typeof value === 'string' && refusals.has(value));
}
