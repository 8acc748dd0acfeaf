import { createHash, createHmac, timingSafeEqual } from 'node:crypto';
import type { Config } from '../config.js';
import { asRequester, type Connection, type Database } from '../database.js';
import { decodePathSegment, header, HttpError, jsonBody, type Reply, type Request } from '../http.js';
import { type Claims, TokenError, verifyToken } from '../jwt.js';
import { chunkedTrailerBytes, formatOfTail, resolveRange } from './ranges.js';

// The files host: blobs of the signed-in account by uuid, with ranged reads and multipart
// uploads whose parts are checked by digest and finished only with the receipts handed out.

const uuidShape = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const sha256Shape = /^[0-9a-f]{64}$/;
const maxSingleObjectBytes = 64 * 1024 * 1024;
const maxParts = 10_000;
// Eight sealed chunks of the chunked format: the layout the front end cuts its parts to. Any
// layout whose parts but the last are of one size is taken.
export const suggestedPartBytes = 8 * (8_388_608 + 16);

function pathSegment(raw: string): string {
  return decodePathSegment(raw, () => filesError(400, 'bad_request', 'the path is not valid percent-encoding'));
}

function filesError(status: number, error: string, message: string, headers: Record<string, string> = {}): HttpError {
  return new HttpError(status, { error, message, code: error }, headers);
}

function sessionClaims(request: Request, config: Config): Claims {
  const authorization = header(request, 'authorization');
  const match = authorization ? /^Bearer\s+(\S+)$/i.exec(authorization) : null;
  if (!match) throw filesError(401, 'unauthorized', 'a bearer access token is required');
  let claims: Claims;
  try {
    claims = verifyToken(match[1], config.jwtSecret);
  } catch (error) {
    throw filesError(401, 'unauthorized', error instanceof TokenError ? error.message : 'invalid JWT');
  }
  if (claims.role !== 'authenticated') throw filesError(401, 'unauthorized', 'a signed-in session is required');
  return claims;
}

// The session's account, or the refusal the front end branches on.
async function requireAccount(connection: Connection): Promise<string> {
  try {
    const found = await connection.query<{ account: string }>('select service.require_account() as account');
    return found.rows[0].account;
  } catch (error) {
    const databaseError = error as { code?: string; message?: string };
    if (databaseError.code === 'PT403') throw filesError(403, databaseError.message ?? 'forbidden', databaseError.message ?? 'forbidden');
    if (databaseError.code === '42501') throw filesError(403, 'no_account', 'no account is linked to this session');
    throw error;
  }
}

function bodyDigest(request: Request): string {
  const declared = header(request, 'x-zq-sha256');
  if (!declared || !sha256Shape.test(declared)) {
    throw filesError(400, 'bad_request', 'X-ZQ-SHA256 must carry the lowercase hex SHA-256 of the body');
  }
  const actual = createHash('sha256').update(request.body).digest('hex');
  if (actual !== declared) throw filesError(400, 'checksum_mismatch', 'the body does not match X-ZQ-SHA256');
  return actual;
}

function partReceipt(config: Config, uploadId: string, partNumber: number, sha256: string, size: number): string {
  return createHmac('sha256', config.stampSecret)
    .update(`files-part-v1:${uploadId}:${partNumber}:${sha256}:${size}`)
    .digest('base64url');
}

const partEtag = (sha256: string): string => `"${sha256.slice(0, 32)}"`;

interface StoredObject {
  size: number;
  format: 1 | 2;
  // Bytes from start to end inclusive.
  read(start: number, end: number): Promise<Buffer>;
}

// The object as the files host sees it: its own copy first, else the bucket's.
async function findObject(connection: Connection, account: string, uuid: string): Promise<StoredObject | null> {
  const own = await connection.query<{ size: string; format: number }>(
    'select size, format from storage.files where user_pubkey = $1 and uuid = $2', [account, uuid]);
  if (own.rows[0]) {
    return {
      size: Number(own.rows[0].size),
      format: own.rows[0].format === 2 ? 2 : 1,
      read: (start, end) => readPieces(connection, account, uuid, start, end),
    };
  }
  const bucket = await connection.query<{ data: Buffer }>(
    "select data from storage.objects where bucket_id = 'encrypted-images' and name = $1", [`${account}/${uuid}`]);
  const data = bucket.rows[0]?.data;
  if (!data) return null;
  return {
    size: data.length,
    format: formatOfTail(data.subarray(Math.max(0, data.length - chunkedTrailerBytes))),
    read: async (start, end) => data.subarray(start, end + 1),
  };
}

async function readPieces(connection: Connection, account: string, uuid: string, start: number, end: number): Promise<Buffer> {
  const slices = await connection.query<{ slice: Buffer }>(
    `select substring(data from (greatest($3::bigint, start_at) - start_at + 1)::integer
                          for (least($4::bigint + 1, start_at + length(data)) - greatest($3::bigint, start_at))::integer) as slice
       from storage.file_pieces
      where user_pubkey = $1 and uuid = $2 and start_at <= $4 and start_at + length(data) > $3
      order by piece`, [account, uuid, start, end]);
  return Buffer.concat(slices.rows.map((row) => row.slice));
}

async function tailFormat(connection: Connection, account: string, uuid: string, size: number): Promise<1 | 2> {
  if (size < chunkedTrailerBytes) return 1;
  return formatOfTail(await readPieces(connection, account, uuid, size - chunkedTrailerBytes, size - 1));
}

async function requireRoom(connection: Connection, growth: number): Promise<void> {
  const room = await connection.query<{ room: boolean }>('select service.files_room($1) as room', [growth]);
  if (!room.rows[0].room) throw filesError(413, 'quota', 'Quota exceeded: image bytes');
}

function parseBody(request: Request): Record<string, unknown> {
  const body = jsonBody(request, (message) => ({ error: 'bad_request', message, code: 'bad_request' }));
  if (typeof body !== 'object' || body === null || Array.isArray(body)) throw filesError(400, 'bad_request', 'the body must be a JSON object');
  return body as Record<string, unknown>;
}

const asAccount = <T>(database: Database, claims: Claims, work: (connection: Connection, account: string) => Promise<T>): Promise<T> =>
  asRequester(database, claims, async (connection) => work(connection, await requireAccount(connection)));

export async function handleFiles(database: Database, config: Config, request: Request, route: string): Promise<Reply> {
  const objectRoute = /^\/o\/([^/]+)$/.exec(route);
  const uploadRoute = /^\/mp\/([^/]+)(?:\/([^/]+)(?:\/(complete|\d+))?)?$/.exec(route);
  if (!objectRoute && !uploadRoute) throw filesError(404, 'not_found', `${route} is not served by the files host`);
  const claims = sessionClaims(request, config);
  const uuid = pathSegment((objectRoute ?? uploadRoute)![1]);
  if (!uuidShape.test(uuid)) throw filesError(400, 'bad_request', 'objects are named by a lowercase uuid');

  if (objectRoute) {
    if (request.method === 'GET') return readObject(database, claims, request, uuid);
    if (request.method === 'PUT') return putObject(database, claims, request, uuid);
    if (request.method === 'DELETE') return removeObject(database, claims, uuid);
    throw filesError(405, 'method_not_allowed', `${request.method} is not served on objects`);
  }

  const [, , rawUploadId, step] = uploadRoute!;
  if (rawUploadId === undefined) {
    if (request.method === 'POST') return createUpload(database, claims, request, uuid);
    throw filesError(405, 'method_not_allowed', `${request.method} is not served on uploads`);
  }
  const uploadId = pathSegment(rawUploadId);
  // An id this service never handed out names no upload.
  if (!uuidShape.test(uploadId)) throw filesError(404, 'not_found', 'no such upload');
  if (step === undefined && request.method === 'DELETE') return abortUpload(database, claims, uuid, uploadId);
  if (step === 'complete' && request.method === 'POST') return completeUpload(database, config, claims, request, uuid, uploadId);
  if (step !== undefined && step !== 'complete' && request.method === 'PUT') {
    return putPart(database, config, claims, request, uuid, uploadId, Number(step));
  }
  throw filesError(405, 'method_not_allowed', `${request.method} is not served here`);
}

async function readObject(database: Database, claims: Claims, request: Request, uuid: string): Promise<Reply> {
  return asAccount(database, claims, async (connection, account) => {
    const object = await findObject(connection, account, uuid);
    if (!object) throw filesError(404, 'not_found', 'Object not found');
    const headers = { 'content-type': 'application/octet-stream', 'accept-ranges': 'bytes', 'x-zq-format': String(object.format) };
    const range = resolveRange(header(request, 'range'), object.size);
    if (range === 'unsatisfiable') {
      throw filesError(416, 'range_not_satisfiable', 'the range lies outside the object', { 'content-range': `bytes */${object.size}` });
    }
    if (range === null) {
      return { status: 200, raw: object.size === 0 ? Buffer.alloc(0) : await object.read(0, object.size - 1), headers };
    }
    return {
      status: 206,
      raw: await object.read(range.start, range.end),
      headers: { ...headers, 'content-range': `bytes ${range.start}-${range.end}/${object.size}` },
    };
  });
}

async function existingSize(connection: Connection, account: string, uuid: string): Promise<number | null> {
  const object = await findObject(connection, account, uuid);
  return object ? object.size : null;
}

async function putObject(database: Database, claims: Claims, request: Request, uuid: string): Promise<Reply> {
  const overwriteFlag = request.query.get('overwrite');
  if (overwriteFlag !== null && overwriteFlag !== '1') throw filesError(400, 'bad_request', 'overwrite must be 1 when given');
  const overwrite = overwriteFlag === '1';
  if (request.body.length > maxSingleObjectBytes) {
    throw filesError(413, 'too_large', 'The object exceeded the maximum allowed size; send larger objects as a multipart upload');
  }
  bodyDigest(request);
  const data = request.body;
  return asAccount(database, claims, async (connection, account) => {
    const before = await existingSize(connection, account, uuid);
    if (before !== null && !overwrite) throw filesError(409, 'exists', 'The object already exists');
    await requireRoom(connection, data.length - (before ?? 0));
    await writeObject(connection, account, uuid, data.length, overwrite);
    await connection.query(
      'insert into storage.file_pieces (user_pubkey, uuid, piece, start_at, data) values ($1, $2, 1, 0, $3)',
      [account, uuid, data]);
    await setFormat(connection, account, uuid, formatOfTail(data.subarray(Math.max(0, data.length - chunkedTrailerBytes))));
    return { status: 200, body: { uuid, size: data.length } };
  });
}

// Makes the object's row ready for new pieces; a second writer that got there first is "exists".
async function writeObject(connection: Connection, account: string, uuid: string, size: number, overwrite: boolean): Promise<void> {
  const written = await connection.query(
    `insert into storage.files (user_pubkey, uuid, size) values ($1, $2, $3)
     on conflict (user_pubkey, uuid) do ${overwrite ? 'update set size = excluded.size, updated_at = now()' : 'nothing'}`,
    [account, uuid, size]);
  if (written.rowCount === 0) throw filesError(409, 'exists', 'The object already exists');
  await connection.query('delete from storage.file_pieces where user_pubkey = $1 and uuid = $2', [account, uuid]);
}

async function setFormat(connection: Connection, account: string, uuid: string, format: 1 | 2): Promise<void> {
  await connection.query('update storage.files set format = $3 where user_pubkey = $1 and uuid = $2', [account, uuid, format]);
}

async function removeObject(database: Database, claims: Claims, uuid: string): Promise<Reply> {
  return asAccount(database, claims, async (connection, account) => {
    const own = await connection.query('delete from storage.files where user_pubkey = $1 and uuid = $2', [account, uuid]);
    const bucket = await connection.query(
      "delete from storage.objects where bucket_id = 'encrypted-images' and name = $1", [`${account}/${uuid}`]);
    if ((own.rowCount ?? 0) + (bucket.rowCount ?? 0) === 0) throw filesError(404, 'not_found', 'Object not found');
    return { status: 200, body: { uuid, removed: true } };
  });
}

async function createUpload(database: Database, claims: Claims, request: Request, uuid: string): Promise<Reply> {
  const body = parseBody(request);
  const { size, parts } = body;
  if (typeof size !== 'number' || !Number.isSafeInteger(size) || size < 1) throw filesError(400, 'bad_request', 'size must be a positive whole number');
  if (typeof parts !== 'number' || !Number.isInteger(parts) || parts < 1 || parts > maxParts || parts > size) {
    throw filesError(400, 'bad_request', `parts must be a whole number from 1 to ${maxParts} and at most size`);
  }
  if (body.overwrite !== undefined && typeof body.overwrite !== 'boolean') throw filesError(400, 'bad_request', 'overwrite must be true or false');
  const overwrite = body.overwrite === true;
  return asAccount(database, claims, async (connection, account) => {
    const before = await existingSize(connection, account, uuid);
    if (before !== null && !overwrite) throw filesError(409, 'exists', 'The object already exists');
    await requireRoom(connection, size - (before ?? 0));
    // The front end gives up on an upload after seven days; so does the service.
    await connection.query(
      "delete from storage.file_uploads where user_pubkey = $1 and created_at < now() - interval '7 days'", [account]);
    const created = await connection.query<{ upload_id: string }>(
      `insert into storage.file_uploads (user_pubkey, uuid, size, parts, overwrite) values ($1, $2, $3, $4, $5)
       returning upload_id`, [account, uuid, size, parts, overwrite]);
    return { status: 200, body: { uploadId: created.rows[0].upload_id, partSize: suggestedPartBytes } };
  });
}

interface Upload {
  size: string;
  parts: number;
  overwrite: boolean;
}

async function findUpload(connection: Connection, account: string, uuid: string, uploadId: string, lock = false): Promise<Upload> {
  const found = await connection.query<Upload>(
    `select size, parts, overwrite from storage.file_uploads where upload_id = $1 and user_pubkey = $2 and uuid = $3
     ${lock ? 'for update' : ''}`, [uploadId, account, uuid]);
  if (!found.rows[0]) throw filesError(404, 'not_found', 'no such upload');
  return found.rows[0];
}

async function putPart(
  database: Database, config: Config, claims: Claims, request: Request, uuid: string, uploadId: string, partNumber: number,
): Promise<Reply> {
  if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > maxParts) throw filesError(400, 'bad_request', 'part numbers run from 1');
  if (request.body.length === 0) throw filesError(400, 'bad_request', 'a part carries at least one byte');
  const sha256 = bodyDigest(request);
  return asAccount(database, claims, async (connection, account) => {
    const upload = await findUpload(connection, account, uuid, uploadId, true);
    if (partNumber > upload.parts) throw filesError(400, 'bad_request', `this upload has ${upload.parts} parts`);
    const others = await connection.query<{ bytes: string }>(
      'select coalesce(sum(length(data)), 0) as bytes from storage.file_upload_parts where upload_id = $1 and part_number <> $2',
      [uploadId, partNumber]);
    if (Number(others.rows[0].bytes) + request.body.length > Number(upload.size)) {
      throw filesError(400, 'size_mismatch', `the parts would hold more than the ${upload.size} bytes announced`);
    }
    // A part sent again replaces the earlier one.
    await connection.query(
      `insert into storage.file_upload_parts (upload_id, user_pubkey, part_number, sha256, data) values ($1, $2, $3, $4, $5)
       on conflict (upload_id, part_number) do update set sha256 = excluded.sha256, data = excluded.data`,
      [uploadId, account, partNumber, sha256, request.body]);
    return {
      status: 200,
      body: { etag: partEtag(sha256), receipt: partReceipt(config, uploadId, partNumber, sha256, request.body.length) },
    };
  });
}

interface ListedPart {
  partNumber: number;
  etag: string;
  sha256?: string;
  receipt: string;
}

function listedParts(body: Record<string, unknown>, count: number): ListedPart[] {
  const parts = body.parts;
  if (!Array.isArray(parts)) throw filesError(400, 'bad_request', 'parts must be a list');
  const listed = parts.map((part): ListedPart => {
    const entry = (typeof part === 'object' && part !== null ? part : {}) as Record<string, unknown>;
    const { partNumber, etag, sha256, receipt } = entry;
    if (typeof partNumber !== 'number' || typeof etag !== 'string' || typeof receipt !== 'string'
        || (sha256 !== undefined && typeof sha256 !== 'string')) {
      throw filesError(400, 'bad_request', 'each part needs partNumber, etag and receipt');
    }
    return { partNumber, etag, receipt, ...(sha256 === undefined ? {} : { sha256 }) };
  }).sort((a, b) => a.partNumber - b.partNumber);
  if (listed.length !== count || listed.some((part, index) => part.partNumber !== index + 1)) {
    throw filesError(400, 'incomplete', `the upload is finished with each of its ${count} parts listed once`);
  }
  return listed;
}

async function completeUpload(
  database: Database, config: Config, claims: Claims, request: Request, uuid: string, uploadId: string,
): Promise<Reply> {
  const body = parseBody(request);
  return asAccount(database, claims, async (connection, account) => {
    const upload = await findUpload(connection, account, uuid, uploadId, true);
    const listed = listedParts(body, upload.parts);
    const stored = await connection.query<{ part_number: number; sha256: string; size: number }>(
      `select part_number, sha256, length(data) as size from storage.file_upload_parts
        where upload_id = $1 order by part_number`, [uploadId]);
    if (stored.rows.length !== upload.parts) {
      throw filesError(400, 'incomplete', `${upload.parts - stored.rows.length} of ${upload.parts} parts were not uploaded`);
    }
    const partSize = stored.rows[0].size;
    let total = 0;
    for (const [index, part] of stored.rows.entries()) {
      const claim = listed[index];
      const expected = Buffer.from(partReceipt(config, uploadId, part.part_number, part.sha256, part.size));
      const given = Buffer.from(claim.receipt);
      if (given.length !== expected.length || !timingSafeEqual(given, expected) || claim.etag !== partEtag(part.sha256)
          || (claim.sha256 !== undefined && claim.sha256 !== part.sha256)) {
        throw filesError(400, 'part_mismatch', `part ${part.part_number} is not the one uploaded`);
      }
      const last = index === stored.rows.length - 1;
      if (last ? part.size > partSize : part.size !== partSize) {
        throw filesError(400, 'bad_request', 'every part but the last must be of one size, the last no larger');
      }
      total += part.size;
    }
    if (total !== Number(upload.size)) throw filesError(400, 'size_mismatch', `the parts hold ${total} bytes, not ${upload.size}`);

    const before = await existingSize(connection, account, uuid);
    if (before !== null && !upload.overwrite) throw filesError(409, 'exists', 'The object already exists');
    await requireRoom(connection, total - (before ?? 0));
    await writeObject(connection, account, uuid, total, upload.overwrite);
    await connection.query(
      `insert into storage.file_pieces (user_pubkey, uuid, piece, start_at, data)
       select $2, $3, part_number, coalesce(sum(length(data)) over (order by part_number rows between unbounded preceding and 1 preceding), 0), data
         from storage.file_upload_parts where upload_id = $1`, [uploadId, account, uuid]);
    await connection.query('delete from storage.file_uploads where upload_id = $1', [uploadId]);
    await setFormat(connection, account, uuid, await tailFormat(connection, account, uuid, total));
    return { status: 200, body: { uuid, size: total } };
  });
}

async function abortUpload(database: Database, claims: Claims, uuid: string, uploadId: string): Promise<Reply> {
  return asAccount(database, claims, async (connection, account) => {
    const removed = await connection.query(
      'delete from storage.file_uploads where upload_id = $1 and user_pubkey = $2 and uuid = $3', [uploadId, account, uuid]);
    if (removed.rowCount === 0) throw filesError(404, 'not_found', 'no such upload');
    return { status: 200, body: { uploadId, aborted: true } };
  });
}
