// Shared steps of the notes-view browser tests: entering the workspace on the test build with a
// test key, and making notes through the repository.

/** Boots, optionally wipes the database, installs the key and enters the workspace; answers the key as hex. */
export async function enterWorkspace(page, origin, { fresh, keyHex } = {}) {
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.__zqTest !== undefined);
  const key = await page.evaluate(
    async ({ fresh, keyHex }) => {
      const hooks = window.__zqTest;
      await hooks.db.open();
      if (fresh) {
        await Promise.all(hooks.db.tables.map((table) => table.clear()));
        localStorage.clear();
        sessionStorage.clear();
      }
      const key = hooks.installTestKey(keyHex);
      await hooks.enterWorkspace();
      return key;
    },
    { fresh, keyHex },
  );
  // The first page of a file loads the whole notes view; on a busy machine with many browsers
  // that can pass the default 30 s.
  await page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
  return key;
}

/** Stores the notes ({title, body, tags, locked}) and lets the list read them; answers their ids. */
export async function seedNotes(page, notes) {
  return page.evaluate(async (list) => {
    const { notesRepo } = window.__zqTest;
    const ids = [];
    for (const note of list) {
      const made = await notesRepo.createNote(note.title, note.body ?? '', note.tags ?? []);
      if (note.locked) await notesRepo.setLocked(made.id, true);
      ids.push(made.id);
    }
    window.dispatchEvent(new Event('tessellarium:sync-complete'));
    return ids;
  }, notes);
}

/**
 * Opens the settings window from the sidebar (unless it is open) on `category`, then clicks
 * `launcher` inside the pane when one is named (the transfer and backup windows).
 */
export async function openSettingsAt(page, category, launcher) {
  if ((await page.locator('[data-settings-window]').count()) === 0) await page.click('[data-open-settings]');
  await page.click(`[data-settings-category="${category}"]`);
  await page.waitForSelector(`[data-settings-pane="${category}"]`);
  if (launcher) await page.click(launcher);
}
