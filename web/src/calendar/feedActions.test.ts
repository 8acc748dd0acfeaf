import { afterEach, describe, expect, it, vi } from 'vitest';
import { ClipError } from '../clipping/fetchClip';
import { feedPaused, feedStyleKey, setFeedPaused } from '../itemStyles/itemStyles';
import type { RegisterMap } from '../itemStyles/registers';
import { setFeedSpace } from '../spaces/spaces';
import { defaultSettings, type UserSettings } from '../settings/userSettings';
import { downloadWebcal, feedStatusText, pauseFeed, subscribeFeed, unsubscribeFeed, type FeedEnv } from './feedActions';
import { FEED_LIMIT, addFeed, listFeeds } from './feedList';
import { clearFeedStore, feedStates, refreshFeed, type FeedState } from './feeds';

const CALENDAR = 'BEGIN:VCALENDAR\r\nX-WR-CALNAME:Team\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART;VALUE=DATE:20260501\r\nSUMMARY:Offsite\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';

afterEach(() => clearFeedStore());

/** Settings held in memory, a download answered by `answer` (the address it was asked for is recorded). */
function fakeEnv(start: Partial<UserSettings> = {}) {
  let settings: UserSettings = { ...defaultSettings(), ...start };
  let ids = 0;
  const asked: string[] = [];
  let answer: (address: string) => Promise<File> = async () => new File([CALENDAR], 'c.ics', { type: 'text/calendar' });
  const deps = { download: (address: string) => (asked.push(address), answer(address)), now: () => 1_000 };
  const env: FeedEnv = {
    settings: () => settings,
    update: (change) => {
      settings = change(settings);
    },
    refresh: (id, address) => refreshFeed(id, address, deps),
    download: deps.download,
    newId: () => `feed${String(++ids).padStart(8, '0')}`,
    now: () => Date.parse('2026-03-01T10:00:00.000Z'),
  };
  return {
    env,
    asked,
    get settings() {
      return settings;
    },
    answer: (next: (address: string) => Promise<File>) => {
      answer = next;
    },
  };
}

const live = (count: number): RegisterMap =>
  Object.fromEntries(Array.from({ length: count }, (_, index) => [`live${String(index).padStart(8, '0')}`, { v: `https://cal${index}.example.org/c.ics`, at: `2026-01-01T00:00:${String(index).padStart(2, '0')}.000Z` }]));

describe('subscribing to a calendar', () => {
  it.each([
    ['webcal://example.org/team.ics', 'https://example.org/team.ics'],
    ['WEBCALS://Example.org/team.ics', 'https://example.org/team.ics'],
    ['http://example.org/team.ics', 'https://example.org/team.ics'],
  ])('downloads %s over https, then saves it unpaused with the calendar name', async (typed, fetched) => {
    const id = 'feed00000001';
    const fake = fakeEnv({ itemStyles: setFeedPaused({}, id, true, 0) });
    expect(await subscribeFeed(` ${typed} `, fake.env)).toBeNull();
    expect(fake.asked).toEqual([fetched]);
    expect(listFeeds(fake.settings.calendarFeeds)).toEqual([{ id, url: typed }]);
    expect(feedPaused(fake.settings.itemStyles, id)).toBe(false);
    expect(feedStates().get(id)).toMatchObject({ name: 'Team', error: null });
  });

  it.each([
    ['ftp://example.org/c.ics'],
    ['https://intranet/c.ics'],
    ['webcal://'],
    [`https://example.org/${'a'.repeat(2048)}`],
  ])('refuses %s without a download or a saved entry', async (typed) => {
    const fake = fakeEnv();
    expect(await subscribeFeed(typed, fake.env)).toBe('invalid');
    expect(fake.asked).toEqual([]);
    expect(fake.settings.calendarFeeds).toEqual({});
  });

  it('saves nothing when the first download fails, and forgets the attempt', async () => {
    const fake = fakeEnv();
    fake.answer(async () => new File(['<!doctype html><title>Sign in</title>'], 'c.ics'));
    expect(await subscribeFeed('webcal://example.org/c.ics', fake.env)).toBe('not-calendar');
    fake.answer(async () => {
      throw new ClipError('blocked');
    });
    expect(await subscribeFeed('webcal://example.org/d.ics', fake.env)).toBe('blocked');
    expect(fake.settings.calendarFeeds).toEqual({});
    expect(feedStates().size).toBe(0);
  });

  it('reuses the id of an address already subscribed, downloads it again, and keeps its events when that fails', async () => {
    const fake = fakeEnv();
    expect(await subscribeFeed('webcal://example.org/c.ics', fake.env)).toBeNull();
    const [feed] = listFeeds(fake.settings.calendarFeeds);
    fake.answer(async () => {
      throw new ClipError('timeout');
    });
    expect(await subscribeFeed('https://example.org/c.ics', fake.env)).toBe('timeout');
    expect(fake.asked).toHaveLength(2);
    expect(listFeeds(fake.settings.calendarFeeds)).toEqual([feed]);
    expect(feedStates().get(feed!.id)).toMatchObject({ error: 'timeout', failures: 1, items: [expect.objectContaining({ title: 'Offsite' })] });
  });

  it('refuses the 21st live feed but counts no removed ones', async () => {
    const removed: RegisterMap = { gone00000000: { v: null, at: '2026-02-01T00:00:00.000Z' } };
    const full = fakeEnv({ calendarFeeds: { ...live(FEED_LIMIT), ...removed } });
    expect(await subscribeFeed('webcal://example.org/c.ics', full.env)).toBe('full');
    expect(full.asked).toEqual([]);
    const room = fakeEnv({ calendarFeeds: { ...live(FEED_LIMIT - 1), ...removed } });
    expect(await subscribeFeed('webcal://example.org/c.ics', room.env)).toBeNull();
    expect(listFeeds(room.settings.calendarFeeds)).toHaveLength(FEED_LIMIT);
  });
});

describe('the feed list', () => {
  it('orders feeds by subscription time, then id, and stamps a new one after a stamp from the future', () => {
    const map: RegisterMap = {
      bbbbbbbbbbbb: { v: 'https://b.example.org/', at: '2026-01-02T00:00:00.000Z' },
      aaaaaaaaaaaa: { v: 'https://a.example.org/', at: '2026-01-02T00:00:00.000Z' },
      cccccccccccc: { v: 'https://c.example.org/', at: '2026-01-01T00:00:00.000Z' },
      dddddddddddd: { v: null, at: '2030-01-01T00:00:00.000Z' },
    };
    expect(listFeeds(map).map((feed) => feed.id)).toEqual(['cccccccccccc', 'aaaaaaaaaaaa', 'bbbbbbbbbbbb']);
    const added = addFeed(map, 'https://e.example.org/', 'eeeeeeeeeeee', undefined, Date.parse('2026-03-01T00:00:00.000Z'));
    expect(added !== 'full' && added.feeds.eeeeeeeeeeee).toEqual({ v: 'https://e.example.org/', at: '2030-01-01T00:00:00.001Z' });
  });

  it('pauses, resumes and removes: removal tombstones the entry, resets its look and forgets its events', async () => {
    const fake = fakeEnv();
    await subscribeFeed('webcal://example.org/c.ics', fake.env);
    const [feed] = listFeeds(fake.settings.calendarFeeds);
    const id = feed!.id;
    pauseFeed(id, true, fake.env);
    expect(feedPaused(fake.settings.itemStyles, id)).toBe(true);
    // Paused events stay in memory, so resuming shows them without a new download.
    expect(feedStates().get(id)?.items).toHaveLength(1);
    pauseFeed(id, false, fake.env);
    expect(feedPaused(fake.settings.itemStyles, id)).toBe(false);
    fake.env.update((current) => ({ ...current, itemStyles: setFeedSpace(setFeedPaused(current.itemStyles, id, true, 0), id, 'work', 0) }));
    unsubscribeFeed(id, fake.env);
    expect(fake.settings.calendarFeeds[id]?.v).toBeNull();
    expect(Object.values(fake.settings.itemStyles[feedStyleKey(id)] ?? {}).map((register) => register.v)).toEqual([null, null]);
    expect(feedStates().has(id)).toBe(false);
  });

  it('drops a download that a pause overtook', async () => {
    const fake = fakeEnv();
    await subscribeFeed('webcal://example.org/c.ics', fake.env);
    const [feed] = listFeeds(fake.settings.calendarFeeds);
    let release: (file: File) => void = () => {};
    fake.answer(() => new Promise((resolve) => (release = resolve)));
    const running = fake.env.refresh(feed!.id, feed!.url);
    pauseFeed(feed!.id, true, fake.env);
    release(new File([CALENDAR.replace('Offsite', 'Moved')], 'c.ics'));
    await running;
    expect(feedStates().get(feed!.id)).toMatchObject({ busy: false, items: [expect.objectContaining({ title: 'Offsite' })] });
  });
});

describe('status lines and the one-time download', () => {
  const t = (key: string, options?: Record<string, unknown>) => (options ? `${key} ${JSON.stringify(options)}` : key);
  const state = (fields: Partial<FeedState>): FeedState => ({ name: 'Team', items: [], checkedAt: 0, error: null, busy: false, failures: 0, ...fields });

  it.each([
    [state({ busy: true, error: 'timeout' }), true, 'importExport:webcal.status.paused'],
    [state({ busy: true, error: 'timeout', checkedAt: 5 }), false, 'importExport:webcal.status.updating'],
    [state({ error: 'wrong-type', checkedAt: 5 }), false, 'importExport:webcal.errors.notCalendar'],
    [state({ error: 'demo-limit', checkedAt: 5 }), false, 'importExport:webcal.errors.limit'],
    [state({ checkedAt: 5, items: [{} as never, {} as never] }), false, 'importExport:webcal.status.updated {"count":2,"time":"at 5"}'],
    [undefined, false, 'importExport:webcal.status.never'],
  ])('%j (paused %s) reads %s', (feedState, paused, text) => {
    expect(feedStatusText(feedState, paused, t, (ms) => `at ${ms}`)).toBe(text);
  });

  it('downloads a webcal address once over https and maps its failures', async () => {
    const download = vi.fn(async (address: string) => new File([CALENDAR], address));
    expect(await downloadWebcal('webcal://example.org/c.ics', { download })).toBeInstanceOf(File);
    expect(download).toHaveBeenCalledWith('https://example.org/c.ics');
    expect(await downloadWebcal('ftp://example.org/c.ics', { download })).toEqual({ error: 'invalid' });
    const failing = async () => {
      throw new ClipError('too-large');
    };
    expect(await downloadWebcal('webcal://example.org/c.ics', { download: failing })).toEqual({ error: 'too-large' });
  });
});
