// The inactivity switch fired on the local service (its test switch wipes the account now): a
// device that still holds notes is held, with no pass and the return dialog naming its notes and
// the wipe date; a fresh device of the account adopts the new wipe generation and syncs on. And the
// switch's own section in the settings window arms, changes and disarms it at the service.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openSettingsAt } from '../browser/notesPage.mjs';
import { createAccount, forge, newNote, servedForService, signInWith, syncNow, waitForNote } from './workspace.mjs';

const withProfile = servedForService();

const faults = (method, body) => fetch(`${process.env.SYNC_SERVICE_URL}/faults/v1`, { method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
// The service's own counts take in every account, and the other files of a parallel run share the
// service: what a device asks is read from its browser instead, as the table or procedure named.
const serviceRequests = (page) => {
  const sent = [];
  page.context().on('request', (request) => {
    const target = /\/rest\/v1\/(?:rpc\/)?([A-Za-z0-9_]+)$/.exec(new URL(request.url()).pathname);
    if (target) sent.push(target[1]);
  });
  return sent;
};
const dmsState = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tessellarium.dms') ?? 'null'));

test('a device holding notes is held after a wipe, and a fresh device adopts the wipe and syncs', async () => {
  await withProfile(async (first) => {
    const sent = serviceRequests(first);
    const phrase = await createAccount(first);
    const titles = ['One', 'Two', 'Three', 'Four', 'Five'];
    for (const title of titles) {
      await newNote(first, title, `Text of ${title}`);
      await waitForNote(first, title, (note) => typeof note.syncedNonce === 'string', `the note ${title} is pushed`);
    }
    // The switch is on, and was when this device last looked, so every pass asks the service again
    // (a pass still running when this is written reads the switch on as well).
    const looked = await dmsState(first);
    assert.equal(typeof looked?.pubkey, 'string');
    forge("update service.accounts set dms_months = 12 where account_id = :'v0'", looked.pubkey);
    await first.evaluate((state) => localStorage.setItem('tessellarium.dms', JSON.stringify({ ...state, armed: true })), looked);

    const fired = await faults('POST', { wipe: looked.pubkey });
    assert.equal(fired.status, 200);
    const { wipe_gen: generation } = await fired.json();
    assert.ok(generation > looked.dmsGen);

    // A pass already running when the wipe fired ignores the ask: ask until one meets the wipe.
    for (const deadline = Date.now() + 60_000; (await first.locator('[data-dms-return]').count()) === 0; ) {
      if (Date.now() > deadline) assert.fail('the device is held after the wipe');
      await syncNow(first);
      await first.waitForTimeout(500);
    }
    // The five written here and the account's welcome note.
    const dialog = await first.waitForSelector('[data-dms-return="6"]');
    const text = await dialog.textContent();
    const wipedOn = await first.evaluate(() => new Date().toLocaleDateString());
    assert.match(text, /This device still has 6 notes\./);
    assert.ok(text.includes(`on ${wipedOn}.`), text);
    // Held: further passes send nothing, so the wiped notes never go up again. The settings sync
    // may meet the wipe while a notes pass is already under way; that pass is waited out first.
    await first.evaluate(async () => {
      await window.__zqTest.holdAppSyncPasses(true);
      await window.__zqTest.holdAppSyncPasses(false);
    });
    const heldFrom = sent.length;
    // The browser shows this device's passes: the ones before the hold asked all of these.
    for (const name of ['user_settings', 'notes', 'sync_tick', 'dms_check']) assert.ok(sent.includes(name), `${name} before the hold: ${JSON.stringify(sent)}`);
    for (let n = 0; n < 3; n += 1) {
      await syncNow(first);
      await first.waitForTimeout(500);
    }
    const afterHold = sent.slice(heldFrom);
    for (const name of ['user_settings', 'notes', 'sync_tick', 'dms_check']) assert.ok(!afterHold.includes(name), JSON.stringify(afterHold));
    assert.equal((await dmsState(first)).dmsGen, looked.dmsGen);

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await second.waitForFunction((wanted) => JSON.parse(localStorage.getItem('tessellarium.dms') ?? 'null')?.dmsGen === wanted, generation, { timeout: 20_000 });
      await newNote(second, 'After the wipe', 'Written afresh');
      await waitForNote(second, 'After the wipe', (note) => typeof note.syncedNonce === 'string', 'the fresh device pushes');
      assert.equal(await second.locator('[data-dms-return]').count(), 0);
      const held = await second.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).map((note) => note.title));
      assert.deepEqual(held, ['After the wipe']);
    });
  });
});

test('the settings section arms the switch after asking, changes its period at once, and keeps it when the service refuses', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await page.waitForFunction(() => typeof JSON.parse(localStorage.getItem('tessellarium.dms') ?? 'null')?.pubkey === 'string', undefined, { timeout: 20_000 });
    const { pubkey } = await dmsState(page);
    const months = () => forge("select coalesce(dms_months::text, 'off') from service.accounts where account_id = :'v0'", pubkey).trim();
    const waitForMonths = async (wanted) => {
      for (const deadline = Date.now() + 10_000; months() !== wanted; await page.waitForTimeout(200)) {
        if (Date.now() > deadline) assert.fail(`the service holds ${months()}, not ${wanted}`);
      }
    };
    await openSettingsAt(page, 'me');
    const section = page.locator('[data-setting="me.dms"]');
    await page.waitForSelector('[data-setting="me.dms"][data-dms-settings="off"]');
    await section.locator('[data-dms-period]').selectOption('24');
    await section.locator('[role="switch"]').click();
    await section.locator('[data-dms-confirm-on]').waitFor();
    assert.match(await section.locator('[data-dms-confirm-on]').textContent(), /for 2 years, the server deletes your encrypted data/);
    assert.equal(months(), 'off');
    await section.locator('[data-dms-settings-action="turn-on"]').click();
    await page.waitForSelector('[data-setting="me.dms"][data-dms-settings="on"] [data-dms-timer]');
    assert.match(await section.locator('[data-dms-timer]').textContent(), /2 years/);
    await waitForMonths('24');

    await section.locator('[data-dms-period]').selectOption('6');
    await waitForMonths('6');
    assert.match(await section.locator('[data-dms-timer]').textContent(), /6 months/);

    // A service that refuses the change keeps the switch as it was and says so.
    assert.ok((await faults('POST', { missingProcedures: ['dms_set'] })).ok);
    try {
      await section.locator('[role="switch"]').click();
      await section.locator('[data-dms-save-failed]').waitFor();
      assert.equal(months(), '6');
      assert.equal(await section.getAttribute('data-dms-settings'), 'on');
    } finally {
      await faults('DELETE');
    }
    await section.locator('[role="switch"]').click();
    await page.waitForSelector('[data-setting="me.dms"][data-dms-settings="off"]');
    await waitForMonths('off');
  });
});
