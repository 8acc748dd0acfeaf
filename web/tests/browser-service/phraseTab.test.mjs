// The recovery phrase tab of the security settings in Chromium: a 24-word phrase shown behind the
// security window, its QR read back by zbarimg as the sign-in code, and its text file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { mnemonicToEntropy } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { forge, servedForService } from './workspace.mjs';

const withProfile = servedForService();

async function createAccountOf24Words(page) {
  await page.click('[data-action="create"]');
  await page.click('[data-length="24"]');
  await page.click('[data-sync]');
  await page.click('[data-action="show-phrase"]');
  const phrase = (await page.locator('[data-phrase-words] li').allTextContents()).join(' ');
  assert.equal(phrase.split(' ').length, 24);
  await page.click('[data-stored]');
  await page.click('[data-action="continue"]');
  await page.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
  return phrase;
}

const savedFrom = async (page, selector) => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), path: await download.path() };
};

test('the phrase tab shows a 24-word phrase whose 240-pixel QR reads back as its sign-in code, and saves 24 numbered lines', async () => {
  await withProfile(async (page, errors) => {
    const phrase = await createAccountOf24Words(page);
    await page.click('[data-open-settings]');
    await page.click('[data-settings-category="security"]');
    await page.click('[data-tab="phrase"]');
    await page.waitForSelector('[data-phrase-tab] [data-phrase-hidden]');
    assert.equal(await page.locator('[data-phrase-tab] [data-phrase-words]').count(), 0);
    await page.click('[data-phrase-tab] [data-action="show-phrase"]');
    assert.equal((await page.locator('[data-phrase-tab] [data-phrase-words] li').allTextContents()).join(' '), phrase);
    assert.match(await page.textContent('[data-phrase-tab] [data-action="hide-phrase"]'), /^Hide my phrase · \d+s$/);

    await page.click('[data-phrase-tab] [data-action="toggle-qr"]');
    assert.equal(await page.getAttribute('[data-phrase-tab] [data-phrase-qr]', 'width'), '240');
    const qr = await savedFrom(page, '[data-phrase-tab] [data-action="save-qr"]');
    assert.equal(qr.name, 'tessellarium-phrase-qr.png');
    const png = await readFile(qr.path);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [240, 240]);
    const code = execFileSync('zbarimg', ['--raw', '-q', qr.path], { encoding: 'utf8' }).trim();
    assert.equal(code, `ZQQR1-${Buffer.from(mnemonicToEntropy(phrase, wordlist)).toString('hex').toUpperCase()}`);

    const text = await savedFrom(page, '[data-phrase-tab] [data-action="download-txt"]');
    assert.equal(text.name, 'tessellarium-recovery-phrase.txt');
    const lines = (await readFile(text.path, 'utf8')).split('\n');
    assert.deepEqual(lines.filter((line) => /^\d+\. /.test(line)), phrase.split(' ').map((word, index) => `${index + 1}. ${word}`));
    assert.ok(lines.includes('All 24 words on one line:'));

    await page.click('[data-phrase-tab] summary');
    assert.equal(await page.textContent('[data-phrase-tab] [data-guess-bits]'), '2^256');
    await page.click('[data-phrase-tab] [data-action="hide-phrase"]');
    assert.equal(await page.locator('[data-phrase-tab] [data-phrase-qr]').count(), 0);
    assert.deepEqual(errors, []);
  });
});

test('from the phrase tab a copy of the phrase is kept with the service, a release request shows its code and is allowed, and the copy goes once three words of it are typed back', async () => {
  await withProfile(async (page, errors) => {
    const phrase = await createAccountOf24Words(page);
    const words = phrase.split(' ');
    await page.click('[data-open-settings]');
    await page.click('[data-settings-category="security"]');
    await page.click('[data-tab="phrase"]');
    await page.click('[data-phrase-tab] [data-action="open-custody"]');
    await page.waitForSelector('[data-custody-section][data-custodial="false"] [data-privacy-ladder]');
    await page.click('[data-action="adopt-custody"]');
    await page.waitForSelector('[data-custody-section][data-custodial="true"]', { timeout: 20_000 });
    assert.match(await page.textContent('[data-custody-notice]'), /^Saved\. We now hold an encrypted copy/);
    assert.equal(await page.getAttribute('[data-ladder-mode="custodial"]', 'data-current'), 'true');

    // A new sign-in through a login asks for the kept phrase; this device shows its code and allows it.
    const account = await page.evaluate(() => window.__zqTest.accountId());
    const requestId = forge(`select service.open_release_request(:'v0', null);`, account).trim();
    const code = requestId.replace(/-/g, '').slice(0, 6).toUpperCase();
    await page.click('[data-action="close-custody"]');
    await page.click('[data-phrase-tab] [data-action="open-custody"]');
    await page.waitForSelector(`[data-release-request="${code}"]`, { timeout: 20_000 });
    assert.match(await page.textContent(`[data-release-request="${code}"]`), new RegExp(`asks for your recovery phrase \\(code ${code}\\)`));
    await page.click(`[data-release-request="${code}"] [data-action="allow-release"]`);
    await page.waitForSelector(`[data-release-request="${code}"]`, { state: 'detached', timeout: 20_000 });
    assert.equal(forge(`select decision from service.release_requests where id = :'v0';`, requestId).trim(), 'allow');

    await page.click('[data-action="release-custody"]');
    const positions = await page.$$eval('[data-check-position]', (fields) => fields.map((field) => Number(field.dataset.checkPosition)));
    assert.equal(positions.length, 3);
    // A wrong word keeps the deletion shut.
    for (const position of positions) await page.fill(`[data-check-position="${position}"]`, words[position - 1]);
    await page.fill(`[data-check-position="${positions[0]}"]`, 'zoo' === words[positions[0] - 1] ? 'zone' : 'zoo');
    assert.equal(await page.isDisabled('[data-action="confirm-release"]'), true);
    await page.fill(`[data-check-position="${positions[0]}"]`, ` ${words[positions[0] - 1].toUpperCase()} `);
    await page.click('[data-action="confirm-release"]');
    await page.waitForSelector('[data-custody-section][data-custodial="false"]', { timeout: 20_000 });
    assert.match(await page.textContent('[data-custody-notice]'), /^Done\. We no longer hold a copy of your phrase\./);
    assert.deepEqual(errors, []);
  });
});
