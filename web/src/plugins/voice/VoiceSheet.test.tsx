import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ensureVoiceLoaded } from '../../i18n';
import type { VoiceJobRequest } from '../../notesView/pluginJobRequest';
import { createJobQueue, type JobQueue } from '../pluginJobs';
import { VoiceSheet } from './VoiceSheet';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The sheet over a real job queue whose voice job is played by the check: what it shows while
// waiting, running, failed and done, and what adding the text does when its place is gone.
describe('VoiceSheet', () => {
  let root: Root;
  let jobs: JobQueue;
  let finish: { resolve: (text: string) => void; reject: (error: Error) => void; progress: (done: number, total: number) => void } | null;
  const started: (string | null)[] = [];
  const inserted: string[] = [];
  let insertFails = false;

  const request: VoiceJobRequest = {
    kind: 'voice',
    noteId: 'note-1',
    mimetype: 'audio/ogg',
    load: async () => new Uint8Array(1),
    insert: (text) => {
      if (insertFails) throw new Error('gone');
      inserted.push(text);
    },
  };
  const start = (noteId: string, _recording: unknown, language: string | null) => {
    started.push(language);
    return jobs.start('voice', noteId, ({ progress }) => new Promise<string>((resolve, reject) => (finish = { resolve, reject, progress })));
  };
  const sheet = () => document.querySelector('.zq-voice-body') as HTMLElement;
  const click = (selector: string) => act(async () => (document.querySelector(selector) as HTMLElement).click());
  const settle = () => act(async () => new Promise((done) => setTimeout(done, 0)));

  beforeAll(() => ensureVoiceLoaded());
  beforeEach(async () => {
    vi.spyOn(HTMLElement.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
    jobs = createJobQueue();
    finish = null;
    started.length = 0;
    inserted.length = 0;
    insertFails = false;
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<VoiceSheet request={request} onClose={() => root.render(null)} jobs={jobs} start={start} lowMemory />));
  });
  afterEach(() => {
    act(() => root.unmount());
    document.body.innerHTML = '';
    vi.restoreAllMocks();
  });

  it('offers Auto first and the languages by name, warns on low memory, and starts in the chosen language', async () => {
    const options = [...document.querySelectorAll('[data-voice-language] option')].map((option) => (option as HTMLOptionElement).value);
    expect(options[0]).toBe('auto');
    expect(options.length).toBe(23);
    const names = [...document.querySelectorAll('[data-voice-language] option')].slice(1).map((option) => option.textContent ?? '');
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, 'en')));
    expect(sheet().textContent).toContain('This device may not have enough memory for this.');
    await act(async () => {
      const select = document.querySelector('[data-voice-language]') as HTMLSelectElement;
      select.value = 'pt-BR';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await click('[data-voice-start]');
    expect(started).toEqual(['pt-BR']);
    expect(sheet().dataset.voiceSheet).toBe('running');
    expect(sheet().textContent).toContain('Transcribe');
  });

  it.each([
    ['audio-format', 'This audio format is not supported.'],
    ['audio-too-long', 'This recording is longer than one hour. Voice to text reads up to one hour.'],
    ['worker-died', 'Not enough memory on this device. Close other apps and try again.'],
    ['engine-failed', 'Could not transcribe this recording.'],
  ])('shows the failure %s as its message; Done dismisses the job', async (word, message) => {
    await click('[data-voice-start]');
    await act(async () => finish?.reject(new Error(word)));
    await settle();
    expect(document.querySelector('[data-voice-message]')?.textContent).toBe(message);
    await click('[data-voice-done]');
    expect(jobs.jobs()).toEqual([]);
  });

  it('shows an estimate once progress comes in, then the editable transcript; a gone place says so and keeps the sheet', async () => {
    await click('[data-voice-start]');
    await act(async () => finish?.progress(16_000, 160_000));
    await act(async () => new Promise((done) => setTimeout(done, 30)));
    await act(async () => finish?.progress(32_000, 160_000));
    expect(sheet().textContent).toMatch(/About .+ left/);
    expect((document.querySelector('[data-voice-progress]') as HTMLProgressElement).value).toBe(32_000);
    await act(async () => finish?.resolve('Bonjour.\nÇa va ?'));
    await settle();
    const text = document.querySelector('[data-voice-text]') as HTMLTextAreaElement;
    expect([text.value, Number(text.rows), text.dir]).toEqual(['Bonjour.\nÇa va ?', 10, 'auto']);
    insertFails = true;
    await click('[data-voice-insert]');
    expect(document.querySelector('[data-voice-message]')?.textContent).toBe('This text can no longer be added to the note. Copy it instead.');
    insertFails = false;
    await click('[data-voice-insert]');
    expect(inserted).toEqual(['Bonjour.\nÇa va ?']);
    expect(jobs.jobs()).toEqual([]);
  });

  it('reads an empty transcript as a failure', async () => {
    await click('[data-voice-start]');
    await act(async () => finish?.resolve('  \n '));
    await settle();
    expect(document.querySelector('[data-voice-message]')?.textContent).toBe('Could not transcribe this recording.');
    expect(document.querySelector('[data-voice-text]')).toBeNull();
  });

  it('leaves a running job running, unwatched, when closed; Cancel ends it', async () => {
    await click('[data-voice-start]');
    await click('.zq-voice-sheet [aria-label="Close"]');
    expect(jobs.jobs().map((job) => [job.status, job.watched])).toEqual([['running', false]]);
    await act(async () => root.render(<VoiceSheet request={request} onClose={() => root.render(null)} jobs={jobs} start={start} />));
    await click('[data-voice-start]');
    await click('[data-voice-cancel]');
    expect(jobs.jobs().map((job) => job.id)).toEqual(['job-1']);
  });
});
