import { describe, expect, test } from 'vitest';
import { functionErrorCode, SessionExpiredError, serviceErrorKind, SyncServiceError, toServiceError } from './serviceErrors';

describe('service error mapping', () => {
  test.each([
    [{ code: 'PGRST202', message: 'Could not find the function' }, undefined, 'procedure-missing'],
    [{ code: '42883', message: 'function does not exist' }, undefined, 'procedure-missing'],
    [{ code: 'PGRST204', message: 'column' }, undefined, 'column-missing'],
    [{ code: '42703', message: 'column x does not exist' }, undefined, 'column-missing'],
    [{ code: 'PGRST205', message: 'table' }, undefined, 'table-missing'],
    [{ code: '42P01', message: 'relation' }, undefined, 'table-missing'],
    [{ code: '42501', message: 'permission denied' }, 403, 'row-level-security'],
    [{ code: '', message: 'new row violates row-level security policy' }, 403, 'row-level-security'],
    [{ code: '23505', message: 'duplicate key' }, 409, 'unique-violation'],
    [{ code: '23503', message: 'foreign key' }, 409, 'foreign-key-violation'],
    [{ code: '23514', message: 'notes_ciphertext_max_1mb' }, 400, 'check-violation'],
    [{ code: 'PT403', message: 'phrase_replaced' }, 403, 'phrase-replaced'],
    [{ code: 'PT403', message: 'account_deleted' }, 403, 'account-deleted'],
    [{ code: 'PT403', message: 'mfa_required' }, 403, 'mfa-required'],
    [{ code: 'PGRST301', message: 'JWT expired' }, 401, 'session'],
    [{ code: '', message: 'Invalid JWT: signature mismatch' }, 400, 'session'],
    [{ code: '', message: 'Too many requests' }, 429, 'rate-limited'],
    [{ code: 'XX000', message: 'internal' }, 500, 'other'],
  ] as const)('%o (%s) is %s', (error, status, kind) => {
    expect(serviceErrorKind(error, status)).toBe(kind);
  });

  test('a session failure becomes SessionExpiredError, others keep code and status', () => {
    expect(toServiceError({ code: 'PGRST301', message: 'JWT expired' }, 401)).toBeInstanceOf(SessionExpiredError);
    const error = toServiceError({ code: '23505', message: 'duplicate key' }, 409) as SyncServiceError;
    expect([error.name, error.code, error.status, error.kind]).toEqual(['SyncServiceError', '23505', 409, 'unique-violation']);
    expect(toServiceError(null)).toBeNull();
  });

  test('function error codes are read from the JSON body, and a body that is not JSON gives null', async () => {
    const json = { context: new Response(JSON.stringify({ code: 'signature_invalid' }), { status: 401 }) };
    expect(await functionErrorCode(json)).toBe('signature_invalid');
    expect(await functionErrorCode({ context: new Response('gateway down', { status: 502 }) })).toBeNull();
    expect(await functionErrorCode(new Error('no context'))).toBeNull();
  });
});
