import { describe, expect, it } from 'vitest';
import { detectOperatingSystem } from './platform';

describe('detectOperatingSystem', () => {
  it.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', '', 5, 'iPhone'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', '', 5, 'iPad'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'MacIntel', 5, 'iPad'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'MacIntel', 0, 'macOS'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', '', 5, 'Android'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Win32', 0, 'Windows'],
    ['Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)', '', 0, 'ChromeOS'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 0, 'Linux'],
    ['SomethingElse/1.0', 'Plan9', 0, 'Plan9'],
    ['SomethingElse/1.0', '', 0, 'unknown'],
  ])('%s gives %s', (ua, platform, touch, expected) => {
    expect(detectOperatingSystem(ua, platform, touch)).toBe(expected);
  });
});
