// Printing a note: the export document goes to the host's own printer where the platform has one,
// else it is printed from a hidden frame of the web view. When page numbers are wanted and the
// engine cannot draw them in the page margins, the frame's document is first cut into sheets by
// script (paginate.ts), each with its label in a footer.
import type { MissingMedia } from '../backup/fullBackup';
import { printPageNumbers, type PageNumbers } from '../settings/pagePrefs';
import { prepareNoteDocument, type ExportEnv, type ExportItem } from './noteExports';
import { paginateDocument } from './paginate';
import type { Paper } from './printPaper';

export const PRINT_FRAME_WIDTH = 794;
export const PRINT_FRAME_HEIGHT = 1123;
const PICTURE_WAIT_MS = 3000;
const AFTER_PRINT_LIMIT_MS = 60_000;
const WHITE = '#ffffff';

/** A phone host's own printer, when it offers one. */
export interface PrintBridge {
  print: (html: string, jobName: string) => unknown;
}

/** What printing needs from its surroundings. */
export interface PrintHost {
  /** True inside the desktop or phone shell; the web build prints in the page at once. */
  native: boolean;
  bridge: () => PrintBridge | undefined;
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  window: Window;
  paper: () => Paper;
}

export interface PrintJob {
  html: string;
  jobName: string;
  pageNumbers: PageNumbers;
  pageBackground: string;
}

/** Prints one item's document; answers the media that had to be left out. */
export async function printNote(item: ExportItem, env: ExportEnv, host: PrintHost, options: { bare: boolean; pageNumbers: PageNumbers; pageBackground: string; untitled: string }): Promise<MissingMedia[]> {
  const prepared = await prepareNoteDocument(item, env, options.bare);
  await printDocument({ html: prepared.html, jobName: item.title.trim() || options.untitled, pageNumbers: options.pageNumbers, pageBackground: options.pageBackground }, host);
  return prepared.missing;
}

/** The host's printer first; its refusal or failure sends the job to a hidden frame. */
export async function printDocument(job: PrintJob, host: PrintHost): Promise<void> {
  if (host.native && (await printNatively(job, host))) return;
  await printInFrame(job, host);
}

async function printNatively(job: PrintJob, host: PrintHost): Promise<boolean> {
  try {
    const bridge = host.bridge();
    if (bridge && typeof bridge.print === 'function') {
      await bridge.print(job.html, job.jobName);
      return true;
    }
    const pageBg = job.pageBackground.toLowerCase() === WHITE ? null : job.pageBackground;
    await host.invoke('print_html', { html: job.html, jobName: job.jobName, pageNumbers: printPageNumbers(job.pageNumbers), pageBg });
    return true;
  } catch {
    // The desktop hosts refuse on purpose: the web view prints there.
    return false;
  }
}

/** Whether the engine keeps a page margin box when it reads a style sheet. */
export function supportsMarginBoxes(doc: Document): boolean {
  const style = doc.createElement('style');
  style.textContent = '@page { @bottom-center { content: "1"; } }';
  doc.head.append(style);
  try {
    const rule = style.sheet?.cssRules[0] as (CSSRule & { cssRules?: CSSRuleList }) | undefined;
    return (rule?.cssRules?.length ?? 0) > 0;
  } catch {
    return false; // An engine that cannot read its own rule draws no margin box either.
  } finally {
    style.remove();
  }
}

async function picturesSettled(doc: Document, win: Window): Promise<void> {
  const pictures = [...doc.images].map((picture) =>
    picture.complete ? picture.decode().catch(() => undefined) : new Promise<void>((done) => {
      picture.addEventListener('load', () => void picture.decode().catch(() => undefined).then(done), { once: true });
      picture.addEventListener('error', () => done(), { once: true });
    }),
  );
  await Promise.race([Promise.all(pictures), new Promise((done) => win.setTimeout(done, PICTURE_WAIT_MS))]);
}

/** Writes the document into a frame off screen, paginates it when it must, prints it and removes the frame. */
export async function printInFrame(job: PrintJob, host: PrintHost): Promise<void> {
  const win = host.window;
  const frame = win.document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.cssText = `position: fixed; left: -${PRINT_FRAME_WIDTH * 2}px; top: 0; width: ${PRINT_FRAME_WIDTH}px; height: ${PRINT_FRAME_HEIGHT}px; border: 0; opacity: 0; pointer-events: none;`;
  win.document.body.append(frame);
  const doc = frame.contentDocument;
  const view = frame.contentWindow;
  if (!doc || !view) {
    frame.remove();
    return;
  }
  const loaded = new Promise<void>((done) => frame.addEventListener('load', () => done(), { once: true }));
  doc.open();
  doc.write(job.html);
  doc.close();
  await Promise.race([loaded, new Promise((done) => win.setTimeout(done, PICTURE_WAIT_MS))]);
  await picturesSettled(doc, win);
  const numbers = printPageNumbers(job.pageNumbers);
  if (numbers && !supportsMarginBoxes(doc)) paginateDocument(doc, { paper: host.paper(), pageNumbers: job.pageNumbers, background: job.pageBackground });

  await new Promise((done) => win.requestAnimationFrame(done));
  const title = win.document.title;
  win.document.title = job.jobName;
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    win.clearTimeout(limit);
    win.document.title = title;
    frame.remove();
  };
  const limit = win.setTimeout(finish, AFTER_PRINT_LIMIT_MS);
  view.addEventListener('afterprint', finish, { once: true });
  view.focus();
  view.print();
}
