// The connection test of a storage before it is used: it writes, reads, lists, tries to overwrite
// (which must be refused), looks for kept versions (S3) and deletes one test object, each step
// timed and reported as it goes, and names the first thing that failed in the user's terms.
import { davBlobListing } from './webdavBackend';
import { parseMultistatus } from './multistatus';
import { awsEndpointFor, type TextLine } from './ownStorageForm';
import type { AddressStyle } from './ownStorageKind';
import type { OpCall, StorageReply, StorageTransport } from './records';

export type StepState = 'pending' | 'running' | 'pass' | 'warn' | 'fail' | 'skipped';
export type StepId = 'upload' | 'read' | 'list' | 'again' | 'replace' | 'delete' | 'folder';

export interface TestStep {
  id: StepId;
  state: StepState;
  /** A text key that replaces the step's default title. */
  title?: string;
  message?: TextLine;
  /** An S3 error code, "HTTP " and the status, or a transport error word. */
  code?: string;
  ms?: number;
}

export interface TestResult {
  steps: TestStep[];
  passed: boolean;
  style?: AddressStyle;
  summary: TextLine;
}

interface Sources {
  onStep?: (steps: TestStep[]) => void;
  /** The test object's name; a fresh one by default. */
  name?: string;
  /** `n` random bytes. */
  body?: (n: number) => Uint8Array;
  /** Milliseconds, for the durations. */
  now?: () => number;
}

export interface S3TestOptions extends Sources {
  endpoint: string;
  region: string;
  bucket: string;
  style: AddressStyle;
  web: boolean;
  /** The same storage addressed in host style, after the native confirmation; null when refused. */
  hostStyle?: () => Promise<StorageTransport | null>;
}

export interface WebdavTestOptions extends Sources {
  account: string;
}

export const S3_STEPS: StepId[] = ['upload', 'read', 'list', 'again', 'replace', 'delete'];
export const WEBDAV_STEPS: StepId[] = ['folder', 'upload', 'read', 'list', 'again', 'delete'];
const TEST_NAME_PREFIX = '00000000-0000-4000-8000-';
const BODY_BYTES = 64;
const REGION_HEADER = 'x-amz-bucket-region';

/** A blob name shaped like the program's own that sorts before every one it writes. */
export function testObjectName(uuid: string = crypto.randomUUID()): string {
  return TEST_NAME_PREFIX + uuid.replace(/-/g, '').slice(-12);
}

/** The name just before the test object's, for a listing that starts after it; null when there is none. */
export function listStart(name: string): string | null {
  const tail = Number.parseInt(name.slice(-12), 16);
  if (!(tail > 0)) return null;
  return name.slice(0, -12) + (tail - 1).toString(16).padStart(12, '0');
}

const message = (key: string, values?: Record<string, string>): TextLine => ({ key: `ownStorage:test.messages.${key}`, ...(values ? { values } : {}) });
const ok = (answer: StorageReply) => answer.status >= 200 && answer.status <= 299;
const codeOf = (answer: StorageReply) => answer.s3Code ?? `HTTP ${answer.status}`;
const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, i) => byte === b[i]);

type Sent = { answer: StorageReply } | { answer: null; message: TextLine; code: string };

/** Every send: a transport that could not deliver becomes an outcome without an answer. */
function sender(transport: StorageTransport, web: boolean) {
  return async (op: OpCall, body?: Uint8Array): Promise<Sent> => {
    try {
      return { answer: await transport.send(op, body) };
    } catch (error) {
      const word = error !== null && typeof error === 'object' && typeof (error as { code?: unknown }).code === 'string' ? (error as { code: string }).code : 'failed';
      const key = word === 'certificate' ? 'certificate' : word === 'refused-address' ? 'refusedAddress' : web ? 'unreachableWeb' : 'unreachable';
      return { answer: null, message: message(key), code: word };
    }
  };
}

interface Outcome {
  state: 'pass' | 'warn' | 'fail';
  message?: TextLine;
  code?: string;
}

const fail = (line: TextLine, code?: string): Outcome => ({ state: 'fail', message: line, ...(code !== undefined ? { code } : {}) });
const lost = (sent: Sent & { answer: null }): Outcome => fail(sent.message, sent.code);

type S3Step = 'bucket' | StepId;

/** An S3 answer that failed a step, in the user's terms. */
export function s3Failure(answer: StorageReply, step: S3Step): TextLine {
  switch (answer.s3Code) {
    case 'SignatureDoesNotMatch':
      return message('wrongSecret');
    case 'InvalidAccessKeyId':
    case 'InvalidArgument':
      return message('unknownKey');
    case 'NoSuchBucket':
      return message('noBucket');
    case 'RequestTimeTooSkewed':
      return message('clock');
    case 'NotImplemented':
      return step === 'upload' ? message('noCreateOnly') : message('other', { code: codeOf(answer) });
    case 'AccessDenied':
      return message(step === 'list' ? 'noList' : step === 'delete' ? 'noDelete' : step === 'read' ? 'noRead' : 'noWrite');
  }
  const region = answer.headers[REGION_HEADER];
  if (answer.status === 401) return message('unknownKey');
  if (answer.status === 404 && step === 'bucket') return message('noBucket');
  if (region !== undefined && (answer.status === 301 || answer.s3Code === 'PermanentRedirect' || answer.s3Code === 'AuthorizationHeaderMalformed')) {
    return message('region', { region });
  }
  if (answer.status === 501 && step === 'upload') return message('noCreateOnly');
  return message('other', { code: codeOf(answer) });
}

/** A WebDAV answer that failed a step, in the user's terms. */
export function davFailure(answer: StorageReply, step: StepId): TextLine {
  if (answer.status === 401 || answer.status === 403) return message('davWrongPassword');
  if (answer.status === 409 && step === 'folder') return message('davNoParent');
  if ((answer.status === 409 || answer.status === 404) && (step === 'upload' || step === 'again')) return message('davFolderGone');
  return message('other', { code: `HTTP ${answer.status}` });
}

/** Runs the steps in order, reporting each change, and ends with the result. */
async function runSteps(
  ids: StepId[],
  run: (id: StepId) => Promise<Outcome>,
  options: Sources,
  cleanup: () => Promise<void>,
  style?: AddressStyle,
  titles: Partial<Record<StepId, string>> = {},
): Promise<TestResult> {
  const now = options.now ?? (() => performance.now());
  const steps: TestStep[] = ids.map((id) => ({ id, state: 'pending', ...(titles[id] !== undefined ? { title: titles[id] } : {}) }));
  const report = () => options.onStep?.(steps.map((step) => ({ ...step })));
  let failed: TestStep | null = null;
  for (const [index, id] of ids.entries()) {
    steps[index] = { ...steps[index]!, state: 'running' };
    report();
    const started = now();
    const outcome = await run(id);
    steps[index] = { ...steps[index]!, ...outcome, ms: Math.round(now() - started) };
    report();
    if (outcome.state === 'fail') {
      failed = steps[index]!;
      break;
    }
  }
  const withStyle = style === undefined ? {} : { style };
  if (failed !== null) {
    for (const [index, step] of steps.entries()) if (step.state === 'pending') steps[index] = { ...step, state: 'skipped' };
    report();
    await cleanup();
    return { steps, passed: false, ...withStyle, summary: failed.message ?? message('other', { code: 'failed' }) };
  }
  const warned = steps.some((step) => step.state === 'warn');
  return { steps, passed: true, ...withStyle, summary: { key: warned ? 'ownStorage:test.worksWarn' : 'ownStorage:test.works' } };
}

function bodies(options: Sources): [Uint8Array, Uint8Array] {
  const make = options.body ?? ((n: number) => crypto.getRandomValues(new Uint8Array(n)));
  return [make(BODY_BYTES), make(BODY_BYTES)];
}

function preflightFailure(ids: StepId[], line: TextLine, style?: AddressStyle): TestResult {
  return { steps: ids.map((id) => ({ id, state: 'pending' })), passed: false, ...(style ? { style } : {}), summary: line };
}

const S3_FIRST_LOOK_CODES = new Set(['SignatureDoesNotMatch', 'InvalidAccessKeyId', 'InvalidArgument', 'RequestTimeTooSkewed']);

export async function testS3Storage(transport: StorageTransport, options: S3TestOptions): Promise<TestResult> {
  let send = sender(transport, options.web);
  let style = options.style;
  const region = options.region.trim();

  // The bucket look-up first: most wrong settings show here, before anything is written.
  let first = await send({ kind: 'bucketHead' });
  const headerOf = (sent: Sent) => (sent.answer === null ? undefined : sent.answer.headers[REGION_HEADER]);
  if (first.answer !== null && first.answer.status === 400 && headerOf(first) === undefined) {
    const listed = await send({ kind: 'list', maxKeys: 1 });
    if (listed.answer !== null && listed.answer.s3Code !== null && S3_FIRST_LOOK_CODES.has(listed.answer.s3Code)) {
      return preflightFailure(S3_STEPS, s3Failure(listed.answer, 'bucket'), style);
    }
  }
  if (first.answer !== null && (first.answer.status === 301 || first.answer.status === 307) && headerOf(first) === region) {
    const endpoint = awsEndpointFor(options.endpoint, region);
    if (endpoint !== null) return preflightFailure(S3_STEPS, message('endpoint', { region, endpoint }), style);
  }
  if (
    style === 'path' &&
    options.hostStyle !== undefined &&
    !options.bucket.includes('.') &&
    first.answer !== null &&
    (headerOf(first) === undefined || headerOf(first) === region) &&
    [301, 307, 400, 404].includes(first.answer.status)
  ) {
    const other = await options.hostStyle();
    if (other !== null) {
      const otherSend = sender(other, options.web);
      const looked = await otherSend({ kind: 'bucketHead' });
      const header = headerOf(looked);
      if (looked.answer !== null && (ok(looked.answer) || looked.answer.status === 403 || (header !== undefined && header !== region))) {
        send = otherSend;
        style = 'host';
        first = looked;
      }
    }
  }
  if (first.answer === null) return preflightFailure(S3_STEPS, first.message, style);
  const header = headerOf(first);
  const status = first.answer.status;
  if (header !== undefined && header !== region && (region !== 'auto' || [301, 307, 400].includes(status))) {
    return preflightFailure(S3_STEPS, message('region', { region: header }), style);
  }
  if (!ok(first.answer) && status !== 403) {
    const line = (status === 301 || status === 307) && header === region ? message('other', { code: codeOf(first.answer) }) : s3Failure(first.answer, 'bucket');
    return preflightFailure(S3_STEPS, line, style);
  }

  const name = options.name ?? testObjectName();
  const [body, again] = bodies(options);
  let cleanup = false;
  let versionId: string | undefined;
  const failS = (answer: StorageReply, step: S3Step) => fail(s3Failure(answer, step), codeOf(answer));

  const run = async (id: StepId): Promise<Outcome> => {
    switch (id) {
      case 'upload': {
        const sent = await send({ kind: 'put', uuid: name, cond: 'create' }, body);
        cleanup = sent.answer === null || ok(sent.answer) || sent.answer.status >= 500;
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failS(sent.answer, 'upload');
        versionId = sent.answer.headers['x-amz-version-id'];
        return { state: 'pass' };
      }
      case 'read': {
        const sent = await send({ kind: 'get', uuid: name });
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failS(sent.answer, 'read');
        return sameBytes(sent.answer.body, body) ? { state: 'pass' } : fail(message('changed'));
      }
      case 'list': {
        const start = listStart(name);
        const sent = await send({ kind: 'list', ...(start !== null ? { startAfter: start } : {}), maxKeys: 10 });
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failS(sent.answer, 'list');
        return new TextDecoder().decode(sent.answer.body).includes(name) ? { state: 'pass' } : fail(message('notListed'));
      }
      case 'again': {
        const sent = await send({ kind: 'put', uuid: name, cond: 'create' }, again);
        if (sent.answer === null) return lost(sent);
        if (sent.answer.status === 412) return { state: 'pass', message: { key: 'ownStorage:test.refusedOk' } };
        if (ok(sent.answer)) return fail(message('replaceable'), String(sent.answer.status));
        return failS(sent.answer, 'again');
      }
      case 'replace': {
        const sent = await send({ kind: 'put', uuid: name, cond: 'none' }, again);
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failS(sent.answer, 'replace');
        const notKept: Outcome = { state: 'pass', message: { key: 'ownStorage:test.versionsNotKept' } };
        if (versionId === undefined || versionId === 'null') return notKept;
        const old = await send({ kind: 'get', uuid: name, versionId });
        if (old.answer === null) return { state: 'warn', message: message('versionsUnknown') };
        const code = codeOf(old.answer);
        if (old.answer.status === 403) return { state: 'warn', message: message('versionsUnknown'), code };
        if (old.answer.status === 501) return notKept;
        if (old.answer.status >= 500) return { state: 'warn', message: message('versionsUnknown'), code };
        if (ok(old.answer) && sameBytes(old.answer.body, body)) return { state: 'warn', message: message('versionsKept') };
        return notKept;
      }
      case 'delete': {
        const sent = await send({ kind: 'delete', uuid: name });
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failS(sent.answer, 'delete');
        const read = await send({ kind: 'get', uuid: name });
        if (read.answer === null) return lost(read);
        if (ok(read.answer)) return fail(message('stillThere'));
        if (read.answer.status === 404 && read.answer.s3Code === 'NoSuchKey') return { state: 'pass' };
        return failS(read.answer, 'read');
      }
      default:
        return fail(message('other', { code: 'failed' }));
    }
  };
  const removeTestObject = async () => {
    if (cleanup) await send({ kind: 'delete', uuid: name });
  };
  return runSteps(S3_STEPS, run, options, removeTestObject, style);
}

export async function testWebdavStorage(transport: StorageTransport, options: WebdavTestOptions): Promise<TestResult> {
  const send = sender(transport, false);
  const name = options.name ?? testObjectName();
  const [body, again] = bodies(options);
  let cleanup = false;
  const failW = (answer: StorageReply, step: StepId) => fail(davFailure(answer, step), `HTTP ${answer.status}`);

  const run = async (id: StepId): Promise<Outcome> => {
    switch (id) {
      case 'folder': {
        const sent = await send({ kind: 'mkcol' });
        if (sent.answer === null) return lost(sent);
        // 405: the folder is there already.
        return sent.answer.status === 201 || sent.answer.status === 405 ? { state: 'pass' } : failW(sent.answer, 'folder');
      }
      case 'upload': {
        const sent = await send({ kind: 'put', uuid: name, cond: 'create' }, body);
        cleanup = sent.answer === null || ok(sent.answer) || sent.answer.status >= 500;
        if (sent.answer === null) return lost(sent);
        return ok(sent.answer) ? { state: 'pass' } : failW(sent.answer, 'upload');
      }
      case 'read': {
        const sent = await send({ kind: 'get', uuid: name });
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failW(sent.answer, 'read');
        return sameBytes(sent.answer.body, body) ? { state: 'pass' } : fail(message('changed'));
      }
      case 'list': {
        const sent = await send({ kind: 'propfind', depth: 1 });
        if (sent.answer === null) return lost(sent);
        if (sent.answer.status !== 207) return failW(sent.answer, 'list');
        const entries = parseMultistatus(new TextDecoder().decode(sent.answer.body));
        const blobs = entries === null ? null : davBlobListing(entries, options.account);
        return blobs !== null && blobs.some((blob) => blob.uuid === name) ? { state: 'pass' } : fail(message('davNotListed'));
      }
      case 'again': {
        const sent = await send({ kind: 'put', uuid: name, cond: 'create' }, again);
        if (sent.answer === null) return lost(sent);
        if (sent.answer.status === 412) return { state: 'pass', message: { key: 'ownStorage:test.refusedOk' } };
        if (ok(sent.answer)) return fail(message('replaceable'), String(sent.answer.status));
        return failW(sent.answer, 'again');
      }
      case 'delete': {
        const sent = await send({ kind: 'delete', uuid: name });
        if (sent.answer === null) return lost(sent);
        if (!ok(sent.answer)) return failW(sent.answer, 'delete');
        const read = await send({ kind: 'get', uuid: name });
        if (read.answer === null) return lost(read);
        if (ok(read.answer)) return fail(message('stillThere'));
        return read.answer.status === 404 ? { state: 'pass' } : failW(read.answer, 'read');
      }
      default:
        return fail(message('other', { code: 'failed' }));
    }
  };
  const removeTestObject = async () => {
    if (cleanup) await send({ kind: 'delete', uuid: name });
  };
  return runSteps(WEBDAV_STEPS, run, options, removeTestObject, undefined, { list: 'ownStorage:test.steps.davList' });
}
