import type { Config } from '../config.js';
import { asRequester, type Connection, type Database } from '../database.js';
import { header, HttpError, jsonBody, type Reply, type Request } from '../http.js';
import { requesterClaims } from '../requester.js';
import { databaseErrorToHttp } from './errors.js';
import { parseError, parseQuery } from './query.js';
import { quoteIdentifier, type Procedure, type Schema } from './schema.js';
import { deleteStatement, insertStatement, Parameters, readStatement, updateStatement } from './statements.js';

interface Preferences {
  returnRepresentation: boolean;
  count: boolean;
  resolution: 'merge' | 'ignore' | null;
  missingDefault: boolean;
  rollback: boolean;
  strict: boolean;
  maxAffected: number | null;
}

function readPreferences(request: Request): Preferences {
  const preferences: Preferences = {
    returnRepresentation: false, count: false, resolution: null, missingDefault: false, rollback: false, strict: false, maxAffected: null,
  };
  const text = header(request, 'prefer') ?? '';
  for (const token of text.split(',').map((part) => part.trim()).filter(Boolean)) {
    if (token === 'return=representation') preferences.returnRepresentation = true;
    else if (token === 'return=minimal' || token === 'return=headers-only') preferences.returnRepresentation = false;
    else if (/^count=(exact|planned|estimated)$/.test(token)) preferences.count = true;
    else if (token === 'resolution=merge-duplicates') preferences.resolution = 'merge';
    else if (token === 'resolution=ignore-duplicates') preferences.resolution = 'ignore';
    else if (token === 'missing=default') preferences.missingDefault = true;
    else if (token === 'handling=lenient') preferences.strict = false;
    else if (token === 'handling=strict') preferences.strict = true;
    else if (token === 'tx=rollback') preferences.rollback = true;
    else if (token === 'tx=commit') preferences.rollback = false;
    else if (/^max-affected=\d{1,9}$/.test(token)) preferences.maxAffected = Number(token.slice('max-affected='.length));
    else throw new HttpError(400, { code: 'PGRST122', message: `Prefer: ${token} is not served by this service`, details: null, hint: null });
  }
  return preferences;
}

// Carries a finished reply out of a transaction that must not commit (Prefer: tx=rollback).
class RolledBack extends Error {
  constructor(readonly reply: Reply) {
    super('rolled back on request');
  }
}

/** Runs the request's work as the requester, committing unless the client asked for a rollback. */
async function runAsRequester(database: Database, claims: Record<string, unknown>, preferences: Preferences, work: (connection: Connection) => Promise<Reply>): Promise<Reply> {
  try {
    return await asRequester(database, claims, async (connection) => {
      const reply = await work(connection);
      if (preferences.rollback) throw new RolledBack(reply);
      return reply;
    });
  } catch (error) {
    if (error instanceof RolledBack) return error.reply;
    throw error;
  }
}

/** With strict handling, more changed rows than the client allowed abandon the whole change. */
function checkAffected(preferences: Preferences, affected: number): void {
  if (preferences.strict && preferences.maxAffected !== null && affected > preferences.maxAffected) {
    throw new HttpError(400, {
      code: 'PGRST124',
      message: 'Query result exceeds max-affected preference constraint',
      details: `The query affects ${affected} rows`,
      hint: null,
    });
  }
}

type Shape = 'array' | 'object';

function responseShape(request: Request): { shape: Shape; stripNulls: boolean } {
  const accept = (header(request, 'accept') ?? 'application/json').toLowerCase();
  const stripNulls = accept.includes('nulls=stripped');
  if (accept.includes('application/vnd.pgrst.object+json')) return { shape: 'object', stripNulls };
  if (accept.includes('application/json') || accept.includes('application/vnd.pgrst.array+json') || accept.includes('*/*')) {
    return { shape: 'array', stripNulls };
  }
  throw new HttpError(406, { code: 'PGRST107', message: `Accept: ${accept} is not served by this service`, details: null, hint: null });
}

function stripNullFields(rows: Record<string, unknown>[]): Record<string, unknown>[] {
  return rows.map((row) => Object.fromEntries(Object.entries(row).filter(([, value]) => value !== null)));
}

function shapedBody(rows: Record<string, unknown>[], shape: Shape, stripNulls: boolean): unknown {
  const output = stripNulls ? stripNullFields(rows) : rows;
  if (shape === 'object') {
    if (output.length !== 1) {
      throw new HttpError(406, {
        code: 'PGRST116',
        message: 'JSON object requested, multiple (or no) rows returned',
        details: `The result contains ${output.length} rows`,
        hint: null,
      });
    }
    return output[0];
  }
  return output;
}

function rangeHeader(offset: number, shown: number, total: number | null): string {
  const range = shown > 0 ? `${offset}-${offset + shown - 1}` : '*';
  return `${range}/${total ?? '*'}`;
}

export async function handleRest(database: Database, config: Config, schema: Schema, request: Request, route: string): Promise<Reply> {
  const errorBody = (_status: number, code: string, message: string) => ({
    code: code === 'bad_jwt' ? 'PGRST301' : code,
    message,
    details: null,
    hint: null,
  });
  const { claims } = requesterClaims(request, config, errorBody);
  const authenticated = claims.role === 'authenticated';

  const rpc = /^\/rpc\/([A-Za-z0-9_]+)$/.exec(route);
  if (rpc) return callProcedure(database, schema, request, rpc[1], claims, authenticated);

  const tableMatch = /^\/([A-Za-z0-9_]+)$/.exec(route);
  const table = tableMatch ? schema.tables.get(tableMatch[1]) : undefined;
  if (!table) {
    throw new HttpError(404, {
      code: 'PGRST205',
      message: `Could not find the table 'public.${tableMatch?.[1] ?? route}' in the schema cache`,
      details: null,
      hint: null,
    });
  }
  const query = parseQuery(request.query);
  const preferences = readPreferences(request);
  const { shape, stripNulls } = responseShape(request);

  try {
    return await runAsRequester(database, claims, preferences, async (connection) => {
      if (request.method === 'GET' || request.method === 'HEAD') {
        const statement = readStatement(table, query);
        const result = await connection.query<{ body: string }>(statement.rows, statement.parameters);
        const rows = JSON.parse(result.rows[0].body) as Record<string, unknown>[];
        let total: number | null = null;
        if (preferences.count) {
          const counted = await connection.query<{ total: string }>(statement.count, statement.countParameters);
          total = Number(counted.rows[0].total);
        }
        const headers = { 'content-range': rangeHeader(query.offset ?? 0, rows.length, total) };
        if (request.method === 'HEAD') return { status: 200, headers };
        return { status: 200, headers, body: shapedBody(rows, shape, stripNulls) };
      }

      let statement: { sql: string; parameters: unknown[] };
      let createdStatus = 200;
      if (request.method === 'POST') {
        const input = jsonBody(request, (message) => ({ code: 'PGRST102', message, details: null, hint: null }));
        const rows = Array.isArray(input) ? input : [input];
        if (rows.length === 0) return { status: 201, body: preferences.returnRepresentation ? [] : undefined };
        if (rows.some((row) => typeof row !== 'object' || row === null || Array.isArray(row))) {
          throw new HttpError(400, { code: 'PGRST102', message: 'every row to insert must be a JSON object', details: null, hint: null });
        }
        if (preferences.missingDefault && query.columns && rows.some((row) => query.columns!.some((column) => !(column in row)))) {
          throw new HttpError(400, { code: 'PGRST102', message: 'Prefer: missing=default needs every row to carry every column on this service', details: null, hint: null });
        }
        if (query.order.length > 0 || query.limit !== null || query.filters.length > 0) throw parseError('an insert takes no filters, order or limit');
        // Rows are read back only when the answer or its count needs them.
        const returning = preferences.returnRepresentation || preferences.count || preferences.maxAffected !== null;
        statement = insertStatement(table, query, rows as Record<string, unknown>[], preferences.resolution, returning);
        createdStatus = 201;
      } else if (request.method === 'PATCH' || request.method === 'DELETE') {
        // A write without a filter would touch every row the session can see: refused.
        if (query.filters.length === 0) throw parseError(`${request.method} needs at least one filter on this service`);
        if (query.order.length > 0 || query.limit !== null || query.offset !== null) throw parseError(`${request.method} with order or limit is not served by this service`);
        if (request.method === 'PATCH') {
          const patch = jsonBody(request, (message) => ({ code: 'PGRST102', message, details: null, hint: null }));
          if (typeof patch !== 'object' || patch === null || Array.isArray(patch)) {
            throw new HttpError(400, { code: 'PGRST102', message: 'an update body must be one JSON object', details: null, hint: null });
          }
          statement = updateStatement(table, query, patch as Record<string, unknown>);
        } else {
          statement = deleteStatement(table, query);
        }
      } else {
        throw new HttpError(405, { code: 'PGRST117', message: `${request.method} is not served on tables`, details: null, hint: null });
      }
      const result = await connection.query<{ body: string; total: string }>(statement.sql, statement.parameters);
      const rows = JSON.parse(result.rows[0].body) as Record<string, unknown>[];
      const total = Number(result.rows[0].total);
      checkAffected(preferences, total);
      const headers = { 'content-range': rangeHeader(0, preferences.returnRepresentation ? rows.length : 0, preferences.count ? total : null) };
      if (!preferences.returnRepresentation) return { status: createdStatus === 201 ? 201 : 204, headers };
      return { status: createdStatus, headers, body: shapedBody(rows, shape, stripNulls) };
    });
  } catch (error) {
    throw databaseErrorToHttp(error, authenticated);
  }
}

function procedureMissing(name: string, keys: string[]): HttpError {
  return new HttpError(404, {
    code: 'PGRST202',
    message: `Could not find the function public.${name}(${keys.join(', ')}) in the schema cache`,
    details: null,
    hint: null,
  });
}

function chooseProcedure(candidates: Procedure[] | undefined, name: string, keys: string[]): Procedure {
  const match = candidates?.find((procedure) => {
    const names = procedure.arguments.map((argument) => argument.name);
    if (keys.some((key) => !names.includes(key))) return false;
    return procedure.arguments.slice(0, procedure.requiredCount).every((argument) => keys.includes(argument.name));
  });
  if (!match) throw procedureMissing(name, keys);
  return match;
}

async function callProcedure(
  database: Database,
  schema: Schema,
  request: Request,
  name: string,
  claims: Record<string, unknown>,
  authenticated: boolean,
): Promise<Reply> {
  // GET calls carry their arguments in the query and may not change anything; others send a JSON object.
  const readOnly = request.method === 'GET' || request.method === 'HEAD';
  let input: unknown;
  if (readOnly) {
    const fromQuery: Record<string, unknown> = {};
    for (const [key, value] of request.query) {
      if (Object.hasOwn(fromQuery, key)) throw new HttpError(400, { code: 'PGRST102', message: `argument ${key} given more than once`, details: null, hint: null });
      fromQuery[key] = value;
    }
    input = fromQuery;
  } else if (request.method === 'POST') {
    input = jsonBody(request, (message) => ({ code: 'PGRST102', message, details: null, hint: null })) ?? {};
  } else {
    throw new HttpError(405, { code: 'PGRST117', message: `procedures are called with GET or POST on this service, not ${request.method}`, details: null, hint: null });
  }
  if (typeof input !== 'object' || input === null || Array.isArray(input)) {
    throw new HttpError(400, { code: 'PGRST102', message: 'procedure arguments must be one JSON object', details: null, hint: null });
  }
  const preferences = readPreferences(request);
  const argumentsGiven = input as Record<string, unknown>;
  const procedure = chooseProcedure(schema.procedures.get(name), name, Object.keys(argumentsGiven));
  const parameters = new Parameters();
  const argumentSql = procedure.arguments
    .filter((argument) => argument.name in argumentsGiven)
    .map((argument) => {
      const value = argumentsGiven[argument.name];
      let parameter: unknown;
      if (value === null || value === undefined) parameter = null;
      else if (argument.isJson) parameter = JSON.stringify(value);
      else if (argument.isArray && readOnly && typeof value === 'string') parameter = value;
      else if (argument.isArray) {
        if (!Array.isArray(value)) throw new HttpError(400, { code: '22P02', message: `argument ${argument.name} must be an array`, details: null, hint: null });
        parameter = value.map((item) => (item === null ? null : typeof item === 'object' ? JSON.stringify(item) : String(item)));
      } else parameter = typeof value === 'object' ? JSON.stringify(value) : String(value);
      // The type text comes from the catalog, never from the request.
      return `${quoteIdentifier(argument.name)} => ${parameters.add(parameter)}::${argument.type}`;
    })
    .join(', ');
  const call = `public.${quoteIdentifier(procedure.name)}(${argumentSql})`;
  const sql = procedure.returnsVoid
    ? `select ${call}`
    : procedure.returnsSet
      ? `select coalesce(json_agg(_r), '[]')::text as body from ${call} _r`
      : `select to_json(${call})::text as body`;
  try {
    return await runAsRequester(database, claims, preferences, async (connection) => {
      // Read-only calls run in a read-only transaction, so a procedure that writes is refused, not run.
      if (readOnly) await connection.query('set local transaction_read_only = on');
      const result = await connection.query<{ body: string | null }>(sql, parameters.values);
      if (procedure.returnsVoid) return { status: 204 };
      if (request.method === 'HEAD') return { status: 200 };
      return { status: 200, raw: Buffer.from(result.rows[0].body ?? 'null'), headers: { 'content-type': 'application/json; charset=utf-8' } };
    });
  } catch (error) {
    throw databaseErrorToHttp(error, authenticated);
  }
}
