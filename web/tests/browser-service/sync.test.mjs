// Two devices of one account, each a fresh Chromium profile on the test build against the local
// sync service (run through scripts/sync-service): what one writes through the notes view reaches
// the other through the sync passes the app runs on its own.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createAccount, forge, newNote, servedForService, signInWith, storedNote, syncNow, waitForNote, WELCOME_TITLE } from './workspace.mjs';

const withProfile = servedForService();


/** Asks for passes on this device until the note with this id has no row here. */
async function syncUntilGone(page, id, what) {
  for (const deadline = Date.now() + 20_000; await page.evaluate((noteId) => window.__zqTest.notesRepo.getNote(noteId), id); ) {
    if (Date.now() > deadline) assert.fail(what);
    await syncNow(page);
    await page.waitForTimeout(300);
  }
}

/** Deletes the note for good on this device, then passes until the deletion has left it. */
async function deleteForGood(page, id, what) {
  await page.evaluate(async (noteId) => {
    await window.__zqTest.notesRepo.trashNote(noteId);
    await window.__zqTest.notesRepo.deleteForever(noteId);
  }, id);
  await syncUntilGone(page, id, what);
}


/** Types at the end of the paragraph with this index in the open note. */
async function appendToParagraph(page, index, text) {
  await page.locator('.ProseMirror p').nth(index).click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

/** Two devices of a new account that both hold the note, synced; `run(first, second)`. */
async function withTwoDevices(title, body, run) {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await newNote(first, title, body[0]);
    for (const paragraph of body.slice(1)) {
      await first.keyboard.press('Enter');
      await first.keyboard.type(paragraph);
    }
    const wanted = body.join('\n\n');
    await waitForNote(first, title, (note) => note.body === wanted && typeof note.syncedNonce === 'string', 'the note is pushed');
    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await waitForNote(second, title, (note) => note.body === wanted, 'the second device pulls the note');
      await second.waitForSelector(`.zq-row:has-text("${title}")`);
      await run(first, second);
    });
  });
}

async function openNote(page, title) {
  await page.locator('.zq-row', { hasText: title }).first().click();
  await page.waitForFunction((wanted) => document.querySelector('.zq-note-title')?.value === wanted, title);
}

test('a note written on one device reaches the other, and an edit there comes back', async () => {
  await withProfile(async (first) => {
    const phrase = await createAccount(first);
    await newNote(first, 'Shopping list', 'Buy oranges');
    await waitForNote(first, 'Shopping list', (note) => typeof note.syncedNonce === 'string', 'the note is pushed from the first device');

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      await waitForNote(second, 'Shopping list', (note) => note.body.includes('Buy oranges'), 'the second device pulls the note');
      await second.waitForSelector('.zq-row:has-text("Shopping list")');

      await openNote(second, 'Shopping list');
      await second.click('.ProseMirror');
      await second.keyboard.press('Control+End');
      await second.keyboard.type(' and bread');
      const edited = await waitForNote(second, 'Shopping list', (note) => note.body.includes('bread'), 'the edit is pushed');

      const back = await waitForNote(first, 'Shopping list', (note) => note.body.includes('bread'), 'the first device pulls the edit');
      assert.equal(back.syncedNonce, edited.syncedNonce);
      assert.equal(back.body, edited.body);
    });
  });
});

test('edits of different paragraphs on two devices merge line by line and end clean on both', async () => {
  await withTwoDevices('Plans', ['Morning walk', 'Evening read'], async (first, second) => {
    // The second device writes while it is offline; the first pushes meanwhile.
    await openNote(second, 'Plans');
    await second.context().setOffline(true);
    await appendToParagraph(second, 1, ' by the fire');
    await second.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.body.includes('fire')));
    // A line merge never rewrites a note open in an editor: the second device closes it.
    await second.click('.zq-tab [aria-label="Close tab"]', { force: true });
    await second.waitForSelector('.ProseMirror', { state: 'detached' });

    await openNote(first, 'Plans');
    await appendToParagraph(first, 0, ' in the park');
    await waitForNote(first, 'Plans', (note) => note.body.includes('park'), 'the first edit is pushed');

    await second.context().setOffline(false);
    const merged = 'Morning walk in the park\n\nEvening read by the fire';
    const onSecond = await waitForNote(second, 'Plans', (note) => note.body === merged, 'the second device merges and pushes');
    const onFirst = await waitForNote(first, 'Plans', (note) => note.body === merged, 'the first device pulls the merge');
    assert.equal(onFirst.syncedNonce, onSecond.syncedNonce);
    // The text the merge replaced on the second device stays in the note's history.
    const copies = await second.evaluate((id) => window.__zqTest.merge.listReplacedCopies(id, new Date().toISOString()), onSecond.id);
    assert.deepEqual(copies.map((copy) => copy.body), ['Morning walk\n\nEvening read by the fire']);
    // The open editor on the first device shows the merged text.
    await first.waitForFunction(() => document.querySelector('.ProseMirror')?.textContent.includes('by the fire'));
  });
});

test('the same paragraph changed on both devices asks which version to keep', async () => {
  await withTwoDevices('Recipe', ['Two eggs'], async (first, second) => {
    await openNote(second, 'Recipe');
    await second.context().setOffline(true);
    await appendToParagraph(second, 0, ' and milk');
    await second.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.body.includes('milk')));

    await openNote(first, 'Recipe');
    await appendToParagraph(first, 0, ' and flour');
    await waitForNote(first, 'Recipe', (note) => note.body.includes('flour'), 'the first edit is pushed');

    await second.context().setOffline(false);
    await syncNow(second);
    const dialog = await second.waitForSelector('.zq-conflict-dialog', { timeout: 20_000 });
    assert.match(await dialog.textContent(), /Sync conflict/);
    // Until the user answers, the note keeps this device's text and stays unpushed.
    const waiting = await storedNote(second, 'Recipe');
    assert.equal(waiting.body, 'Two eggs and milk');
    assert.notEqual(waiting.dirty, 0);
    await second.click('.zq-conflict-dialog button.zq-primary');
    const taken = await waitForNote(second, 'Recipe', (note) => note.body === 'Two eggs and flour', 'the other version is taken');
    const onFirst = await waitForNote(first, 'Recipe', (note) => note.body === 'Two eggs and flour', 'the first device keeps its text');
    assert.equal(taken.syncedNonce, onFirst.syncedNonce);
  });
});

test('a note deleted on one device goes from the other with a valid deletion seal', async () => {
  await withTwoDevices('Old list', ['Nothing left'], async (first, second) => {
    const id = (await storedNote(first, 'Old list')).id;
    await deleteForGood(first, id, 'the deletion is pushed');
    await syncUntilGone(second, id, 'the second device applies the deletion');
    await second.waitForSelector('.zq-row:has-text("Old list")', { state: 'detached' });
  });
});

/** Arms faults of the local service (see its README). */
const faults = (settings) =>
  fetch(`${process.env.SYNC_SERVICE_URL}/faults/v1`, { method: settings ? 'POST' : 'DELETE', ...(settings ? { body: JSON.stringify(settings) } : {}) });

test('a push whose answer was lost is recognised at the next pass, and a later edit merges without asking', async () => {
  await withTwoDevices('Trip', ['Pack bags', 'Book hotel'], async (first, second) => {
    await openNote(second, 'Trip');
    await faults({ dropAfterCommit: { target: 'notes', count: 1 } });
    try {
      await appendToParagraph(second, 0, ' tonight');
      // The write lands on the service though this device never hears so; its next pass finds its
      // own write there and ends clean at that version without sending it again.
      const seen = await waitForNote(first, 'Trip', (note) => note.body.includes('tonight'), 'the first device sees the written edit');
      const own = await waitForNote(second, 'Trip', (note) => note.body.includes('tonight'), 'the second device recognises its write');
      assert.equal(own.syncedNonce, seen.syncedNonce);
    } finally {
      await faults(null);
    }
    await appendToParagraph(second, 1, ' near the station');
    await second.click('.zq-tab [aria-label="Close tab"]', { force: true });
    const both = 'Pack bags tonight\n\nBook hotel near the station';
    await waitForNote(second, 'Trip', (note) => note.body === both, 'the second device merges against what it pushed');
    await waitForNote(first, 'Trip', (note) => note.body === both, 'the first device pulls the result');
    assert.equal(await second.locator('.zq-conflict-dialog').count(), 0);
  });
});

test('a deletion sent without a seal, by a service lacking the procedure, waits on the other device until the user confirms it', async () => {
  await withTwoDevices('Scratch', ['Temporary'], async (first, second) => {
    const id = (await storedNote(first, 'Scratch')).id;
    await faults({ missingProcedures: ['tombstone_notes'] });
    try {
      await deleteForGood(first, id, 'the deletion is pushed as a row update');
    } finally {
      await faults(null);
    }
    for (const deadline = Date.now() + 20_000; (await second.locator('[data-deletion-hold]').count()) === 0; ) {
      if (Date.now() > deadline) assert.fail('the second device holds the unsealed deletion');
      await syncNow(second);
      await second.waitForTimeout(300);
    }
    assert.ok(await second.evaluate((noteId) => window.__zqTest.notesRepo.getNote(noteId), id), 'a held deletion removes nothing yet');
    await second.click('[data-deletion-hold] button:has-text("Delete")');
    await second.waitForFunction(async (noteId) => !(await window.__zqTest.notesRepo.getNote(noteId)), id);
  });
});

/** The same paragraph changed on both devices, the second offline meanwhile: answers the second device's dialog. */
async function conflictOnSecond(first, second, title) {
  await openNote(second, title);
  await second.context().setOffline(true);
  await appendToParagraph(second, 0, ' and milk');
  await second.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.body.includes('milk')));
  await openNote(first, title);
  await appendToParagraph(first, 0, ' and flour');
  await waitForNote(first, title, (note) => note.body.includes('flour'), 'the first edit is pushed');
  await second.context().setOffline(false);
  await syncNow(second);
  return second.waitForSelector('.zq-conflict-dialog', { timeout: 20_000 });
}

for (const { button, expect } of [
  // This device's text wins on both; no copy is made.
  { button: 'Use mine instead', expect: { Recipe: 'Two eggs and milk' } },
  // The note takes the other device's text and this device's text lives on as its own note.
  { button: 'Keep both as separate notes', expect: { Recipe: 'Two eggs and flour', 'Recipe (conflict)': 'Two eggs and milk' } },
]) {
  test(`the conflict dialog's "${button}" ends the same and clean on both devices`, async () => {
    await withTwoDevices('Recipe', ['Two eggs'], async (first, second) => {
      await conflictOnSecond(first, second, 'Recipe');
      await second.click(`.zq-conflict-dialog button:has-text("${button}")`);
      await second.waitForSelector('.zq-conflict-dialog', { state: 'detached' });
      for (const [title, body] of Object.entries(expect)) {
        const here = await waitForNote(second, title, (note) => note.body === body, `"${title}" on the answering device`);
        const there = await waitForNote(first, title, (note) => note.body === body, `"${title}" on the other device`);
        assert.equal(here.syncedNonce, there.syncedNonce);
        assert.equal(here.id, there.id);
        await first.waitForSelector(`.zq-row:has-text("${title}")`);
      }
      const titles = async (page) => (await page.evaluate(() => window.__zqTest.notesRepo.listNotes())).map((note) => note.title).sort();
      // Beside the account's welcome note.
      const expected = [...Object.keys(expect), WELCOME_TITLE].sort();
      assert.deepEqual(await titles(second), expected);
      assert.deepEqual(await titles(first), expected);
      assert.equal(await first.locator('.zq-conflict-dialog').count(), 0);
    });
  });
}


/** Each hexadecimal digit one higher, f wrapping to 0: the id a refused deletion's note is kept under. */
const derived = (id) => id.replace(/[0-9a-f]/g, (digit) => ((parseInt(digit, 16) + 1) % 16).toString(16));

async function waitFor(page, selector, what) {
  for (const deadline = Date.now() + 20_000; (await page.locator(selector).count()) === 0; ) {
    if (Date.now() > deadline) assert.fail(what);
    await syncNow(page);
    await page.waitForTimeout(300);
  }
}

for (const { kind, seal } of [
  // No seal at all: a deletion some device could have sent through an older service; the user decides.
  { kind: 'without a seal', seal: null },
  // A seal of the right shape that no key of the account opens: refused outright.
  { kind: 'with a seal no key of the account opens', seal: `${'A'.repeat(32)}.${'B'.repeat(22)}==` },
]) {
  test(`a deletion written into the server's database ${kind} never removes the note: it comes back under the derived id`, async () => {
    await withTwoDevices('Passwords hint', ['Ask the cat'], async (first, second) => {
      const id = (await storedNote(first, 'Passwords hint')).id;
      const keptId = derived(id);
      assert.notEqual(keptId, id);
      forge(
        "update public.notes set deleted_at = clock_timestamp(), delete_seal = nullif(:'v1', ''), ciphertext = null, in_storage = false where id = :'v0'",
        id,
        seal ?? '',
      );
      for (const page of [second, first]) {
        if (seal === null) {
          await waitFor(page, '[data-deletion-hold]', 'the device holds the unsealed deletion');
          assert.ok(await page.evaluate((noteId) => window.__zqTest.notesRepo.getNote(noteId), id), 'a held deletion removes nothing yet');
          await page.click('[data-deletion-hold] button:has-text("Restore")');
          await page.waitForSelector('[data-deletion-hold]', { state: 'detached' });
        } else {
          await waitFor(page, '[data-deletion-refused]:has-text("Your notes are back")', 'the device refuses the deletion and says so');
        }
      }
      for (const page of [first, second]) {
        const back = await waitForNote(page, 'Passwords hint', (note) => note.id === keptId && note.body === 'Ask the cat', 'the note is back under the derived id');
        assert.equal(typeof back.syncedNonce, 'string');
        assert.equal(await page.evaluate((noteId) => window.__zqTest.notesRepo.getNote(noteId), id), undefined);
        await page.waitForSelector('.zq-row:has-text("Passwords hint")');
      }
      // The account holds the note again, live, under the derived id.
      assert.equal(forge("select count(*) from public.notes where id = :'v0' and deleted_at is null and ciphertext is not null", keptId).trim(), '1');
    });
  });
}

/** The service's count of requests to the `notes` table since the counts were last cleared. */
const notesRequests = async () => (await (await fetch(`${process.env.SYNC_SERVICE_URL}/faults/v1`)).json()).counts.notes ?? 0;

test('ten edits within nine seconds are sent in one pass', async () => {
  await withProfile(
    async (page) => {
      await createAccount(page);
      await newNote(page, 'Diary', 'Day one');
      await waitForNote(page, 'Diary', (note) => typeof note.syncedNonce === 'string', 'the note is pushed');
      await page.keyboard.press('Control+End');
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
      // The app also passes every 30 s. Let one run first, so the account holds nothing this device
      // has not pulled (the next periodic pass then reads no note), and when it pulls its own last
      // write, start just after it, so the next falls past the edits.
      let pulled = false;
      const seen = (request) => {
        if (request.method() === 'GET' && /\/rest\/v1\/notes\?/.test(request.url())) pulled = true;
      };
      page.on('request', seen);
      for (let second = 0; second < 32 && !pulled; second += 1) {
        await page.clock.runFor(1_000);
        await page.waitForTimeout(150);
      }
      page.off('request', seen);
      await page.waitForTimeout(1_000);
      await faults(null);

      for (let edit = 0; edit < 10; edit += 1) {
        if (edit > 0) await page.clock.runFor(1_000);
        await page.keyboard.type(` e${edit}`);
      }
      // Past the quiet time after the last edit and the spacing from the previous pass.
      await page.clock.runFor(11_000);
      await page.clock.resume();
      for (const deadline = Date.now() + 20_000; ; ) {
        const note = await storedNote(page, 'Diary');
        if (note.dirty === 0 && note.body.endsWith(' e0 e1 e2 e3 e4 e5 e6 e7 e8 e9')) break;
        if (Date.now() > deadline) assert.fail(`the edits are sent: ${JSON.stringify(note)}`);
        await page.waitForTimeout(200);
      }
      await page.waitForTimeout(2_000);
      // One pass for one changed note: at most a pull page and the write; a pass per edit makes ten writes.
      const requests = await notesRequests();
      assert.ok(requests >= 1 && requests <= 2, `requests to notes: ${requests}`);
    },
    { clock: true },
  );
});

test('a note refused at the item limit shows the quota notice, whose "View usage" opens the sync panel at the storage used', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    await newNote(page, 'Within the limit', 'sent');
    await waitForNote(page, 'Within the limit', (note) => typeof note.syncedNonce === 'string', 'the first note is sent');
    const account = await page.evaluate(() => window.__zqTest.accountId());
    forge("select service.recount_quota(:'v0', null)", account);
    forge("update public.pubkey_quotas set max_notes = 1 where user_pubkey = :'v0'", account);
    await newNote(page, 'Over the limit', 'refused');
    for (const deadline = Date.now() + 20_000; !(await page.locator('[data-quota-banner="noteCount"]').count()); ) {
      if (Date.now() > deadline) assert.fail('the item limit shows its notice');
      await syncNow(page);
      await page.waitForTimeout(300);
    }
    assert.notEqual((await storedNote(page, 'Over the limit')).dirty, 0, 'the refused note still waits to be sent');
    await page.click('[data-quota-banner] [data-quota-open]:has-text("View usage")');
    await page.waitForSelector('[data-sync-panel] .zq-sync-usage h3:focus', { timeout: 20_000 });
  });
});

test('text typed on a device that closed before saving becomes a " (conflict)" copy when the other device changed the note meanwhile', async () => {
  await withTwoDevices('Trip', ['Pack the tent'], async (first, second) => {
    const origin = new URL(second.url()).origin;
    const context = second.context();
    await openNote(second, 'Trip');
    // The window dies before its save lands: database writes from here on never finish.
    await second.evaluate(() => {
      IDBObjectStore.prototype.put = () => ({});
    });
    await appendToParagraph(second, 0, ' and the stove');
    await second.waitForTimeout(600);
    await second.close({ runBeforeUnload: true });

    await openNote(first, 'Trip');
    await appendToParagraph(first, 0, ' and the map');
    await waitForNote(first, 'Trip', (note) => note.body === 'Pack the tent and the map' && typeof note.syncedNonce === 'string', 'the other edit is pushed');

    const reopened = await context.newPage();
    await reopened.goto(origin);
    await reopened.waitForSelector('[data-screen="notes"]', { timeout: 30_000 });
    const copy = await waitForNote(reopened, 'Trip (conflict)', (note) => note.body === 'Pack the tent and the stove', 'the typed text is kept as a copy');
    await waitForNote(reopened, 'Trip', (note) => note.body === 'Pack the tent and the map', 'the note holds the other edit');
    await waitForNote(first, 'Trip (conflict)', (note) => note.id === copy.id, 'the copy reaches the other device');
    await reopened.waitForSelector('.zq-row:has-text("Trip (conflict)")');
  });
});
