import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { newClient } from './accounts.js';

describe('sign-in through outside providers', () => {
  test('the provider page and the code exchange both answer that no provider is served', async () => {
    const client = newClient();
    const started = await client.auth.signInWithOAuth({
      provider: 'github', options: { skipBrowserRedirect: true, redirectTo: 'http://127.0.0.1:9/auth/callback' },
    });
    assert.equal(started.error, null);
    // The browser opens this address without the API key.
    const page = await fetch(started.data.url!);
    const refusal = (await page.json()) as { error_code: string; msg: string };
    assert.equal(page.status, 400);
    assert.equal(refusal.error_code, 'provider_disabled');
    assert.match(refusal.msg, /github/);

    const exchanged = await client.auth.exchangeCodeForSession('a-code-from-the-browser');
    assert.equal(exchanged.data.session, null);
    assert.equal(exchanged.error?.code, 'flow_state_not_found');
    assert.equal(exchanged.error?.status, 404);
  });
});
