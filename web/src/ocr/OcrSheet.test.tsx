import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { ensureOcrLoaded } from '../i18n';
import type { OcrJobRequest } from '../notesView/pluginJobRequest';
import { createJobQueue } from '../plugins/pluginJobs';
import { createPluginState, type PluginStatus } from '../plugins/pluginState';
import { OcrSheet, type OcrSheetDeps } from './OcrSheet';
import type { OcrPage } from './ocrJob';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Setup {
  status?: PluginStatus['status'];
  lowMemory?: boolean;
  recognize?: (bytes: Uint8Array, signal: AbortSignal) => Promise<string>;
  pages?: OcrPage[];
  insert?: (text: string) => void;
  primary?: 'add' | 'copy';
  source?: 'picture' | 'pdf';
}

let root: Root | null = null;
let host: HTMLElement | null = null;

function mount(setup: Setup = {}) {
  const jobs = createJobQueue();
  const state = createPluginState();
  state.set('ocr', { status: setup.status ?? 'on' } as PluginStatus);
  const events: string[] = [];
  const copied: string[] = [];
  const deps: OcrSheetDeps = {
    jobs,
    state,
    refresh: async () => void events.push('refresh'),
    lowMemory: () => setup.lowMemory ?? false,
    copy: async (text) => void copied.push(text),
    recognize: setup.recognize ?? (async () => 'Invoice 42.50'),
    async *readPdf() {
      yield* setup.pages ?? [];
    },
  };
  const request: OcrJobRequest = {
    kind: 'ocr',
    source: setup.source ?? 'picture',
    primary: setup.primary ?? 'add',
    noteId: 'note-1',
    load: async () => new Uint8Array([1]),
    ...(setup.insert && { insert: setup.insert }),
  };
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root?.render(<OcrSheet request={request} noteId="note-1" deps={deps} onOpenCard={() => events.push('card')} onClose={() => events.push('close')} />));
  return { jobs, events, copied };
}

const sheet = () => document.querySelector('[data-ocr-sheet]');
const button = (attribute: string) => document.querySelector<HTMLButtonElement>(`[${attribute}]`);

async function until<T>(read: () => T | null | undefined | false): Promise<T> {
  for (let tries = 0; tries < 200; tries += 1) {
    const found = read();
    if (found) return found;
    await act(async () => new Promise((done) => setTimeout(done, 5)));
  }
  throw new Error('timed out');
}

beforeAll(async () => {
  await ensureOcrLoaded();
});

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
});

describe('the recognition sheet', () => {
  it.each(['kept', 'off'] as const)('opens the plugin card instead of reading while the plugin is "%s"', async (status) => {
    const { jobs, events } = mount({ status });
    await until(() => events.includes('close'));
    expect(events).toEqual(['refresh', 'card', 'close']);
    expect(jobs.jobs()).toEqual([]);
  });

  it('asks first on a device with little memory, and reads only after Next', async () => {
    const { jobs } = mount({ lowMemory: true });
    await until(() => sheet()?.textContent?.includes('may not have enough memory'));
    expect(jobs.jobs()).toEqual([]);
    act(() => button('data-ocr-next')?.click());
    await until(() => document.querySelector('textarea'));
    expect(jobs.jobs().map((job) => job.status)).toEqual(['done']);
  });

  it('adds the edited text to the note, then dismisses the job and closes', async () => {
    const inserted: string[] = [];
    const { jobs, events } = mount({ insert: (text) => void inserted.push(text) });
    const area = await until(() => document.querySelector('textarea'));
    expect([area.value, area.getAttribute('rows'), area.dir]).toEqual(['Invoice 42.50', '10', 'auto']);
    // The primary button is "Add text to note" when the note can take the text.
    expect(button('data-ocr-add')?.className).toBe('zq-primary');
    act(() => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')?.set;
      setValue?.call(area, 'Invoice 42.60');
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => button('data-ocr-add')?.click());
    expect(inserted).toEqual(['Invoice 42.60']);
    expect(events).toEqual(['close']);
    expect(jobs.jobs()).toEqual([]);
  });

  it('keeps the text for copying when its place in the note is gone', async () => {
    const { jobs, events, copied } = mount({
      insert: () => {
        throw new Error('gone');
      },
    });
    await until(() => button('data-ocr-add'));
    act(() => button('data-ocr-add')?.click());
    expect(sheet()?.textContent).toContain('This text can no longer be added to the note. Copy it instead.');
    expect(button('data-ocr-add')).toBeNull();
    expect(button('data-ocr-copy')?.className).toBe('zq-primary');
    await act(async () => button('data-ocr-copy')?.click());
    expect(copied).toEqual(['Invoice 42.50']);
    expect(events).toEqual([]);
    expect(jobs.jobs().map((job) => job.status)).toEqual(['done']);
  });

  it.each([
    ['copy', (text: string) => void text],
    ['add', undefined],
  ] as const)('makes Copy the primary button when asked to ("%s") or when nothing can be inserted', async (primary, insert) => {
    mount({ primary, ...(insert && { insert }) });
    await until(() => button('data-ocr-copy'));
    expect(button('data-ocr-copy')?.className).toBe('zq-primary');
  });

  it.each([
    ['worker-died', 'Not enough memory on this device. Close other apps and try again.'],
    ['engine-failed', 'Could not read this picture.'],
  ])('shows a failed job (%s) with one Done button, which dismisses it', async (code, message) => {
    const { jobs, events } = mount({
      recognize: async () => {
        throw new Error(code);
      },
    });
    await until(() => document.querySelector('[data-ocr-error]'));
    expect(sheet()?.textContent).toBe(message);
    const buttons = [...document.querySelectorAll('.zq-modal-footer button')];
    expect(buttons.map((each) => each.textContent)).toEqual(['Done']);
    act(() => (buttons[0] as HTMLButtonElement).click());
    expect([events, jobs.jobs()]).toEqual([['close'], []]);
  });

  it('says so when no text was found', async () => {
    mount({ recognize: async () => '' });
    await until(() => document.querySelector('[data-ocr-empty]'));
    expect(sheet()?.textContent).toBe('No text found in this picture.');
  });

  it('tells that a long PDF was read only in part', async () => {
    const pages = Array.from({ length: 50 }, (_, index) => ({ page: index + 1, total: 50, pages: 120, text: `page ${index + 1}`, png: null }));
    mount({ source: 'pdf', pages });
    await until(() => document.querySelector('[data-ocr-partial]'));
    expect(document.querySelector('[data-ocr-partial]')?.textContent).toBe('Read pages 1 to 50 of 120.');
  });

  it('shows the page being read, and Cancel ends the job and closes', async () => {
    let release = () => undefined as void;
    const { jobs, events } = mount({
      source: 'pdf',
      pages: [{ page: 1, total: 3, pages: 3, text: null, png: new Uint8Array([1]) }],
      recognize: () => new Promise((done) => (release = () => done('late'))),
    });
    await until(() => sheet()?.textContent === 'Reading page 1 of 3');
    act(() => button('data-ocr-cancel')?.click());
    expect([events, jobs.jobs()]).toEqual([['close'], []]);
    release();
  });
});
