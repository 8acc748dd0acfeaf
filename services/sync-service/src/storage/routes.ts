import type { Config } from '../config.js';
import { asRequester, type Database } from '../database.js';
import { decodePathSegment, header, HttpError, jsonBody, type Reply, type Request } from '../http.js';
import { requesterClaims } from '../requester.js';
import { databaseErrorToHttp } from '../rest/errors.js';

// The one bucket the front end uses. Object names are the account key, "/" and a uuid.
const bucket = 'encrypted-images';
const objectName = /^([0-9a-f]{64})\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/;
const maxObjectBytes = 64 * 1024 * 1024;

function storageError(status: number, error: string, message: string): HttpError {
  return new HttpError(status, { statusCode: String(status), error, message });
}

// The file part of a multipart upload (browsers send Blobs as form data).
function multipartFile(body: Buffer, contentType: string): Buffer {
  const boundaryMatch = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundaryMatch) throw storageError(400, 'invalid_request', 'multipart body without a boundary');
  const boundary = Buffer.from(`--${boundaryMatch[1] ?? boundaryMatch[2]}`);
  let position = body.indexOf(boundary);
  while (position >= 0) {
    const headerStart = position + boundary.length + 2;
    const headerEnd = body.indexOf('\r\n\r\n', headerStart);
    if (headerEnd < 0) break;
    const headers = body.subarray(headerStart, headerEnd).toString('utf8');
    const next = body.indexOf(boundary, headerEnd + 4);
    if (next < 0) break;
    if (!/name="cacheControl"|name="metadata"/.test(headers)) {
      return body.subarray(headerEnd + 4, next - 2);
    }
    position = next;
  }
  throw storageError(400, 'invalid_request', 'multipart body without a file part');
}

export async function handleStorage(database: Database, config: Config, request: Request, route: string): Promise<Reply> {
  const errorBody = (status: number, code: string, message: string) => ({ statusCode: String(status), error: code, message });
  const { claims } = requesterClaims(request, config, errorBody);
  if (claims.role !== 'authenticated') throw storageError(403, 'unauthorized', 'a signed-in session is required');
  const authenticated = true;

  const match = /^\/object\/(?:(authenticated|list)\/)?([^/]+)(?:\/(.*))?$/.exec(route);
  if (!match) throw storageError(404, 'not_found', `${request.method} /storage/v1${route} is not served by this service`);
  const [, kind, bucketId, rawName] = match;
  if (bucketId !== bucket) throw storageError(404, 'Bucket not found', 'Bucket not found');
  const name = rawName === undefined
    ? undefined
    : decodePathSegment(rawName, () => storageError(400, 'invalid_key', 'the object name is not valid percent-encoding'));

  try {
    if (kind === 'list' && request.method === 'POST') {
      const input = (jsonBody(request, (message) => errorBody(400, 'invalid_json', message)) ?? {}) as Record<string, unknown>;
      const prefix = typeof input.prefix === 'string' ? input.prefix.replace(/\/$/, '') : '';
      const limit = typeof input.limit === 'number' && input.limit > 0 && input.limit <= 1000 ? Math.floor(input.limit) : 100;
      const offset = typeof input.offset === 'number' && input.offset >= 0 ? Math.floor(input.offset) : 0;
      const rows = await asRequester(database, claims, (connection) => connection.query<{ body: string }>(
        `select coalesce(json_agg(json_build_object('name', split_part(o.name, '/', 2), 'id', o.name,
                  'created_at', o.created_at, 'updated_at', o.updated_at,
                  'metadata', json_build_object('size', o.size, 'mimetype', o.content_type)) order by o.name), '[]')::text as body
           from (select * from storage.objects where bucket_id = $1 and split_part(name, '/', 1) = $2
                 order by name limit $3 offset $4) o`, [bucket, prefix, limit, offset]));
      return { status: 200, raw: Buffer.from(rows.rows[0].body), headers: { 'content-type': 'application/json' } };
    }

    if (!name && request.method === 'DELETE') {
      const input = jsonBody(request, (message) => errorBody(400, 'invalid_json', message)) as { prefixes?: unknown };
      const prefixes = input?.prefixes;
      if (!Array.isArray(prefixes) || prefixes.some((prefix) => typeof prefix !== 'string')) {
        throw storageError(400, 'invalid_request', 'prefixes must be a list of object names');
      }
      const removed = await asRequester(database, claims, (connection) => connection.query<{ body: string }>(
        `with gone as (delete from storage.objects where bucket_id = $1 and name = any($2::text[]) returning name)
         select coalesce(json_agg(json_build_object('name', name, 'bucket_id', $1::text)), '[]')::text as body from gone`,
        [bucket, prefixes]));
      return { status: 200, raw: Buffer.from(removed.rows[0].body), headers: { 'content-type': 'application/json' } };
    }

    if (!name || !objectName.test(name)) throw storageError(400, 'invalid_key', `object names here are "<account key>/<uuid>", not ${name ?? '(none)'}`);
    const owner = objectName.exec(name)![1];

    if (request.method === 'GET' && (kind === 'authenticated' || kind === undefined)) {
      const found = await asRequester(database, claims, (connection) => connection.query<{ data: Buffer; content_type: string }>(
        'select data, content_type from storage.objects where bucket_id = $1 and name = $2', [bucket, name]));
      const row = found.rows[0];
      if (!row) throw storageError(404, 'not_found', 'Object not found');
      return { status: 200, raw: row.data, headers: { 'content-type': row.content_type } };
    }

    if ((request.method === 'POST' || request.method === 'PUT') && kind === undefined) {
      const contentType = header(request, 'content-type') ?? 'application/octet-stream';
      const data = contentType.startsWith('multipart/form-data') ? multipartFile(request.body, contentType) : request.body;
      if (data.length > maxObjectBytes) throw storageError(413, 'Payload too large', 'The object exceeded the maximum allowed size');
      const upsert = request.method === 'PUT' || header(request, 'x-upsert') === 'true';
      const storedType = contentType.startsWith('multipart/form-data') ? 'application/octet-stream' : contentType.slice(0, 100);
      const conflict = upsert
        ? 'on conflict (bucket_id, name) do update set data = excluded.data, content_type = excluded.content_type, updated_at = now()'
        : 'on conflict (bucket_id, name) do nothing';
      const written = await asRequester(database, claims, (connection) => connection.query(
        `insert into storage.objects (bucket_id, name, user_pubkey, content_type, data) values ($1, $2, $3, $4, $5) ${conflict}`,
        [bucket, name, owner, storedType, data]));
      if (written.rowCount === 0) throw storageError(409, 'Duplicate', 'The resource already exists');
      return { status: 200, body: { Key: `${bucket}/${name}`, Id: name } };
    }
  } catch (error) {
    if (error instanceof HttpError) throw error;
    const mapped = databaseErrorToHttp(error, authenticated);
    if (mapped.body.code === '42501') throw storageError(403, 'Unauthorized', 'new row violates row-level security policy');
    throw mapped;
  }
  throw storageError(405, 'method_not_allowed', `${request.method} is not served on objects`);
}
