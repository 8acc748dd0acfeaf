// Pairing a browser extension from the command-line pane in Chromium, against the local sync service,
// with a scripted sender in the extension's place.
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { test } from 'node:test';
import { readCode, redeem, sealV1, writeRow, writeRowWithId } from './scriptedSender.mjs';
import { createAccount, forge, servedForService, signInWith, syncNow, waitForNote } from './workspace.mjs';
import { openSettingsAt } from '../browser/notesPage.mjs';

const withProfile = servedForService();

async function openExtensionTab(page) {
  await openSettingsAt(page, 'commandLine', '[data-open-command-line]');
  await page.click('[data-tab="extension"]');
  await page.waitForSelector('[data-browser-extension]');
}

async function makeCode(page) {
  await page.click('[data-make-code]');
  await page.waitForSelector('[data-pairing-code-text]', { timeout: 20_000 });
  return page.inputValue('[data-pairing-code-text]');
}

const errorShown = async (page) => (await page.waitForSelector('[data-pairing-error]', { timeout: 20_000 })).textContent();

test('a browser pairs with the code shown; a wrong, a replayed and a forged credential get nothing; removal offers "Remove anyway" while its rows wait', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await openExtensionTab(page);
    const code = readCode(await makeCode(page));
    assert.ok(code, 'the code reads back with its checksum');
    assert.deepEqual([code.version, code.length, code.kext], [1, 53, null], 'a version 1 clips code of 53 bytes');

    const wrong = Buffer.from(code.secret);
    wrong[0] ^= 1;
    assert.equal((await redeem(wrong, 'Guessing browser')).error, 'code_invalid');
    const paired = await redeem(code.secret, 'Firefox on Linux');
    assert.equal(paired.error, null);
    assert.equal((await redeem(code.secret, 'Replaying browser')).error, 'code_invalid', 'a code works once');

    await page.waitForSelector('[data-code-used]', { timeout: 20_000 });
    assert.equal(
      await page.textContent('[data-code-used]'),
      'Firefox on Linux used this code and is connected. If that was not you, remove it below.',
    );
    assert.equal(await page.locator('[data-pairing-code-text]').count(), 0, 'the used code is hidden');
    const row = page.locator(`[data-extension-token="${paired.data.tokenId}"]`);
    await row.waitFor();
    assert.match(await row.textContent(), /Firefox on Linux\s*New\s*Clips/);

    const forged = `${paired.data.tokenId}.${Buffer.alloc(32, 7).toString('base64url')}`;
    assert.equal((await writeRow(forged, 'note', Buffer.alloc(80, 1))).error, 'token_invalid');
    // A web clip this device does not take in yet: it waits on the service.
    const account = await page.evaluate(() => window.__zqTest.accountId());
    const clipId = randomUUID();
    const clip = { v: 1, id: clipId, mode: 'bookmark', url: 'https://example.org/', title: 'Example' };
    assert.equal((await writeRowWithId(paired.data.credential, clipId, 'clip', await sealV1(code.inboxPublicKey, account, 'clip', clipId, clip))).error, null);

    await row.locator('[data-remove-token]').click();
    await page.waitForSelector('[data-remove-waiting]');
    assert.equal(
      await page.textContent('[data-remove-waiting] p'),
      'Some items this browser sent are not in your Vault yet. If you remove it now, they are lost.',
    );
    assert.equal(await row.count(), 1, 'nothing is removed before the choice');
    await page.click('[data-remove-anyway]');
    await row.waitFor({ state: 'detached' });
    assert.equal((await writeRow(paired.data.credential, 'note', Buffer.alloc(80, 1))).error, 'token_invalid', 'its credential is gone');
  });
});

test('the pane names each refusal of the service: the eleventh browser, too many codes, a logins key on another device', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const account = await page.evaluate(() => window.__zqTest.accountId());
    await openExtensionTab(page);

    forge(
      "insert into public.extension_tokens (user_pubkey, client, label) select :'v0', 'browser', 'Browser ' || n from generate_series(1, 10) n",
      account,
    );
    await page.click('[data-make-code]');
    assert.equal(await errorShown(page), 'This account has 10 browsers connected, the most it can have. Remove one first.');
    forge("delete from public.extension_tokens where user_pubkey = :'v0'", account);

    forge(
      "insert into service.extension_codes (secret_hash, user_pubkey, token_id, client, clips, logins) select encode(sha256(gen_random_uuid()::text::bytea), 'hex'), :'v0', gen_random_uuid(), 'browser', true, false from generate_series(1, 5)",
      account,
    );
    await page.click('[data-make-code]');
    await page.waitForFunction(() => document.querySelector('[data-pairing-error]')?.textContent?.startsWith('Too many codes'));
    assert.equal(await page.textContent('[data-pairing-error]'), 'Too many codes are waiting. Use one of them, or wait 10 minutes.');
    forge("delete from service.extension_codes where user_pubkey = :'v0'", account);

    // Another device made the logins key and a browser fills with it; this device never received it.
    const tag = createHash('sha256').update(randomUUID()).digest('hex').slice(0, 32);
    forge("insert into public.extension_accounts (user_pubkey, key_tag) values (:'v0', :'v1')", account, tag);
    forge("insert into public.extension_tokens (user_pubkey, client, label, logins, key_tag) values (:'v0', 'browser', 'Chrome', true, :'v1')", account, tag);
    await page.check('[data-extension-vault]');
    await page.click('[data-make-code]');
    await page.waitForFunction(() => document.querySelector('[data-pairing-error]')?.textContent?.startsWith('Your logins key'));
    assert.equal(
      await page.textContent('[data-pairing-error]'),
      'Your logins key is on another of your devices. Open Tessellarium there and let it sync, then try again.',
    );
    const codes = forge("select count(*) from service.extension_codes where user_pubkey = :'v0'", account).trim();
    assert.equal(codes, '0', 'no code was registered');
  });
});

test('a logins code carries the half that, with the service half, rebuilds the key this account syncs', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await openExtensionTab(page);
    await page.check('[data-extension-vault]');
    const code = readCode(await makeCode(page));
    assert.equal(code.length, 85);
    const paired = await redeem(code.secret, 'Edge');
    assert.equal(paired.error, null);
    const half = await fetch(`${process.env.SYNC_SERVICE_URL}/functions/v1/extension-client`, {
      method: 'POST',
      headers: { apikey: process.env.SYNC_SERVICE_ANON_KEY, 'content-type': 'application/json' },
      body: JSON.stringify({ action: 'half', credential: paired.data.credential }),
    }).then((response) => response.json());
    const p = Buffer.from(code.kext).map((byte, index) => byte ^ Buffer.from(half.ksrv, 'base64')[index]);
    // The app's own copy of the key, opened with the account's content key, is the same 32 bytes.
    const stored = await page.evaluate(async (tag) => window.__zqTest.extensionLoginsKey(tag), half.keyTag);
    assert.equal(stored, Buffer.from(p).toString('hex'));
  });
});

const inboxRows = (account) => Number(forge("select count(*) from public.extension_inbox where user_pubkey = :'v0'", account).trim());
const notesTitled = (page, title) =>
  page.evaluate(async (wanted) => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.title === wanted), title);

test('a command line paired from the pane saves a note once across two devices, into the Agent folder; a row sealed for another row is refused unread', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    const account = await first.evaluate(() => window.__zqTest.accountId());
    await openSettingsAt(first, 'commandLine', '[data-open-command-line]');
    // The switch turns on once its settings write lands, not on the click itself.
    await first.click('[data-cli-cloud-switch]');
    await first.waitForSelector('[data-cli-cloud-switch]:checked', { timeout: 20_000 });
    await first.click('[data-make-cli-code]');
    await first.waitForSelector('[data-pairing-code-text]', { timeout: 20_000 });
    const code = readCode(await first.inputValue('[data-pairing-code-text]'));
    const cli = await redeem(code.secret, 'build-server');
    assert.equal(cli.error, null);
    await first.waitForSelector('[data-code-used]', { timeout: 20_000 });
    await first.keyboard.press('Escape');
    // The Agent folder the switch chose reaches the account before the second device signs in.
    await first.evaluate(() => window.__zqTest.syncSettingsNow());

    const rowId = randomUUID();
    const item = { v: 1, id: rowId, title: 'Nightly report', markdown: '# Nightly\n\nAll green.' };
    assert.equal((await writeRowWithId(cli.data.credential, rowId, 'note', await sealV1(code.inboxPublicKey, account, 'note', rowId, item))).error, null);
    const moved = randomUUID();
    const hostile = { v: 1, id: rowId, title: 'Moved row', markdown: 'moved' };
    assert.equal((await writeRowWithId(cli.data.credential, moved, 'note', await sealV1(code.inboxPublicKey, account, 'note', rowId, hostile))).error, null);

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      for (const deadline = Date.now() + 40_000; inboxRows(account) > 0; ) {
        if (Date.now() > deadline) assert.fail(`the inbox rows settle: ${inboxRows(account)} left`);
        await syncNow(first);
        await syncNow(second);
        await first.waitForTimeout(500);
      }
      for (const page of [first, second]) await waitForNote(page, 'Nightly report', (note) => note.body.includes('All green.'), 'the note reaches both devices');
      const [mine, theirs] = [await notesTitled(first, 'Nightly report'), await notesTitled(second, 'Nightly report')];
      assert.equal(mine.length, 1);
      assert.equal(theirs.length, 1);
      assert.equal(mine[0].id, theirs[0].id, 'one note, the same on both devices');
      const folderName = (page, id) => page.evaluate((wanted) => window.__zqTest.loadLocalSettings().folders.find((folder) => folder.id === wanted)?.name, id);
      assert.equal(await folderName(first, mine[0].folderId), 'Agent');
      assert.equal((await notesTitled(first, 'Moved row')).length + (await notesTitled(second, 'Moved row')).length, 0);
    });
  });
});

test('tessellarium login with the code from the pane, then save on a computer without the app: the note lands in the Agent folder', async () => {
  const { execFileSync } = await import('node:child_process');
  const { mkdtempSync, rmSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const home = mkdtempSync(join(tmpdir(), 'zq-cli-'));
  const script = join(home, 'zq.mjs');
  const clientDir = new URL('../../../tools/zq-client/', import.meta.url).pathname;
  const env = {
    ...process.env,
    VITE_SYNC_SERVICE_URL: process.env.SYNC_SERVICE_URL,
    VITE_SYNC_SERVICE_ANON_KEY: process.env.SYNC_SERVICE_ANON_KEY,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
  };
  execFileSync(process.execPath, [join(clientDir, 'build.mjs'), script], { env });
  try {
    await withProfile(async (page) => {
      await createAccount(page);
      await openSettingsAt(page, 'commandLine', '[data-open-command-line]');
      await page.click('[data-cli-cloud-switch]');
      await page.waitForSelector('[data-cli-cloud-switch]:checked', { timeout: 20_000 });
      await page.click('[data-make-cli-code]');
      await page.waitForSelector('[data-pairing-code-text]', { timeout: 20_000 });
      const code = await page.inputValue('[data-pairing-code-text]');
      const loggedIn = execFileSync(process.execPath, [script, 'login'], { env, input: `${code}\n`, encoding: 'utf8' });
      assert.doesNotMatch(loggedIn, /zqx1|credential/i, 'the code is not echoed');
      await page.waitForSelector('[data-code-used]', { timeout: 20_000 });
      const saved = execFileSync(process.execPath, [script, 'save', '--tag', 'deploy'], { env, input: '# Deploy notes\n\nShipped at noon.', encoding: 'utf8' });
      assert.match(saved, /Agent folder/);
      const note = await waitForNote(page, 'Deploy notes', (candidate) => candidate.body.includes('Shipped at noon.'), 'the saved note arrives');
      assert.deepEqual(note.tags, ['deploy']);
      const agent = await page.evaluate(() => window.__zqTest.loadLocalSettings().agentFolder);
      assert.equal(note.folderId, agent);

      // Turning the command line off disconnects the computer and keeps the folder with its note.
      await page.click('[data-cli-cloud-switch]');
      await page.waitForSelector('[data-cli-off-confirm]');
      assert.match(await page.textContent('[data-cli-off-confirm]'), /Turn off the CLI\?Every connected computer is disconnected\. The Agent folder stays as a normal folder, with its notes\./);
      await page.click('[data-cli-off]');
      await page.waitForSelector('[data-cli-off-confirm]', { state: 'detached' });
      assert.equal(await page.evaluate(() => window.__zqTest.loadLocalSettings().agentFolder), null);
      assert.ok(await page.evaluate((id) => window.__zqTest.loadLocalSettings().folders.some((folder) => folder.id === id), agent));
      const account = await page.evaluate(() => window.__zqTest.accountId());
      assert.equal(forge("select count(*) from public.extension_tokens where user_pubkey = :'v0'", account).trim(), '0');
      assert.throws(
        () => execFileSync(process.execPath, [script, 'save'], { env, input: 'after', encoding: 'utf8', stdio: 'pipe' }),
        /connected client|token/i,
        'the disconnected computer can no longer send',
      );
    });
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
