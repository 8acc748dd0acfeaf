// Files the operating system handed to the program (double-click, "Open with", a second launch):
// the view drains the host's queue, opens only the newest path, and names every failure by a kind
// that `openFailureMessage` turns into one sentence the user can act on. The Markdown-folder view owns editing such a file on disk; this
// module only reads it and hands it over.
import { readMarkdownFile } from '../markdown/noteMarkdown';

export const OPENED_FILE_MAX_BYTES = 8_388_608;
export const OPEN_PENDING_EVENT = 'markdown-open-pending';

export interface OpenedFile {
  path: string;
  name: string;
  text: string;
  title: string;
  body: string;
}

export type OpenFailure = 'tooLarge' | 'notText' | 'notFound' | 'forbidden' | 'other';

export class OpenedFileError extends Error {
  constructor(readonly kind: OpenFailure, detail: string) {
    super(detail);
    this.name = 'OpenedFileError';
  }
}

export interface PendingOpensPort {
  take(): Promise<unknown>;
  read(path: string, max: number): Promise<Uint8Array | ArrayBuffer | number[]>;
}

export function classifyOpenFailure(error: unknown): OpenFailure {
  if (error instanceof OpenedFileError) return error.kind;
  const name = error instanceof Error ? error.name : '';
  const text = (error instanceof Error ? error.message : String(error)).toLowerCase();
  if (text === 'toolarge' || text.includes('too-large')) return 'tooLarge';
  if (text === 'nottext') return 'notText';
  if (text.includes('not found') || text.includes('notfound') || text.includes('os error 2)') || /os error 2\b/.test(text) || text.includes('no such file')) return 'notFound';
  if (
    name === 'SecurityError' ||
    name === 'NotAllowedError' ||
    text.includes('forbidden path') ||
    text.includes('not allowed') ||
    /os error (1|13)\b/.test(text) ||
    text.includes('permission denied') ||
    text.includes('operation not permitted')
  ) {
    return 'forbidden';
  }
  return 'other';
}

export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value >= 10 || Number.isInteger(value) ? String(Math.round(value)) : value.toFixed(1);
  return `${shown} ${units[unit]}`;
}

/** The translator the failure sentences come from (the "shell" texts). */
export type OpenFailureWords = (key: string, options?: Record<string, unknown>) => string;

/** The sentence shown for `kind`, in the interface language. */
export function openFailureMessage(kind: OpenFailure, t: OpenFailureWords): string {
  return kind === 'tooLarge' ? t('shell:openFile.tooLarge', { size: formatByteSize(OPENED_FILE_MAX_BYTES) }) : t(`shell:openFile.${kind}`);
}

function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

/** Reads and checks one handed-over file; the size is checked again here, whatever the host did. */
export async function readOpenedFile(port: PendingOpensPort, path: string): Promise<OpenedFile> {
  const raw = await port.read(path, OPENED_FILE_MAX_BYTES);
  // The raw reply arrives as bytes, or as a list of numbers where the channel has no raw bodies.
  const bytes = raw instanceof Uint8Array ? raw : Array.isArray(raw) ? Uint8Array.from(raw) : new Uint8Array(raw);
  if (bytes.byteLength > OPENED_FILE_MAX_BYTES) throw new OpenedFileError('tooLarge', 'tooLarge');
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new OpenedFileError('notText', 'notText');
  }
  const name = baseName(path);
  const read = readMarkdownFile(text, name);
  return { path, name, text, title: read.title, body: read.body };
}

export interface PendingOpensHandlers {
  opened(file: OpenedFile, atStart: boolean): void;
  /** The file could not be opened; `openFailureMessage` words it. */
  failed(kind: OpenFailure): void;
  /** A start without any file: the window settles into its usual shape. */
  settleAtStart(): void;
}

/** Passes run strictly one after another, whatever order the events come in. */
export function createPendingOpens(port: PendingOpensPort, handlers: PendingOpensHandlers) {
  let chain: Promise<void> = Promise.resolve();

  async function pass(atStart: boolean): Promise<void> {
    let reply: unknown;
    try {
      reply = await port.take();
    } catch {
      if (atStart) handlers.settleAtStart();
      return;
    }
    const paths = Array.isArray(reply) ? reply.filter((entry): entry is string => typeof entry === 'string' && entry !== '') : [];
    const path = paths[paths.length - 1];
    if (path === undefined) {
      if (atStart) handlers.settleAtStart();
      return;
    }
    try {
      handlers.opened(await readOpenedFile(port, path), atStart);
    } catch (error) {
      handlers.failed(classifyOpenFailure(error));
    }
  }

  return {
    run(atStart: boolean): Promise<void> {
      chain = chain.then(() => pass(atStart));
      return chain;
    },
  };
}
