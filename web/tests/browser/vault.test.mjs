import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// Vault items and contacts in Chromium on the test build: each is made from its section's New
// button, filled through its form, and read back from the sealed database after a reload.

async function stored(page) {
  return page.evaluate(async () => {
    const notes = await window.__zqTest.notesRepo.listNotes();
    return notes.filter((note) => note.deleted !== 1).map((note) => ({ id: note.id, type: note.type, title: note.title, body: note.body }));
  });
}

async function newVaultItem(page, type) {
  await page.click('.zq-list-tools .zq-primary');
  await page.click(`.zq-new-vault-menu [data-type="${type}"]`);
  await page.waitForSelector(`.zq-vault-form[data-form-type="${type}"]`);
}

async function waitForBody(page, type, check) {
  const deadline = Date.now() + 10_000;
  let last;
  while (Date.now() < deadline) {
    last = (await stored(page)).filter((note) => note.type === type);
    if (last.some((note) => check(note, JSON.parse(note.body || '{}')))) return last;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no ${type} as expected: ${JSON.stringify(last)}`);
}

describe('vault forms in Chromium', () => {
  const served = servedTestBuild();

  it('makes one item of each vault type and a contact that survive a reload; the generator fills the login; a login key shows its code', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="vault"]');

    // Login: the generator fills the password, a pasted otpauth link shows the code and countdown.
    await newVaultItem(page, 'login');
    await page.fill('.zq-vault-form .zq-note-title', 'Bank');
    await page.fill('[data-field="url"] input', 'bank.example');
    await page.fill('[data-field="username"] input', 'ada');
    await page.click('[data-field="password"] button:has-text("Generate")');
    await page.waitForSelector('.zq-generator [data-testid="generated-value"]');
    await page.fill('.zq-generator label:has-text("Length") input', '31');
    await page.waitForFunction(() => document.querySelector('.zq-generator [data-testid="generated-value"]')?.textContent.length === 31);
    const generated = await page.textContent('.zq-generator [data-testid="generated-value"]');
    await page.click('.zq-generator button:text-is("Use")');
    assert.equal(await page.inputValue('[data-field="password"] input'), generated);
    await waitForBody(page, 'login', (note, body) => note.title === 'Bank' && body.password === generated && body.username === 'ada');

    const link = 'otpauth://totp/Bank:ada?secret=JBSWY3DPEHPK3PXP&issuer=Bank';
    await page.fill('[data-field="totp"] input', 'not a key');
    await page.press('[data-field="totp"] input', 'Enter');
    await page.waitForSelector('[data-field="totp"] [role="alert"]');
    await page.fill('[data-field="totp"] input', link);
    await page.press('[data-field="totp"] input', 'Enter');
    await page.waitForSelector('[data-testid="totp-code"]');
    assert.match(await page.textContent('.zq-totp-digits'), /^\d{6}$/);
    assert.match(await page.textContent('.zq-totp-left'), /^expires in \d+s$/);
    await waitForBody(page, 'login', (_note, body) => body.totp === link);

    // The other five vault types, one field each.
    const others = [
      ['card', 'cardholderName', 'Ada Lovelace'],
      ['identity', 'firstName', 'Ada'],
      ['ssh-key', 'host', 'git.example'],
      ['persona', 'city', 'Austin'],
      ['wifi', 'ssid', 'Home;Net'],
    ];
    for (const [type, field, value] of others) {
      await newVaultItem(page, type);
      await page.fill(`.zq-vault-form [data-field="${field}"] input`, value);
      await waitForBody(page, type, (_note, body) => body[field] === value);
    }
    // A Wi-Fi network with a password shows its code only when asked.
    await page.fill('.zq-vault-form [data-field="password"] input', 'secret pass');
    await page.waitForSelector('.zq-wifi-qr button:has-text("Show QR code")');
    assert.equal(await page.$('.zq-wifi-qr svg'), null);
    await page.click('.zq-wifi-qr button');
    await page.waitForSelector('.zq-wifi-qr svg path');

    await page.click('[data-section-button="contacts"]');
    await page.click('.zq-list-tools .zq-primary');
    await page.waitForSelector('.zq-vault-form[data-form-type="contact"]');
    await page.fill('.zq-vault-form [data-field="first"] input', 'Grace');
    await page.fill('.zq-vault-form [data-field="phone"] input', '+1 555 0100');
    await waitForBody(page, 'contact', (_note, body) => body.first === 'Grace' && body.phones?.[0]?.value === '+1 555 0100');
    // The contacts export to a .vcf file that vobject reads back.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.zq-list-tools button[aria-label="Export to .vcf"]')]);
    assert.equal(download.suggestedFilename(), 'contacts.vcf');
    const card = await readFile(await download.path(), 'utf8');
    assert.match(card, /^BEGIN:VCARD\r\nVERSION:3\.0\r\n/);
    const reread = execFileSync('/usr/bin/python3', ['-c', 'import sys, vobject; c = vobject.readOne(sys.stdin.read()); print(c.n.value.given, c.tel.value, c.tel.params["TYPE"][0])'], { input: card, encoding: 'utf8' });
    assert.equal(reread.trim(), 'Grace +1 555 0100 CELL');

    // After a reload every item reads back from the sealed database and shows in its form.
    await enterWorkspace(page, served.origin, { keyHex: key });
    const after = await stored(page);
    const byType = Object.fromEntries(after.map((note) => [note.type, JSON.parse(note.body)]));
    assert.equal(byType.login.password, generated);
    assert.equal(byType.login.totp, link);
    for (const [type, field, value] of others) assert.equal(byType[type][field], value, type);
    assert.equal(byType.contact.first, 'Grace');
    await page.click('[data-section-button="vault"]');
    await page.click('.zq-row:has-text("Bank")');
    await page.waitForSelector('[data-testid="totp-code"]');
    assert.equal(await page.inputValue('[data-field="username"] input'), 'ada');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
