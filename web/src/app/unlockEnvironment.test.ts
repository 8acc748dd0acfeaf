import { afterEach, describe, expect, it } from 'vitest';
import { memoryStore, resetTrustStorage, setTrusted } from '../account/trustStorage';
import { authEnvironment, resetAuthEnvironment } from '../authStorage/environment';
import { installUnlockEnvironment } from './unlockEnvironment';

afterEach(() => {
  resetAuthEnvironment();
  resetTrustStorage();
  localStorage.clear();
  sessionStorage.clear();
});

describe('the unlock environment', () => {
  it('keeps the phrase where the device trust choice says', () => {
    installUnlockEnvironment();
    setTrusted(false);
    authEnvironment().trustStore.setItem('tessellarium.phrase', 'zqwrap1:a:b');
    expect(localStorage.getItem('tessellarium.phrase')).toBeNull();
    expect(memoryStore.getItem('tessellarium.phrase')).toBe('zqwrap1:a:b');
    expect(authEnvironment().trusted()).toBe(false);

    setTrusted(true);
    authEnvironment().trustStore.setItem('tessellarium.phrase', 'zqwrap1:c:d');
    expect(localStorage.getItem('tessellarium.phrase')).toBe('zqwrap1:c:d');
    expect(memoryStore.getItem('tessellarium.phrase')).toBeNull();
  });
});
