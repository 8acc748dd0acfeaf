import type { Database } from '../database.js';

// The exposed tables and procedures, read from the catalog once at start. Every identifier that
// goes into a statement is looked up here first, so request text never becomes SQL.

export interface Table {
  name: string;
  columns: Map<string, { type: string; generated: boolean }>;
  primaryKey: string[];
}

export interface ProcedureArgument {
  name: string;
  type: string;
  isArray: boolean;
  isJson: boolean;
}

export interface Procedure {
  name: string;
  arguments: ProcedureArgument[];
  requiredCount: number;
  returnsSet: boolean;
  returnsVoid: boolean;
}

export interface Schema {
  tables: Map<string, Table>;
  procedures: Map<string, Procedure[]>;
}

export async function readSchema(database: Database): Promise<Schema> {
  const columns = await database.query<{ table_name: string; column_name: string; type: string; generated: boolean }>(`
    select c.relname as table_name, a.attname as column_name, format_type(a.atttypid, a.atttypmod) as type,
           a.attgenerated <> '' as generated
      from pg_class c join pg_namespace n on n.oid = c.relnamespace
      join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
     where n.nspname = 'public' and c.relkind in ('r', 'v')
     order by c.relname, a.attnum`);
  const keys = await database.query<{ table_name: string; column_name: string }>(`
    select c.relname as table_name, a.attname as column_name
      from pg_index i join pg_class c on c.oid = i.indrelid join pg_namespace n on n.oid = c.relnamespace
      join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey)
     where n.nspname = 'public' and i.indisprimary
     order by c.relname, array_position(i.indkey::int2[], a.attnum)`);
  const tables = new Map<string, Table>();
  for (const row of columns.rows) {
    let table = tables.get(row.table_name);
    if (!table) {
      table = { name: row.table_name, columns: new Map(), primaryKey: [] };
      tables.set(row.table_name, table);
    }
    table.columns.set(row.column_name, { type: row.type, generated: row.generated });
  }
  for (const row of keys.rows) tables.get(row.table_name)?.primaryKey.push(row.column_name);

  const functions = await database.query<{
    name: string; argument_names: string[] | null; argument_types: string[]; array_flags: boolean[]; json_flags: boolean[];
    default_count: number; returns_set: boolean; returns_void: boolean;
  }>(`
    select p.proname as name, p.proargnames as argument_names,
           array(select format_type(t, null) from unnest(p.proargtypes::oid[]) with ordinality as u(t, i) order by i) as argument_types,
           array(select ty.typcategory = 'A' from unnest(p.proargtypes::oid[]) with ordinality as u(t, i) join pg_type ty on ty.oid = u.t order by i) as array_flags,
           array(select ty.typname in ('json', 'jsonb') from unnest(p.proargtypes::oid[]) with ordinality as u(t, i) join pg_type ty on ty.oid = u.t order by i) as json_flags,
           p.pronargdefaults as default_count, p.proretset as returns_set, p.prorettype = 'void'::regtype as returns_void
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace
     where n.nspname = 'public' and p.prokind = 'f' and p.prorettype <> 'trigger'::regtype`);
  const procedures = new Map<string, Procedure[]>();
  for (const row of functions.rows) {
    const argumentList = row.argument_types.map((type, index) => ({
      name: row.argument_names?.[index] ?? '',
      type,
      isArray: row.array_flags[index],
      isJson: row.json_flags[index],
    }));
    const procedure: Procedure = {
      name: row.name,
      arguments: argumentList,
      requiredCount: argumentList.length - row.default_count,
      returnsSet: row.returns_set,
      returnsVoid: row.returns_void,
    };
    procedures.set(row.name, [...(procedures.get(row.name) ?? []), procedure]);
  }
  return { tables, procedures };
}

export function quoteIdentifier(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}
