// The second factor asked for by a sync pass: once the account has a verified authenticator, the
// service refuses a session without the code, and the app asks for it and sends again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Secret, TOTP } from 'otpauth';
import { createAccount, forge, newNote, servedForService, storedNote, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();
const SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP';

test('a pass refused for a missing second factor asks for the code, then sends what waited', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await newNote(page, 'Before the factor', 'sent at the first level');
    await waitForNote(page, 'Before the factor', (note) => typeof note.syncedNonce === 'string', 'the first note is sent');
    const account = await page.evaluate(() => window.__zqTest.accountId());
    // An authenticator turned on from another device: this session has not given its code.
    forge(
      `insert into auth.mfa_factors (user_id, friendly_name, factor_type, status, secret)
       select owner_user, 'Authenticator', 'totp', 'verified', :'v1' from service.accounts where account_id = :'v0'`,
      account,
      SECRET,
    );
    // Written through the repository: the prompt may open over the editor as soon as a pass meets the
    // refusal, so typing it through the editor would race the dialog.
    await page.evaluate(() => window.__zqTest.notesRepo.createNote('Needs the code', 'typed before the code', []));
    for (const deadline = Date.now() + 20_000; !(await page.locator('[data-mfa-prompt]').count()); ) {
      if (Date.now() > deadline) assert.fail('the pass asks for the second factor');
      await syncNow(page);
      await page.waitForTimeout(300);
    }
    await page.waitForSelector('.zq-mfa-prompt:has-text("Enter your 2FA code")');
    assert.notEqual((await storedNote(page, 'Needs the code')).dirty, 0, 'nothing is sent before the code');

    await page.fill('[data-mfa-code]', '12ab');
    await page.click('[data-action="verify-mfa"]');
    await page.waitForSelector('[data-mfa-error]:has-text("Enter the 6-digit code.")');

    const code = new TOTP({ secret: Secret.fromBase32(SECRET), algorithm: 'SHA1', digits: 6, period: 30 }).generate();
    await page.fill('[data-mfa-code]', code);
    await page.click('[data-action="verify-mfa"]');
    await page.waitForSelector('[data-mfa-prompt]', { state: 'detached', timeout: 20_000 });
    // The pass runs again on its own once the code is in: no further trigger is given here.
    for (const deadline = Date.now() + 20_000; ; await page.waitForTimeout(300)) {
      const note = await storedNote(page, 'Needs the code');
      if (note.dirty === 0 && typeof note.syncedNonce === 'string') break;
      if (Date.now() > deadline) assert.fail(`the waiting note is sent after the code: ${JSON.stringify(note)}`);
    }
    const id = (await storedNote(page, 'Needs the code')).id;
    assert.equal(forge("select count(*) from public.notes where id = :'v0' and ciphertext is not null", id).trim(), '1');
  });
});
