import type { IncomingMessage, ServerResponse } from 'node:http';

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
    readonly headers: Record<string, string> = {},
  ) {
    super(String(body.message ?? body.msg ?? body.error ?? status));
  }
}

export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage['headers'];
  body: Buffer;
}

// A push sends up to 50 notes of up to 1 MB each; a blob object is up to 64 MiB.
const maxBodyBytes = 72 * 1024 * 1024;

export async function readRequest(incoming: IncomingMessage): Promise<Request> {
  const url = new URL(incoming.url ?? '/', 'http://service.invalid');
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of incoming) {
    size += (chunk as Buffer).length;
    if (size > maxBodyBytes) throw new HttpError(413, { code: 'too_large', message: 'request body is over 72 MiB' });
    chunks.push(chunk as Buffer);
  }
  return {
    method: (incoming.method ?? 'GET').toUpperCase(),
    path: url.pathname,
    query: url.searchParams,
    headers: incoming.headers,
    body: Buffer.concat(chunks),
  };
}

export function header(request: Request, name: string): string | undefined {
  const value = request.headers[name.toLowerCase()];
  return Array.isArray(value) ? value.join(',') : value;
}

// No body or filter the front end sends comes near this depth; far deeper ones overflow the stack
// where they are written back out or parsed.
export const maxNestingDepth = 64;

// The deepest nesting of arrays and objects in JSON text, counted outside strings; stops counting
// once past the limit.
function nestingDepth(text: string): number {
  let depth = 0;
  let deepest = 0;
  let quoted = false;
  for (let index = 0; index < text.length; index++) {
    const character = text.charCodeAt(index);
    if (quoted) {
      if (character === 0x5c) index++;
      else if (character === 0x22) quoted = false;
    } else if (character === 0x22) {
      quoted = true;
    } else if (character === 0x5b || character === 0x7b) {
      depth++;
      if (depth > deepest) deepest = depth;
      if (deepest > maxNestingDepth) return deepest;
    } else if (character === 0x5d || character === 0x7d) {
      depth--;
    }
  }
  return deepest;
}

/**
 * The request's JSON body, or undefined when it is empty. Refuses text that is not JSON and
 * nesting deeper than maxNestingDepth with 400 and the caller's error body.
 */
export function jsonBody(request: Request, errorBody: (message: string) => Record<string, unknown>): unknown {
  if (request.body.length === 0) return undefined;
  const text = request.body.toString('utf8');
  if (nestingDepth(text) > maxNestingDepth) throw new HttpError(400, errorBody(`request body is nested deeper than ${maxNestingDepth} levels`));
  try {
    return JSON.parse(text);
  } catch {
    throw new HttpError(400, errorBody('request body is not valid JSON'));
  }
}

/** One percent-encoded path segment, decoded; malformed escapes answer the caller's 400 error. */
export function decodePathSegment(raw: string, refuse: () => HttpError): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    throw refuse();
  }
}

export interface Reply {
  status: number;
  body?: unknown;
  raw?: Buffer;
  headers?: Record<string, string>;
}

export function send(response: ServerResponse, reply: Reply): void {
  const headers: Record<string, string> = { ...(reply.headers ?? {}) };
  let payload: Buffer | undefined;
  if (reply.raw !== undefined) {
    payload = reply.raw;
  } else if (reply.body !== undefined) {
    payload = Buffer.from(typeof reply.body === 'string' && headers['content-type'] ? reply.body : JSON.stringify(reply.body));
    headers['content-type'] ??= 'application/json; charset=utf-8';
  }
  if (payload) headers['content-length'] = String(payload.length);
  response.writeHead(reply.status, headers);
  response.end(payload);
}
