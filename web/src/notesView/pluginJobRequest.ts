// The requests the notes view and the note editor hand to the on-device engines: read the text of a
// picture or PDF, translate a note, transcribe a recording, remove noise. Each kind's sheet
// registers here; a request whose sheet is not in this program opens the plugin's card instead.
import { openSettings } from '../settings/window/settingsRequests';

export interface OcrJobRequest {
  kind: 'ocr';
  source: 'picture' | 'pdf';
  primary: 'add' | 'copy';
  noteId: string;
  load: () => Promise<Uint8Array | null>;
  /**
   * Inserts at the place recorded with the request; throws Error("gone") once that place is gone.
   * Absent where the note cannot take text (a read-only note): the text can only be copied.
   */
  insert?: (text: string) => void;
}

export interface TranslateJobRequest {
  kind: 'translate';
  noteId: string;
  title: string;
  body: string;
  save: (title: string, markdown: string) => Promise<void>;
}

export interface VoiceJobRequest {
  kind: 'voice';
  noteId: string;
  load: () => Promise<Uint8Array | null>;
  mimetype: string;
  insert: (text: string) => void;
}

export interface CleanupAttachment {
  src: string;
  filename: string;
  filesize: number;
  mimetype: string;
}

export interface CleanupJobRequest {
  kind: 'cleanup';
  noteId: string;
  subject: string;
  filename: string;
  load: () => Promise<Uint8Array | null>;
  store: (file: File) => Promise<{ attributes: CleanupAttachment; uploaded: Promise<void> } | null>;
}

export type PluginJobRequest = OcrJobRequest | TranslateJobRequest | VoiceJobRequest | CleanupJobRequest;
export type PluginJobKind = PluginJobRequest['kind'];

type Sheet<K extends PluginJobKind> = (request: Extract<PluginJobRequest, { kind: K }>) => void;

const sheets = new Map<PluginJobKind, (request: PluginJobRequest) => void>();

/** The sheet that shows requests of a kind; answers the function that withdraws it. */
export function registerPluginJobSheet<K extends PluginJobKind>(kind: K, sheet: Sheet<K>): () => void {
  const shown = sheet as unknown as (request: PluginJobRequest) => void;
  sheets.set(kind, shown);
  return () => {
    if (sheets.get(kind) === shown) sheets.delete(kind);
  };
}

/** Opens the plugin's card in the settings pane "Plugins". */
export function openPluginCard(kind: PluginJobKind): void {
  openSettings({ category: 'downloads', setting: `plugins.${kind}` });
}

/** Hands the request to its kind's sheet, which starts the job; without one, the plugin's card opens. */
export function requestPluginJob(request: PluginJobRequest): void {
  const sheet = sheets.get(request.kind);
  if (sheet) sheet(request);
  else openPluginCard(request.kind);
}
