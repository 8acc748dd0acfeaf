// Answering a request to release the kept phrase to a new device: a signed-in device of the
// account allows or denies it, signed with the account's current key, so a stolen session alone
// cannot hand the phrase out.

import type { Connection } from '../database.js';
import { accountOf, callerOf, functionError } from '../functions/routes.js';
import { signatureValid, uuidShape } from '../functions/signatures.js';
import type { Claims } from '../jwt.js';

export async function decideRelease(connection: Connection, claims: Claims, body: Record<string, unknown>): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  const { requestId, allow } = body;
  if (typeof requestId !== 'string' || !uuidShape.test(requestId)) throw functionError(404, 'request_not_found', 'there is no such release request');
  if (typeof allow !== 'boolean') throw functionError(400, 'invalid_request', 'allow must be true or false');
  const text = ['custodial-release-decide', requestId, allow ? 'allow' : 'deny', caller.userId, caller.sessionId, account.account_id].join(':');
  if (!signatureValid(signingKey, body.signature, text)) throw functionError(401, 'signature_invalid');
  const decided = await connection.query(
    `update service.release_requests r set decision = $3, decided_at = now()
      where r.id = $1 and r.account_id = $2 and exists (select 1 from service.pending_release_requests p where p.id = r.id)`,
    [requestId, account.account_id, allow ? 'allow' : 'deny']);
  if (decided.rowCount === 0) throw functionError(404, 'request_not_found', 'there is no such release request, or it was already answered');
  return { ok: true, decision: allow ? 'allow' : 'deny' };
}
