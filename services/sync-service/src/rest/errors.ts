import { HttpError } from '../http.js';

interface DatabaseError {
  code?: string;
  message?: string;
  detail?: string;
  hint?: string;
}

const statusByCode: Record<string, number> = {
  '23505': 409,
  '23503': 409,
  '23514': 400,
  '23502': 400,
  '42703': 400,
  '42883': 404,
  '42P01': 404,
  '428C9': 400,
  P0001: 400,
  '40001': 409,
  '40P01': 409,
  '25006': 405,
};

// These details name the key of a row that exists or not, which may be another account's.
const keyDetailCodes = new Set(['23505', '23503']);

// Database errors keep their SQLSTATE as the code the client branches on; custom PTnnn codes
// choose their own HTTP status.
export function databaseErrorToHttp(error: unknown, authenticated: boolean): HttpError {
  if (error instanceof HttpError) return error;
  const databaseError = error as DatabaseError;
  const code = databaseError.code;
  if (!code || typeof code !== 'string') throw error;
  let status = statusByCode[code];
  if (code === '42501') status = authenticated ? 403 : 401;
  else if (/^PT\d{3}$/.test(code)) status = Number(code.slice(2));
  else if (status === undefined && /^22/.test(code)) status = 400;
  else if (status === undefined && /^(23|42)/.test(code)) status = 400;
  return new HttpError(status ?? 500, {
    code,
    message: databaseError.message ?? 'database error',
    details: keyDetailCodes.has(code) ? null : databaseError.detail ?? null,
    hint: databaseError.hint ?? null,
  });
}

/**
 * A database error caused by what the request sent, as the HTTP status and a reason safe to show:
 * a value the database cannot take (class 22), a broken constraint (23), or a conflict with a
 * concurrent writer (40001, 40P01). Undefined for anything else, which stays a fault of the service.
 */
export function inputRefusal(error: unknown): { status: number; reason: string } | undefined {
  if (error instanceof HttpError) return undefined;
  const code = (error as DatabaseError | null)?.code;
  if (typeof code !== 'string') return undefined;
  if (code.startsWith('22')) return { status: 400, reason: 'a value in the request has a form the service cannot store' };
  if (code.startsWith('23')) return { status: 409, reason: 'the request conflicts with stored data' };
  if (code === '40001' || code === '40P01') return { status: 409, reason: 'the request met a concurrent change; try again' };
  return undefined;
}
