// Changing the recovery phrase from the security settings, in Chromium against the local sync
// service: a change whose answer is lost still lands and a second device meets the new phrase; a
// change that never reached the service is given up after ten minutes with nothing left behind.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, forge, servedForService, signInWith, storedNote, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();
const faults = (settings) =>
  fetch(`${process.env.SYNC_SERVICE_URL}/faults/v1`, { method: settings ? 'POST' : 'DELETE', ...(settings ? { body: JSON.stringify(settings) } : {}) });

const handoverRecord = () => localStorage.getItem('tessellarium.phraseChange') ?? sessionStorage.getItem('tessellarium.phraseChange');

/** Opens the wizard from the phrase tab and walks it to the change; answers the new phrase. */
async function changePhrase(page, words, beforeRun = async () => {}) {
  await page.click('[data-open-settings]');
  await page.click('[data-settings-category="security"]');
  await page.click('[data-tab="phrase"]');
  await page.click('[data-phrase-tab] [data-action="change-phrase"]');
  await page.waitForSelector('[data-phrase-change]:not([data-phrase-change="loading"])', { timeout: 20_000 });
  assert.equal(await page.getAttribute('[data-phrase-change]', 'data-phrase-change'), 'intro', (await page.textContent('[data-phrase-change]')));
  await page.click(`[data-phrase-length] [data-words="${words}"]`);
  await page.click('[data-action="change-next"]');
  await page.waitForSelector('[data-phrase-change="phrase"] [data-phrase-words]');
  const phrase = (await page.locator('[data-phrase-change] [data-phrase-words] li').allTextContents()).join(' ');
  assert.equal(phrase.split(' ').length, words);
  await page.click('[data-action="change-next"]');
  const list = phrase.split(' ');
  for (const input of await page.locator('[data-check-position]').all()) {
    await input.fill(list[Number(await input.getAttribute('data-check-position')) - 1]);
  }
  await beforeRun();
  await page.click('[data-action="change-run"]');
  return phrase;
}

test('a change from 12 to 24 words whose answer is lost still lands; the other device takes the new phrase and its unsynced note goes up', async () => {
  await withProfile(async (first, errors) => {
    const oldPhrase = await createAccount(first);
    const account = await first.evaluate(() => window.__zqTest.accountId());
    await first.evaluate(() => window.__zqTest.notesRepo.createNote('Before the change', 'old body', []));
    await waitForNote(first, 'Before the change', () => true, 'the first note reaches the service');

    await withProfile(async (second) => {
      await signInWith(second, oldPhrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
      await waitForNote(second, 'Before the change', () => true, 'the second device pulls the first note');

      await faults({ rotation: 'commit-and-drop' });
      try {
        const newPhrase = await changePhrase(first, 24);
        await first.waitForSelector('[data-phrase-change="done"]', { timeout: 120_000 });
        assert.equal(await first.evaluate(() => window.__zqTest.accountId()), account);
        assert.equal(await first.evaluate(handoverRecord), null);
        assert.equal((await storedNote(first, 'Before the change'))?.body, 'old body');

        await second.evaluate(() => window.__zqTest.notesRepo.createNote('Written on the other device', 'kept body', []));
        await syncNow(second);
        await second.waitForSelector('[data-screen="phrase-replaced"] [data-notes-stay]', { timeout: 30_000 });
        await second.fill('[data-screen="phrase-replaced"] textarea', newPhrase);
        await second.click('[data-action="adopt-phrase"]');
        await second.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
        assert.equal(await second.evaluate(() => window.__zqTest.accountId()), account);
        assert.equal((await storedNote(second, 'Before the change'))?.body, 'old body');
        await waitForNote(second, 'Written on the other device', (note) => note.body === 'kept body', 'the unsynced note goes up with the new phrase');
      } finally {
        await faults(null);
      }
    });
    // The cut connections of the lost answer are the failed requests the console shows.
    assert.deepEqual(errors.filter((error) => !/Failed to fetch|ERR_EMPTY_RESPONSE|status of 4\d\d/.test(error)), []);
  });
});

test('a change that never reaches the service stays open for ten minutes, then is given up with the old phrase still in use', async () => {
  await withProfile(
    async (page) => {
      const oldPhrase = await createAccount(page);
      await page.evaluate(() => window.__zqTest.notesRepo.createNote('Kept', 'body', []));
      await faults({ rotation: 'drop' });
      try {
        await changePhrase(page, 12);
        await page.waitForSelector('[data-phrase-change="unknown"]', { timeout: 120_000 }).catch(async (error) => {
          error.message += `\n--- the wizard was at: ${await page.getAttribute('[data-phrase-change]', 'data-phrase-change').catch(() => 'gone')}`;
          throw error;
        });
        assert.equal(await page.locator('[data-action="close-change"]').count(), 0);
        await page.clock.fastForward(11 * 60_000);
        await page.click('[data-action="change-again"]');
        await page.waitForSelector('[data-phrase-change="failed"]', { timeout: 30_000 });
        assert.equal(await page.textContent('[data-change-message]'), 'The phrase did not change.');
        assert.equal(await page.evaluate(handoverRecord), null);
      } finally {
        await faults(null);
      }
      // The old phrase still opens the account on another device.
      await withProfile(async (other) => {
        await signInWith(other, oldPhrase);
        await other.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
        await waitForNote(other, 'Kept', () => true, 'the old phrase still reaches the notes');
      });
    },
    { clock: true },
  );
});

test('a page reloaded while its change waits for the answer finishes the change at start, without asking for the phrase', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const account = await page.evaluate(() => window.__zqTest.accountId());
    await page.evaluate(() => window.__zqTest.notesRepo.createNote('Across the reload', 'body', []));
    await waitForNote(page, 'Across the reload', () => true, 'the note reaches the service');
    // The service takes the rotation but answers late; the page goes away before it does.
    try {
      await changePhrase(page, 12, () => faults({ delayMs: 3_000, rotation: 'commit-and-drop' }));
      await page.waitForFunction(handoverRecord, null, { timeout: 30_000 });
      await page.reload();
    } finally {
      await faults(null);
    }
    await page.waitForSelector('[data-screen="notes"]', { timeout: 120_000 });
    assert.equal(await page.evaluate(handoverRecord), null);
    assert.equal(await page.evaluate(() => window.__zqTest.accountId()), account);
    assert.equal(await page.evaluate(() => window.__zqTest.accountEpoch()), 2);
    assert.equal((await storedNote(page, 'Across the reload'))?.body, 'body');
    await page.evaluate(() => window.__zqTest.notesRepo.createNote('After the reload', 'new body', []));
    await waitForNote(page, 'After the reload', (note) => note.body === 'new body', 'the device syncs with the new phrase');
  });
});

/** The service's rows of the account per table and epoch, e.g. "notes:1=3 note_versions:2=1". */
const serviceEpochs = (account) =>
  forge(
    `select string_agg(t || ':' || e || '=' || n, ' ' order by t, e) from (
       select 'notes' as t, coalesce(key_epoch, 1) as e, count(*) as n from public.notes where user_pubkey = :'v0' and deleted_at is null group by 2
       union all
       select 'note_versions', coalesce(key_epoch, 1), count(*) from public.note_versions where user_pubkey = :'v0' group by 2) rows`,
    account,
  ).trim();

test('after a change lands, the background pass seals the older rows again and a new device opens them with the new phrase', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const account = await page.evaluate(() => window.__zqTest.accountId());
    for (const title of ['First older note', 'Second older note', 'Third older note']) {
      await page.evaluate((name) => window.__zqTest.notesRepo.createNote(name, `${name} body`, []), title);
    }
    for (const title of ['First older note', 'Second older note', 'Third older note']) await waitForNote(page, title, () => true, `${title} reaches the service`);
    // History rows written under the first phrase, as an older device keeps them.
    forge(`insert into public.note_versions (note_id, user_pubkey, ciphertext, nonce) select id, user_pubkey, ciphertext, nonce from public.notes where user_pubkey = :'v0'`, account);
    // The three notes and the account's welcome note, each with its older version.
    assert.equal(serviceEpochs(account), 'note_versions:1=4 notes:1=4');

    const newPhrase = await changePhrase(page, 12);
    await page.waitForSelector('[data-phrase-change="done"]', { timeout: 120_000 });
    const deadline = Date.now() + 60_000;
    while (serviceEpochs(account) !== 'note_versions:2=4 notes:2=4') {
      if (Date.now() > deadline) assert.fail(`the rows stay at the older epoch: ${serviceEpochs(account)}`);
      await page.waitForTimeout(500);
    }
    // The pass marks itself finished once it has counted what is left and gone through the files.
    await page.waitForFunction(
      async (expected) => (await window.__zqTest.kvValue('reencryptPassDone')) === expected,
      JSON.stringify({ account, epoch: 2 }),
      { timeout: 30_000, polling: 250 },
    );

    await withProfile(async (other) => {
      await signInWith(other, newPhrase);
      await other.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
      for (const title of ['First older note', 'Second older note', 'Third older note']) {
        await waitForNote(other, title, (note) => note.body === `${title} body`, `${title} opens on a new device`);
      }
    });
  });
});
