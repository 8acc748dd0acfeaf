import { createServer, type Server } from 'node:http';
import { handleAuth } from './auth/routes.js';
import type { Config } from './config.js';
import type { Database } from './database.js';
import { BurnRateLimit, handleFunction } from './functions/routes.js';
import { handleFiles } from './files/routes.js';
import { FaultSwitch } from './faults.js';
import { HttpError, readRequest, type Reply, send } from './http.js';
import { handleRest } from './rest/routes.js';
import type { Schema } from './rest/schema.js';
import { handleStorage } from './storage/routes.js';

const corsHeaders = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS',
  'access-control-allow-headers': 'authorization, apikey, content-type, prefer, accept, accept-profile, content-profile, range, x-client-info, x-upsert, x-supabase-api-version, cache-control, x-metadata, x-zq-sha256',
  'access-control-expose-headers': 'content-range, x-supabase-api-version, x-zq-format',
  'access-control-max-age': '600',
};

export function createSyncServer(config: Config, database: Database, schema: Schema): Server {
  const burnLimit = new BurnRateLimit();
  const faults = config.faults ? new FaultSwitch() : null;
  return createServer((incoming, response) => {
    void (async () => {
      let reply: Reply;
      try {
        const request = await readRequest(incoming);
        const replaced = faults && request.method !== 'OPTIONS' ? await faults.before(request) : null;
        if (faults?.dropsUnsent(request)) {
          // The request is lost on the way: nothing is written and the client hears nothing.
          incoming.socket.destroy();
          return;
        }
        if (request.method === 'OPTIONS') {
          reply = { status: 204 };
        } else if (faults && request.path === '/faults/v1') {
          reply = await faults.control(request, async (pubkey) => {
            const result = await database.query<{ gen: number | null }>('select service.inactivity_wipe($1) as gen', [pubkey]);
            return result.rows[0]?.gen ?? null;
          });
        } else if (replaced) {
          reply = replaced;
        } else if (request.path.startsWith('/auth/v1/')) {
          reply = await handleAuth(database, config, request, request.path.slice('/auth/v1'.length));
        } else if (request.path.startsWith('/rest/v1/')) {
          reply = await handleRest(database, config, schema, request, request.path.slice('/rest/v1'.length));
        } else if (request.path.startsWith('/functions/v1/')) {
          const source = incoming.socket.remoteAddress ?? 'unknown';
          reply = await handleFunction(database, config, burnLimit, request, request.path.slice('/functions/v1/'.length), source);
        } else if (request.path.startsWith('/storage/v1/')) {
          reply = await handleStorage(database, config, request, request.path.slice('/storage/v1'.length));
        } else if (request.path.startsWith('/files/v1/')) {
          reply = await handleFiles(database, config, request, request.path.slice('/files/v1'.length));
        } else {
          reply = { status: 404, body: { code: 'not_found', message: `${request.path} is not served by this service` } };
        }
        if (faults?.dropsReply(request) && reply.status < 400) {
          // The write is committed; the client never hears of it.
          incoming.socket.destroy();
          return;
        }
      } catch (error) {
        if (error instanceof HttpError) {
          reply = { status: error.status, body: error.body, headers: error.headers };
        } else {
          // The message may carry row data: it stays in the service's log.
          console.error('[sync-service] request failed:', error);
          reply = { status: 500, body: { code: 'internal_error', message: 'the service failed to answer' } };
        }
      }
      send(response, { ...reply, headers: { ...corsHeaders, ...(reply.headers ?? {}) } });
    })();
  });
}
