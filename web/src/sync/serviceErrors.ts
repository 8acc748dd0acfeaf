// What the sync service's answers mean to the code that branches on them.

export type ServiceErrorKind =
  | 'procedure-missing'
  | 'column-missing'
  | 'table-missing'
  | 'row-level-security'
  | 'unique-violation'
  | 'foreign-key-violation'
  | 'check-violation'
  | 'phrase-replaced'
  | 'account-deleted'
  | 'mfa-required'
  | 'session'
  | 'rate-limited'
  | 'other';

export interface ServiceErrorLike {
  code?: unknown;
  message?: unknown;
  status?: unknown;
  error?: unknown;
}

const sessionMessages = ['jwt expired', 'invalid jwt', 'jwt claim', 'token is expired', 'not authorized', 'invalid claim'];

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

export function serviceErrorKind(error: ServiceErrorLike | null | undefined, status?: number): ServiceErrorKind {
  if (!error) return 'other';
  const code = text(error.code);
  const message = text(error.message);
  const lower = message.toLowerCase();
  const httpStatus = typeof status === 'number' ? status : typeof error.status === 'number' ? error.status : undefined;
  if (code === 'PGRST202' || code === '42883') return 'procedure-missing';
  if (code === 'PGRST204' || code === '42703') return 'column-missing';
  if (code === 'PGRST205' || code === '42P01') return 'table-missing';
  if (code === 'PT403' && message === 'phrase_replaced') return 'phrase-replaced';
  if (code === 'PT403' && message === 'account_deleted') return 'account-deleted';
  if (message === 'mfa_required' || text(error.error) === 'mfa_required') return 'mfa-required';
  if (code === '42501' || lower.includes('row-level security')) return 'row-level-security';
  if (code === '23505') return 'unique-violation';
  if (code === '23503') return 'foreign-key-violation';
  if (code === '23514') return 'check-violation';
  if (code === '401' || code === 'PGRST301' || httpStatus === 401 || sessionMessages.some((fragment) => lower.includes(fragment))) {
    return 'session';
  }
  if (httpStatus === 429) return 'rate-limited';
  return 'other';
}

export class SyncServiceError extends Error {
  readonly kind: ServiceErrorKind;
  readonly code: string;
  readonly status: number | undefined;
  constructor(error: ServiceErrorLike, status?: number) {
    super(text(error.message) || text(error.error) || 'sync service error');
    this.name = 'SyncServiceError';
    this.code = text(error.code);
    this.status = typeof status === 'number' ? status : typeof error.status === 'number' ? error.status : undefined;
    this.kind = serviceErrorKind(error, this.status);
  }
}

export class SessionExpiredError extends Error {
  constructor(message = 'session expired') {
    super(message);
    this.name = 'SessionExpiredError';
  }
}

// The service's own phrase-replaced answer: code "PT403" with "phrase_replaced" or "account_deleted".
export function isServicePhraseReplaced(error: ServiceErrorLike | null | undefined): boolean {
  const kind = serviceErrorKind(error);
  return kind === 'phrase-replaced' || kind === 'account-deleted';
}

// Turns a failed answer into an error that carries its kind; null stays null.
export function toServiceError(error: ServiceErrorLike | null | undefined, status?: number): SyncServiceError | SessionExpiredError | null {
  if (!error) return null;
  const serviceError = new SyncServiceError(error, status);
  return serviceError.kind === 'session' ? new SessionExpiredError(serviceError.message) : serviceError;
}

// The code in the JSON body of a failed function call, when there is one.
export async function functionErrorCode(error: unknown): Promise<string | null> {
  const context = (error as { context?: unknown } | null)?.context;
  if (!context || typeof (context as Response).clone !== 'function') return null;
  try {
    const body = (await (context as Response).clone().json()) as { code?: unknown; error?: unknown };
    return text(body.code) || text(body.error) || null;
  } catch {
    return null;
  }
}
