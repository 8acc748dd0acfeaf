import { describe, expect, it } from 'vitest';
import { deviceKind, isBelowMinVersion, minClientVersion } from './devices';

describe('devices', () => {
  it.each([
    [{ device_name: 'MacBook Air', platform: 'desktop' }, { system: 'apple', kind: 'computer' }],
    [{ device_name: '', platform: 'android' }, { system: 'android', kind: 'phone' }],
    [{ device_name: 'My iPad', platform: 'ios' }, { system: 'apple', kind: 'tablet' }],
    [{ device_name: 'Phone', platform: 'ios' }, { system: 'apple', kind: 'phone' }],
    [{ device_name: 'Chrome OS laptop', platform: 'web' }, { system: 'chromeos', kind: 'browser' }],
    [{ device_name: 'Windows PC', platform: 'desktop' }, { system: 'windows', kind: 'computer' }],
    [{ device_name: 'biosphere', platform: 'web' }, { system: 'other', kind: 'browser' }],
    [{ device_name: 'Work ios test', platform: 'web' }, { system: 'apple', kind: 'browser' }],
  ])('%j is %j', (row, expected) => {
    expect(deviceKind(row)).toEqual(expected);
  });

  it('uses the signed floor only when it is newer than the built-in minimum', () => {
    expect(minClientVersion(null)).toBe('0.811.1');
    expect(minClientVersion('0.700.0')).toBe('0.811.1');
    expect(minClientVersion('0.900.2')).toBe('0.900.2');
  });

  it('marks versions below the minimum, never a missing one', () => {
    expect(isBelowMinVersion('0.811.0', '0.811.1')).toBe(true);
    expect(isBelowMinVersion('0.811.1', '0.811.1')).toBe(false);
    expect(isBelowMinVersion(null, '0.811.1')).toBe(false);
    expect(isBelowMinVersion('', '0.811.1')).toBe(false);
  });
});
