// The test switch of the stand-in: faults a test arms through `/faults/v1` to see how a client
// copes (a reply lost after the write was committed, a slow answer, a procedure the service does
// not have) and the count of requests per table or procedure. Only present when the service was
// started with SYNC_SERVICE_FAULTS=1, which scripts/sync-service sets.
import { HttpError, type Reply, type Request } from './http.js';

export type FaultSettings = {
  /** The next `count` writes (POST, PATCH, DELETE) to this table or procedure are committed, then the connection is cut. */
  dropAfterCommit?: { target: string; count: number } | null;
  /** Every answer waits this long first. */
  delayMs?: number;
  /** Calls of these procedures are answered as a service without them answers. */
  missingProcedures?: string[];
  /** The next this many files-host requests are refused as the hosted service refuses a client over its request rate. */
  rateLimited?: number;
  /** While on, the files host refuses new objects (not overwrites) as the hosted service does past the day's upload limit. */
  uploadLimit?: boolean;
  /**
   * Until cleared, every phrase rotation (`rotate-phrase` with action "rotate") is lost:
   * "commit-and-drop" commits it and cuts the connection before the answer, "drop" cuts it before
   * the service sees it (a client's retries of a request it never sent are lost too).
   */
  rotation?: 'commit-and-drop' | 'drop' | null;
};

/** The inactivity switch fired for this account now: its data goes and the wipe generation moves on. */
export type WipeRequest = { wipe: string };

const DEFAULTS: Required<FaultSettings> = { dropAfterCommit: null, delayMs: 0, missingProcedures: [], rateLimited: 0, uploadLimit: false, rotation: null };

function isRotation(request: Request): boolean {
  if (request.method !== 'POST' || request.path !== '/functions/v1/rotate-phrase') return false;
  try {
    return (JSON.parse(request.body.toString('utf8')) as { action?: unknown }).action === 'rotate';
  } catch {
    return false;
  }
}

const filesRefusal = (error: string, message: string): Reply => ({ status: 429, body: { error, message, code: error } });

// A new object, not a replacement: PUT /o/<uuid> without ?overwrite=1, or an upload created without overwrite.
function createsObject(request: Request): boolean {
  if (/^\/files\/v1\/o\/[^/]+$/.test(request.path)) return request.method === 'PUT' && request.query.get('overwrite') !== '1';
  if (!/^\/files\/v1\/mp\/[^/]+$/.test(request.path) || request.method !== 'POST') return false;
  try {
    return (JSON.parse(request.body.toString('utf8')) as { overwrite?: unknown }).overwrite !== true;
  } catch {
    return true;
  }
}

export class FaultSwitch {
  private settings: Required<FaultSettings> = { ...DEFAULTS };
  private counts = new Map<string, number>();

  /** The table or procedure a request names, or null outside the REST API. */
  static targetOf(request: Request): string | null {
    const match = /^\/rest\/v1\/(?:rpc\/)?([A-Za-z0-9_]+)$/.exec(request.path);
    return match ? match[1]! : null;
  }

  /**
   * The control endpoint: GET answers the counts, POST arms faults (or, with `{wipe: account}`,
   * fires that account's inactivity wipe through `wipe` and answers the new generation), DELETE
   * clears faults and counts.
   */
  async control(request: Request, wipe: (pubkey: string) => Promise<number | null>): Promise<Reply> {
    if (request.method === 'GET') return { status: 200, body: { counts: Object.fromEntries(this.counts) } };
    if (request.method === 'DELETE') {
      this.settings = { ...DEFAULTS };
      this.counts.clear();
      return { status: 204 };
    }
    if (request.method !== 'POST') throw new HttpError(405, { code: 'method', message: 'GET, POST or DELETE' });
    let next: FaultSettings;
    try {
      next = JSON.parse(request.body.toString('utf8')) as FaultSettings;
    } catch {
      throw new HttpError(400, { code: 'bad_json', message: 'the fault settings are not JSON' });
    }
    if (typeof next !== 'object' || next === null || Array.isArray(next)) throw new HttpError(400, { code: 'bad_settings', message: 'the fault settings are an object' });
    if ('wipe' in next) {
      const pubkey = (next as Partial<WipeRequest>).wipe;
      if (typeof pubkey !== 'string' || !/^[0-9a-f]{64}$/.test(pubkey)) throw new HttpError(400, { code: 'bad_settings', message: 'wipe names an account' });
      const generation = await wipe(pubkey);
      if (generation === null) throw new HttpError(404, { code: 'no_account', message: 'no such account' });
      return { status: 200, body: { wipe_gen: generation } };
    }
    const drop = next.dropAfterCommit;
    if (drop !== undefined && drop !== null && (typeof drop.target !== 'string' || !Number.isInteger(drop.count) || drop.count < 0)) {
      throw new HttpError(400, { code: 'bad_settings', message: 'dropAfterCommit needs a target and a count' });
    }
    if (next.delayMs !== undefined && (!Number.isInteger(next.delayMs) || next.delayMs < 0 || next.delayMs > 60_000)) {
      throw new HttpError(400, { code: 'bad_settings', message: 'delayMs is 0 to 60000' });
    }
    if (next.missingProcedures !== undefined && !(Array.isArray(next.missingProcedures) && next.missingProcedures.every((name) => typeof name === 'string'))) {
      throw new HttpError(400, { code: 'bad_settings', message: 'missingProcedures is a list of names' });
    }
    if (next.rateLimited !== undefined && (!Number.isInteger(next.rateLimited) || next.rateLimited < 0)) {
      throw new HttpError(400, { code: 'bad_settings', message: 'rateLimited is a count of requests' });
    }
    if (next.uploadLimit !== undefined && typeof next.uploadLimit !== 'boolean') {
      throw new HttpError(400, { code: 'bad_settings', message: 'uploadLimit is true or false' });
    }
    if (next.rotation !== undefined && next.rotation !== null && next.rotation !== 'commit-and-drop' && next.rotation !== 'drop') {
      throw new HttpError(400, { code: 'bad_settings', message: 'rotation is "commit-and-drop", "drop" or null' });
    }
    this.settings = { ...this.settings, ...next } as Required<FaultSettings>;
    return { status: 204 };
  }

  /** Counts the request and waits when asked; answers a reply that replaces the real one, or null. */
  async before(request: Request): Promise<Reply | null> {
    const target = FaultSwitch.targetOf(request);
    if (target !== null) this.counts.set(target, (this.counts.get(target) ?? 0) + 1);
    if (this.settings.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.settings.delayMs));
    if (target !== null && request.path.startsWith('/rest/v1/rpc/') && this.settings.missingProcedures.includes(target)) {
      return { status: 404, body: { code: 'PGRST202', message: `Could not find the function public.${target} in the schema cache`, details: null, hint: null } };
    }
    if (request.path.startsWith('/files/v1/')) {
      if (this.settings.rateLimited > 0) {
        this.settings.rateLimited -= 1;
        return filesRefusal('rate_limited', 'Too many requests; try again shortly');
      }
      if (this.settings.uploadLimit && createsObject(request)) return filesRefusal('upload_limit', "Today's upload limit is reached");
    }
    return null;
  }

  /** True when this request is to be lost before the service acts on it. */
  dropsUnsent(request: Request): boolean {
    return this.settings.rotation === 'drop' && isRotation(request);
  }

  /** True when the answer to this (committed) request is to be lost. */
  dropsReply(request: Request): boolean {
    if (this.settings.rotation === 'commit-and-drop' && isRotation(request)) return true;
    const drop = this.settings.dropAfterCommit;
    if (!drop || drop.count === 0 || request.method === 'GET' || request.method === 'HEAD') return false;
    if (FaultSwitch.targetOf(request) !== drop.target) return false;
    drop.count -= 1;
    return true;
  }
}
