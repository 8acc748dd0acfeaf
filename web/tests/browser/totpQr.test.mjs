import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// A picture of a site's 2FA QR code, made by qrencode and uploaded from the vault's button,
// or pasted, lands on the best-scored login; a counter-based code or another app's export is
// refused and changes nothing.

const qrPng = (text) => execFileSync('qrencode', ['-t', 'PNG', '-s', '6', '-o', '-', text]);

const logins = (page) =>
  page.evaluate(async () => {
    const notes = await window.__zqTest.notesRepo.listNotes();
    return Object.fromEntries(notes.filter((note) => note.type === 'login').map((note) => [note.title + '|' + JSON.parse(note.body).username, note.body]));
  });

describe('2FA QR pictures in Chromium', () => {
  const served = servedTestBuild();

  it('attaches an uploaded totp QR to the best-scored login, which then shows the code; a hotp QR attaches nothing', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(async () => {
      const { createNote } = window.__zqTest.notesRepo;
      // Scores for GitHub/ada: username and title 7, title only 3, nothing 0; the newest comes last.
      await createNote('GitHub', JSON.stringify({ url: 'https://github.com', username: 'ada' }), [], false, 'login');
      await createNote('Bank', JSON.stringify({ username: 'ada.l' }), [], false, 'login');
      await createNote('GitHub', JSON.stringify({ username: 'work-ada' }), [], false, 'login');
    });
    await page.click('[data-section-button="vault"]');
    const before = await logins(page);

    const upload = async (text) => {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-totp-qr-upload]')]);
      await chooser.setFiles({ name: 'qr.png', mimeType: 'image/png', buffer: qrPng(text) });
    };

    // A counter-based code: the dialog says why and no login changes.
    await upload('otpauth://hotp/GitHub:ada?secret=JBSWY3DPEHPK3PXP&counter=3');
    await page.waitForSelector('[data-testid="totp-qr-error"]');
    assert.equal(await page.textContent('[data-testid="totp-qr-error"]'), 'Counter-based 2FA codes (HOTP) are not supported. Only time-based codes (TOTP) work here.');
    assert.deepEqual(await logins(page), before);
    await page.click('.zq-totp-attach button:text-is("Close")');
    await page.waitForSelector('.zq-totp-attach', { state: 'detached' });

    // A pasted picture outside any field is read the same way: another app's export is refused.
    await page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'pasted.png', { type: 'image/png' }));
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true }));
    }, qrPng('otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SA2FkYRoGR2l0SHViIAEoATACEAEYASAA').toString('base64'));
    await page.waitForSelector('[data-testid="totp-qr-error"]');
    assert.match(await page.textContent('[data-testid="totp-qr-error"]'), /^Export codes from other authenticator apps are not supported/);
    await page.click('.zq-totp-attach button:text-is("Close")');
    await page.waitForSelector('.zq-totp-attach', { state: 'detached' });

    const link = 'otpauth://totp/GitHub:ada?secret=JBSWY3DPEHPK3PXP&issuer=GitHub';
    await upload(link);
    await page.waitForSelector('[data-testid="totp-attach-code"]');
    assert.match(await page.textContent('[data-testid="totp-attach-code"]'), /^\d{6}$/);
    const suggested = await page.$$eval('[data-group="suggested"] [data-login-id]', (rows) => rows.map((row) => row.textContent));
    assert.deepEqual(suggested, ['GitHubada', 'GitHubwork-ada']);
    assert.deepEqual(await page.$$eval('[data-group="others"] [data-login-id]', (rows) => rows.map((row) => row.textContent)), ['Bankada.l']);
    // The strong match without a key is chosen already.
    assert.equal(await page.isChecked('[data-group="suggested"] li:first-child input'), true);
    await page.click('[data-testid="totp-attach-save"]');
    await page.waitForSelector('[data-testid="totp-attach-saved"]');

    const after = await logins(page);
    assert.equal(JSON.parse(after['GitHub|ada']).totp, link);
    assert.equal(after['GitHub|work-ada'], before['GitHub|work-ada']);
    assert.equal(after['Bank|ada.l'], before['Bank|ada.l']);
    await page.click('.zq-totp-attach button:text-is("Close")');
    // The login opened with its new key and shows the code.
    await page.waitForSelector('.zq-vault-form[data-form-type="login"] [data-testid="totp-code"]');
    assert.equal(await page.inputValue('.zq-vault-form [data-field="username"] input'), 'ada');
    assert.match(await page.textContent('.zq-vault-form .zq-totp-digits'), /^\d{6}$/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
