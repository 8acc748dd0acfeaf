import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizePageNumbers } from '../settings/pagePrefs';
import { printDocument, type PrintHost, type PrintJob } from './printNote';
import { choosePaper, PAPERS } from './printPaper';

describe('paper of the paginator', () => {
  it.each<[string | undefined, string | undefined, 'A4' | 'Letter']>([
    ['Europe/Berlin', 'en-US', 'A4'],
    ['UTC', 'en-US', 'Letter'],
    ['Etc/UTC', 'es-MX', 'Letter'],
    ['Etc/GMT', 'de-DE', 'A4'],
    [undefined, 'en-CA', 'Letter'],
    ['America/Chicago', 'de-DE', 'Letter'],
    ['US/Pacific', 'fr-FR', 'Letter'],
    ['America/Indiana/Knox', 'en-GB', 'Letter'],
    ['America/Bogota', 'en-US', 'A4'],
    ['EST', 'en-US', 'A4'],
    ['UTC', 'en', 'A4'],
    ['UTC', 'not a locale!', 'A4'],
  ])('%s with %s gives %s', (zone, locale, paper) => {
    expect(choosePaper(zone, locale)).toBe(PAPERS[paper]);
  });
});

const REFUSAL = 'Native printing is only needed on macOS and iOS.';

const job = (over: Partial<PrintJob> = {}): PrintJob => ({
  html: '<!doctype html><html><head></head><body><div class="page"><article class="content"><p>Hello</p></article></div></body></html>',
  jobName: 'Shopping',
  pageNumbers: normalizePageNumbers({ placement: 'off' }),
  pageBackground: '#ffffff',
  ...over,
});

/** A host over this page that counts the frames a print puts into it. */
function host(over: Partial<PrintHost>) {
  let frames = 0;
  const observer = new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) if (node instanceof HTMLIFrameElement) frames += 1;
  });
  observer.observe(document.body, { childList: true });
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>): Promise<unknown> => {
    void command;
    void args;
    throw new Error(REFUSAL);
  });
  const value: PrintHost = { native: true, bridge: () => undefined, invoke, window, paper: () => PAPERS.A4, ...over };
  return { host: value, invoke, frames: () => frames, stop: () => observer.disconnect() };
}

// This test DOM loads no frame documents, so a frame job ends there, silently, as it must when the
// frame has no document; the frame's own printing is checked in Chromium and the desktop program.
describe('printing a document', () => {
  afterEach(() => {
    document.body.replaceChildren();
  });

  it('falls back to a frame of the page when the host refuses, and leaves nothing behind', async () => {
    document.title = 'App';
    const fake = host({});
    await printDocument(job({ pageBackground: '#FFFFFF' }), fake.host);
    await Promise.resolve();
    fake.stop();
    expect(fake.invoke).toHaveBeenCalledWith('print_html', { html: job().html, jobName: 'Shopping', pageNumbers: null, pageBg: null });
    expect(fake.frames()).toBe(1);
    expect(document.querySelector('iframe')).toBeNull();
    expect(document.title).toBe('App');
  });

  it('hands the job to the host when it prints, with the page numbers and tint it asks for', async () => {
    const invoke = vi.fn(async () => null);
    const fake = host({ invoke });
    const numbered = job({ pageNumbers: normalizePageNumbers({ placement: 'right', format: 'number' }), pageBackground: '#fef6d5' });
    await printDocument(numbered, fake.host);
    fake.stop();
    expect(invoke).toHaveBeenCalledWith('print_html', { html: numbered.html, jobName: 'Shopping', pageNumbers: { placement: 'right', format: 'number' }, pageBg: '#fef6d5' });
    expect(fake.frames()).toBe(0);
  });

  it('prefers a phone host\'s bridge, and prints in the page at once outside the shell', async () => {
    const print = vi.fn();
    const phone = host({ bridge: () => ({ print }) });
    await printDocument(job(), phone.host);
    phone.stop();
    expect(print).toHaveBeenCalledWith(job().html, 'Shopping');
    expect(phone.invoke).not.toHaveBeenCalled();
    expect(phone.frames()).toBe(0);

    const web = host({ native: false });
    await printDocument(job(), web.host);
    await Promise.resolve();
    web.stop();
    expect(web.invoke).not.toHaveBeenCalled();
    expect(web.frames()).toBe(1);
  });
});
