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
    details: databaseError.detail ?? null,
    hint: databaseError.hint ?? null,
  });
}
