import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { HttpError } from '../http.js';
import { parseQuery } from './query.js';
import { readStatement } from './statements.js';
import type { Table } from './schema.js';

const notes: Table = {
  name: 'notes',
  primaryKey: ['id'],
  columns: new Map(['id', 'user_pubkey', 'changed_at', 'nonce', 'deleted_at'].map((name) => [name, { type: 'text', generated: false }])),
};

function refusal(text: string): string | undefined {
  try {
    readStatement(notes, parseQuery(new URLSearchParams(text)));
  } catch (error) {
    assert.ok(error instanceof HttpError);
    return String(error.body.code);
  }
  return undefined;
}

describe('table query parsing', () => {
  test('the pull cursor filter becomes one parameterised condition', () => {
    const at = '2026-12-14T10:00:00.123456+00:00';
    const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
    const query = parseQuery(new URLSearchParams({
      select: '*', user_pubkey: `eq.${'a'.repeat(64)}`,
      or: `(changed_at.gt.${at},and(changed_at.eq.${at},id.gt.${id}))`,
      order: 'changed_at.asc,id.asc', limit: '500',
    }));
    const statement = readStatement(notes, query);
    assert.match(statement.rows, /where _t\."user_pubkey" = \$1 and \(_t\."changed_at" > \$2 or \(_t\."changed_at" = \$3 and _t\."id" > \$4\)\) order by _t\."changed_at" asc, _t\."id" asc limit \$5/);
    assert.deepEqual(statement.parameters, ['a'.repeat(64), at, at, id, 500]);
  });

  test('in-lists keep quoted commas and parentheses as values; not. negates', () => {
    const statement = readStatement(notes, parseQuery(new URLSearchParams({ nonce: 'in.("a,b","c)",d)', deleted_at: 'not.is.null' })));
    assert.deepEqual(statement.parameters, [['a,b', 'c)', 'd']]);
    assert.match(statement.rows, /_t\."nonce" = any\(\$1\) and not _t\."deleted_at" is null/);
  });

  test('values never become SQL', () => {
    const statement = readStatement(notes, parseQuery(new URLSearchParams({ nonce: "eq.x'); drop table notes; --" })));
    assert.deepEqual(statement.parameters, ["x'); drop table notes; --"]);
    assert.doesNotMatch(statement.rows, /drop table/);
  });

  test('a renamed column is answered under its new name', () => {
    const statement = readStatement(notes, parseQuery(new URLSearchParams({ select: 'id,at:changed_at,"seal":nonce' })));
    assert.match(statement.rows, /select _t\."id" as "id", _t\."changed_at" as "at", _t\."nonce" as "seal" from/);
  });

  for (const [text, code] of [
    ['select=at:colour', '42703'],
    ['select=id,id:nonce', 'PGRST100'],
    ['select=x:id::text', 'PGRST100'],
    ['select=x:devices(*)', 'PGRST100'],
    ['id=cs.{a}', 'PGRST100'],
    ['id=fts.word', 'PGRST100'],
    ['select=id,devices(*)', 'PGRST100'],
    ['select=id::text', 'PGRST100'],
    ['nonce->>x=eq.1', 'PGRST100'],
    ['colour=eq.red', '42703'],
    ['order=colour.asc', '42703'],
    ['order=id.sideways', 'PGRST100'],
    ['limit=-1', 'PGRST100'],
    ['or=(id.eq.1', 'PGRST100'],
    ['or=()', 'PGRST100'],
    ['deleted_at=is.maybe', 'PGRST100'],
    ['limit=5&limit=6', 'PGRST100'],
  ] as const) {
    test(`refuses ${text}`, () => assert.equal(refusal(text), code));
  }
});
