import { HttpError } from '../http.js';
import { type Filter, type ParsedQuery, parseError } from './query.js';
import { quoteIdentifier, type Table } from './schema.js';

// Builds parameterised statements. Identifiers come only from the catalog's table description;
// every value travels as a parameter.

export class Parameters {
  readonly values: unknown[] = [];
  add(value: unknown): string {
    this.values.push(value);
    return `$${this.values.length}`;
  }
}

export function columnError(table: Table, column: string): HttpError {
  return new HttpError(400, {
    code: '42703',
    message: `column ${table.name}.${column} does not exist`,
    details: null,
    hint: null,
  });
}

export function checkColumn(table: Table, column: string): string {
  if (!table.columns.has(column)) throw columnError(table, column);
  return `_t.${quoteIdentifier(column)}`;
}

const comparisons: Record<string, string> = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };

function condition(table: Table, filter: Filter, parameters: Parameters): string {
  let sql: string;
  if (filter.kind === 'group') {
    if (filter.items.length === 0) throw parseError(`an empty ${filter.operator}() group is not a filter`);
    sql = `(${filter.items.map((item) => condition(table, item, parameters)).join(filter.operator === 'and' ? ' and ' : ' or ')})`;
  } else {
    const column = checkColumn(table, filter.column);
    const value = filter.value;
    switch (filter.operator) {
      case 'in':
        sql = `${column} = any(${parameters.add(value)})`;
        break;
      case 'is':
        sql = `${column} is ${{ null: 'null', true: 'true', false: 'false' }[(value as string).toLowerCase() as 'null' | 'true' | 'false']}`;
        break;
      case 'like':
      case 'ilike':
        sql = `${column}::text ${filter.operator} ${parameters.add((value as string).replace(/\*/g, '%'))}`;
        break;
      default:
        sql = `${column} ${comparisons[filter.operator]} ${parameters.add(value)}`;
    }
  }
  return filter.negate ? `not ${sql}` : sql;
}

export function whereClause(table: Table, query: ParsedQuery, parameters: Parameters): string {
  if (query.filters.length === 0) return '';
  return ` where ${query.filters.map((filter) => condition(table, filter, parameters)).join(' and ')}`;
}

export function selectList(table: Table, query: ParsedQuery): string {
  if (query.select === '*') return '_t.*';
  return query.select.map((item) => `${checkColumn(table, item.column)} as ${quoteIdentifier(item.alias)}`).join(', ');
}

export function orderClause(table: Table, query: ParsedQuery): string {
  if (query.order.length === 0) return '';
  return ` order by ${query.order
    .map((order) => `${checkColumn(table, order.column)} ${order.descending ? 'desc' : 'asc'}${order.nulls ? ` nulls ${order.nulls}` : ''}`)
    .join(', ')}`;
}

export function pagingClause(query: ParsedQuery, parameters: Parameters): string {
  let sql = '';
  if (query.limit !== null) sql += ` limit ${parameters.add(query.limit)}`;
  if (query.offset !== null) sql += ` offset ${parameters.add(query.offset)}`;
  return sql;
}

export function tableName(table: Table): string {
  return `public.${quoteIdentifier(table.name)}`;
}

export function readStatement(table: Table, query: ParsedQuery): { rows: string; count: string; parameters: unknown[]; countParameters: unknown[] } {
  const parameters = new Parameters();
  const where = whereClause(table, query, parameters);
  const countParameters = [...parameters.values];
  const rows = `select coalesce(json_agg(_row), '[]')::text as body from (select ${selectList(table, query)} from ${tableName(table)} _t${where}${orderClause(table, query)}${pagingClause(query, parameters)}) _row`;
  const count = `select count(*)::bigint as total from ${tableName(table)} _t${where}`;
  return { rows, count, parameters: parameters.values, countParameters };
}

function writableColumns(table: Table, columns: string[]): string[] {
  for (const column of columns) {
    const description = table.columns.get(column);
    if (!description) {
      throw new HttpError(400, {
        code: 'PGRST204',
        message: `Could not find the '${column}' column of '${table.name}' in the schema cache`,
        details: null,
        hint: null,
      });
    }
    if (description.generated) throw new HttpError(400, { code: '428C9', message: `column "${column}" can only be updated to DEFAULT`, details: null, hint: null });
  }
  return columns;
}

function returningSelect(table: Table, query: ParsedQuery): string {
  return `select coalesce(json_agg(_row), '[]')::text as body, count(*)::bigint as total from (select ${selectList(table, query)} from _changed _t) _row`;
}

export function insertStatement(
  table: Table,
  query: ParsedQuery,
  rows: Record<string, unknown>[],
  resolution: 'merge' | 'ignore' | null,
  returning = true,
): { sql: string; parameters: unknown[] } {
  let columns = query.columns;
  if (!columns) {
    const keys = Object.keys(rows[0] ?? {});
    for (const row of rows) {
      const rowKeys = Object.keys(row);
      if (rowKeys.length !== keys.length || rowKeys.some((key) => !keys.includes(key))) {
        throw new HttpError(400, { code: 'PGRST102', message: 'All object keys must match', details: null, hint: null });
      }
    }
    columns = keys;
  }
  writableColumns(table, columns);
  if (columns.length === 0) throw new HttpError(400, { code: 'PGRST102', message: 'an insert needs at least one column', details: null, hint: null });
  const parameters = new Parameters();
  const list = columns.map(quoteIdentifier).join(', ');
  const source = `select ${columns.map((column) => `_r.${quoteIdentifier(column)}`).join(', ')} from json_populate_recordset(null::${tableName(table)}, ${parameters.add(JSON.stringify(rows))}::json) _r`;
  let conflict = '';
  if (resolution) {
    const target = query.onConflict ?? table.primaryKey;
    if (target.length === 0) throw parseError(`table ${table.name} has no key to resolve duplicates on`);
    target.forEach((column) => checkColumn(table, column));
    const updates = columns.filter((column) => !target.includes(column));
    conflict = resolution === 'ignore' || updates.length === 0
      ? ` on conflict (${target.map(quoteIdentifier).join(', ')}) do nothing`
      : ` on conflict (${target.map(quoteIdentifier).join(', ')}) do update set ${updates.map((column) => `${quoteIdentifier(column)} = excluded.${quoteIdentifier(column)}`).join(', ')}`;
  }
  // Without RETURNING the insert needs neither the right to read the table nor a policy that
  // shows the new rows, as with PostgREST's "return=minimal": tables a session may only add to
  // (the usage events) take rows this way.
  const sql = returning
    ? `with _changed as (insert into ${tableName(table)} as _t (${list}) ${source}${conflict} returning _t.*) ${returningSelect(table, query)}`
    : `with _changed as (insert into ${tableName(table)} as _t (${list}) ${source}${conflict}) select '[]'::text as body, 0::bigint as total`;
  return { sql, parameters: parameters.values };
}

export function updateStatement(table: Table, query: ParsedQuery, patch: Record<string, unknown>): { sql: string; parameters: unknown[] } {
  const columns = writableColumns(table, Object.keys(patch));
  if (columns.length === 0) throw new HttpError(400, { code: 'PGRST102', message: 'an update needs at least one column', details: null, hint: null });
  const parameters = new Parameters();
  const source = parameters.add(JSON.stringify(patch));
  const where = whereClause(table, query, parameters);
  const sets = columns.map((column) => `${quoteIdentifier(column)} = _r.${quoteIdentifier(column)}`).join(', ');
  const sql = `with _changed as (update ${tableName(table)} as _t set ${sets} from json_populate_record(null::${tableName(table)}, ${source}::json) _r${where} returning _t.*) ${returningSelect(table, query)}`;
  return { sql, parameters: parameters.values };
}

export function deleteStatement(table: Table, query: ParsedQuery): { sql: string; parameters: unknown[] } {
  const parameters = new Parameters();
  const where = whereClause(table, query, parameters);
  const sql = `with _changed as (delete from ${tableName(table)} as _t${where} returning _t.*) ${returningSelect(table, query)}`;
  return { sql, parameters: parameters.values };
}
