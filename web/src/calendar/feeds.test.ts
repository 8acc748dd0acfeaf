import { afterEach, describe, expect, it, vi } from 'vitest';
import { ClipError, type ClipDownload } from '../clipping/fetchClip';
import {
  FEED_REFRESH_MS,
  calendarFeedUrl,
  clearFeedStore,
  downloadCalendarFeed,
  feedDue,
  feedIdOf,
  feedStates,
  forgetFeedDownload,
  refreshFeed,
  watchFeeds,
  type FeedDeps,
  type FeedState,
} from './feeds';

const CALENDAR = 'BEGIN:VCALENDAR\r\nX-WR-CALNAME:Holidays\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART;VALUE=DATE:20260501\r\nSUMMARY:Labour day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';
const file = (text: string) => new File([text], 'feed.ics', { type: 'text/calendar' });

afterEach(() => {
  clearFeedStore();
  vi.useRealTimers();
});

describe('feed addresses', () => {
  it.each([
    ['webcal://example.org/cal.ics', 'https://example.org/cal.ics'],
    ['  WEBCALS://Example.org/a b.ics ', 'https://example.org/a%20b.ics'],
    ['http://example.org:8443/feed?x=1', 'https://example.org:8443/feed?x=1'],
    ['HTTPS://example.org', 'https://example.org/'],
    ['ftp://example.org/cal.ics', null],
    ['https://localhost/cal.ics', null],
    ['https://user:pw@example.org/cal.ics', null],
    ['example.org/cal.ics', null],
    ['webcal://', null],
  ])('%j gives %j', (text, address) => {
    expect(calendarFeedUrl(text)).toBe(address);
  });

  it('names the file after the final address', async () => {
    const fetched = (url: string) => async (): Promise<ClipDownload> => ({ bytes: new TextEncoder().encode('x'), url, contentType: 'text/calendar' });
    const names = await Promise.all(
      ['https://example.org/a/Team%20Cal', 'https://example.org/', 'https://example.org/b/cal.ICS', 'https://example.org/%E0%A4%A'].map(async (url) => (await downloadCalendarFeed('https://example.org', fetched(url))).name),
    );
    expect(names).toEqual(['Team Cal.ics', 'calendar.ics', 'cal.ICS', '%E0%A4%A.ics']);
  });

  it('reads feed item ids', () => {
    expect([feedIdOf('feed:abc123def456:7'), feedIdOf('note-1'), feedIdOf('feed::3')]).toEqual(['abc123def456', null, null]);
  });
});

describe('refreshing feeds', () => {
  const base: FeedState = { name: 'x', items: [], checkedAt: 0, error: null, busy: false, failures: 0 };

  it.each([
    [undefined, 0, true],
    [{ ...base, busy: true }, 10 * FEED_REFRESH_MS, false],
    [{ ...base }, FEED_REFRESH_MS - 1, false],
    [{ ...base }, FEED_REFRESH_MS, true],
    [{ ...base, error: 'offline', failures: 5 }, 600_000, true],
    [{ ...base, error: 'failed', failures: 1 }, 600_000, true],
    [{ ...base, error: 'failed', failures: 2 }, 600_000, false],
    [{ ...base, error: 'failed', failures: 2 }, 3_600_000, true],
    [{ ...base, error: 'failed', failures: 3 }, 3_600_000, false],
    [{ ...base, error: 'failed', failures: 9 }, 21_600_000, true],
  ] as const)('state %j at %i ms is due: %s', (state, now, due) => {
    expect(feedDue(state as FeedState | undefined, now)).toBe(due);
  });

  it('keeps the events of the last good download when one fails, and counts failures', async () => {
    let answer: () => Promise<File> = async () => file(CALENDAR);
    const deps: FeedDeps = { download: () => answer(), now: () => 1000 };
    expect(await refreshFeed('f1', 'webcal://example.org/h.ics', deps)).toBeNull();
    expect(feedStates().get('f1')).toMatchObject({ name: 'Holidays', error: null, failures: 0, busy: false, checkedAt: 1000 });
    expect(feedStates().get('f1')!.items.map((item) => [item.id, item.title, item.locked, item.trackers?.journalDate])).toEqual([['feed:f1:0', 'Labour day', 1, '2026-05-01']]);
    answer = async () => {
      throw new ClipError('timeout');
    };
    expect(await refreshFeed('f1', 'webcal://example.org/h.ics', deps)).toBe('timeout');
    answer = async () => file('<!doctype html><title>Sign in</title>');
    expect(await refreshFeed('f1', 'webcal://example.org/h.ics', deps)).toBe('not-calendar');
    expect(feedStates().get('f1')).toMatchObject({ error: 'not-calendar', failures: 2 });
    expect(feedStates().get('f1')!.items).toHaveLength(1);
    expect(await refreshFeed('f2', 'ftp://example.org/h.ics', deps)).toBe('refused');
  });

  it('shares a running download and drops one made stale by a pause', async () => {
    let release: (value: File) => void = () => {};
    const download = vi.fn(() => new Promise<File>((resolve) => (release = resolve)));
    const deps: FeedDeps = { download, now: () => 5 };
    const first = refreshFeed('f1', 'https://example.org/c.ics', deps);
    const second = refreshFeed('f1', 'https://example.org/c.ics', deps);
    expect(download).toHaveBeenCalledTimes(1);
    expect(feedStates().get('f1')!.busy).toBe(true);
    forgetFeedDownload('f1');
    release(file(CALENDAR));
    expect(await first).toBeNull();
    expect(await second).toBeNull();
    expect(feedStates().get('f1')).toMatchObject({ busy: false, items: [], checkedAt: 0 });
  });

  it('watches active feeds on a timer and forgets removed ones', async () => {
    vi.useFakeTimers();
    let now = 0;
    const download = vi.fn(async () => file(CALENDAR));
    const deps: FeedDeps = { download, now: () => now };
    const stop = watchFeeds([{ id: 'a', url: 'https://example.org/a.ics' }, { id: 'p', url: 'https://example.org/p.ics', paused: true }], deps);
    await vi.waitFor(() => expect(feedStates().get('a')?.busy).toBe(false));
    expect(download).toHaveBeenCalledTimes(1);
    now = FEED_REFRESH_MS - 1;
    await vi.advanceTimersByTimeAsync(300_000);
    expect(download).toHaveBeenCalledTimes(1);
    now = FEED_REFRESH_MS;
    await vi.advanceTimersByTimeAsync(300_000);
    expect(download).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(10 * 300_000);
    expect(download).toHaveBeenCalledTimes(2);
    watchFeeds([], deps)();
    expect(feedStates().has('a')).toBe(false);
  });
});
