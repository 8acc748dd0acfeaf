import pg from 'pg';
import type { Claims } from './jwt.js';

export type Database = pg.Pool;
export type Connection = pg.PoolClient;

// Timestamps leave the database as ISO text in UTC so that cursors compare as text.
export function openDatabase(url: string): Database {
  const pool = new pg.Pool({ connectionString: url, max: 10, options: '-c TimeZone=UTC' });
  // Keep timestamps as the database's own text; parsing them into Date would drop microseconds.
  pg.types.setTypeParser(pg.types.builtins.TIMESTAMPTZ, (value) => value);
  pg.types.setTypeParser(pg.types.builtins.INT8, (value) => value);
  return pool;
}

/**
 * Thrown inside a transaction whose writes must stand although the request is refused (a counted
 * wrong guess, a session ended for a reused token): the transaction commits, then the error is thrown.
 */
export class CommittedRefusal extends Error {
  constructor(readonly error: Error) {
    super(error.message);
  }
}

export async function inTransaction<T>(database: Database, work: (connection: Connection) => Promise<T>): Promise<T> {
  const connection = await database.connect();
  try {
    await connection.query('begin');
    const result = await work(connection);
    await connection.query('commit');
    return result;
  } catch (error) {
    if (error instanceof CommittedRefusal) {
      await connection.query('commit');
      throw error.error;
    }
    await connection.query('rollback').catch(() => undefined);
    throw error;
  } finally {
    connection.release();
  }
}

// Runs work as the request's role with its claims, so that row-level security applies.
export async function asRequester<T>(
  database: Database,
  claims: Claims,
  work: (connection: Connection) => Promise<T>,
): Promise<T> {
  const role = claims.role === 'authenticated' ? 'authenticated' : 'anon';
  return inTransaction(database, async (connection) => {
    await connection.query(role === 'authenticated' ? 'set local role authenticated' : 'set local role anon');
    await connection.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
    return work(connection);
  });
}
