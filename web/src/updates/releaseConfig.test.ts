import { describe, expect, it } from 'vitest';
import { isMakersOwnService } from './releaseConfig';

const MAKER = 'https://sync.tessellarium.app';

describe("isMakersOwnService: only the maker's own sync service runs the update checks", () => {
  it.each([
    ['https://sync.tessellarium.app', true],
    ['https://sync.tessellarium.app/rest/v1/', true],
    ['https://SYNC.tessellarium.app', true],
    ['http://sync.tessellarium.app', false],
    ['https://sync.tessellarium.app:8443', false],
    ['https://sync.tessellarium.app.example.org', false],
    ['https://self-hosted.example.org', false],
    ['', false],
    ['not an address', false],
  ])('%s gives %s', (configured, expected) => {
    expect(isMakersOwnService(configured, MAKER)).toBe(expected);
  });

  it('is off when the build names no maker service at all', () => {
    expect(isMakersOwnService('', '')).toBe(false);
    expect(isMakersOwnService('https://sync.tessellarium.app', '')).toBe(false);
  });
});
