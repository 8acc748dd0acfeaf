import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { transformWithOxc } from 'vite';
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

/** The picture module compiled for Node, so Node's drawing can be set beside Chromium's. */
async function avatarInNode() {
  const source = new URL('../../src/vault/persona/avatar.ts', import.meta.url);
  const { code } = await transformWithOxc(await readFile(source, 'utf8'), source.pathname);
  const dir = await mkdtemp(join(tmpdir(), 'zq-avatar-'));
  try {
    await writeFile(join(dir, 'avatar.mjs'), code);
    return await import(join(dir, 'avatar.mjs'));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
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
    // The untitled contact's row is named by its first name, with its initial on the avatar and its phone beneath.
    await page.waitForSelector('.zq-row:has(.zq-contact-avatar:text-is("G")):has(.zq-row-title:text-is("Grace")) .zq-row-subtitle:text-is("+1 555 0100")');
    await page.waitForSelector('.zq-vault-form [data-phone-link="tel"]');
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

  it('rolls a persona, rolls one field again, and draws its picture as Node does', async () => {
    const { avatarSvg } = await avatarInNode();
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="vault"]');
    await newVaultItem(page, 'persona');
    await page.fill('.zq-vault-form [data-field="notes"] textarea', 'keep me');
    await page.click('.zq-persona-tools button:has-text("Roll new persona")');
    const [rolled] = await waitForBody(page, 'persona', (_note, body) => body.firstName !== '' && body.avatar?.style !== 'initials');
    const body = JSON.parse(rolled.body);
    assert.equal(body.notes, 'keep me');
    assert.equal(body.country, 'US');
    assert.match(body.pin, /^\d{4}$/);
    assert.match(body.phone, /^\(\d{3}\) 555-01\d\d$/);
    assert.equal(body.email, body.emailHandle);
    assert.equal(await page.inputValue('[data-field="firstName"] input'), body.firstName);

    // The picture shown is the one Node draws from the same pair.
    const src = await page.getAttribute('.zq-persona-avatar', 'src');
    const shown = decodeURIComponent(src.slice(src.indexOf(',') + 1));
    assert.equal(shown, avatarSvg(body.avatar.style, body.avatar.n, `${body.firstName} ${body.lastName}`));
    assert.equal(await page.getAttribute('.zq-persona-avatar', 'alt'), `${body.firstName} ${body.lastName}`);

    // One die changes its field and leaves the others.
    await page.click('[data-roll="street"]');
    await waitForBody(page, 'persona', (_note, next) => next.street !== body.street && next.firstName === body.firstName && next.pin === body.pin);

    // A Hungarian persona, once the country is chosen, shows its family name first.
    await page.selectOption('.zq-persona-tools select >> nth=0', 'HU');
    await page.click('.zq-persona-tools button:has-text("Roll new persona")');
    const [hu] = await waitForBody(page, 'persona', (_note, next) => next.country === 'HU');
    const huBody = JSON.parse(hu.body);
    assert.equal(huBody.displayName, `${huBody.lastName} ${huBody.firstName[0]}.`);
    // The country is remembered for the next persona.
    await newVaultItem(page, 'persona');
    await page.waitForSelector('.zq-persona-tools');
    assert.equal(await page.inputValue('.zq-persona-tools select >> nth=0'), 'HU');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('edits custom fields, an expiry with its alerts, an identity address and a bookmark', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="vault"]');
    await newVaultItem(page, 'identity');
    for (const [field, value] of [['firstName', 'Ada'], ['lastName', 'Lovelace'], ['address1', '12 St James Sq'], ['city', 'London'], ['postalCode', 'SW1Y 4JH'], ['country', 'UK']]) {
      await page.fill(`.zq-vault-form [data-field="${field}"] input`, value);
    }
    await page.waitForFunction(() => document.querySelector('[data-testid="identity-address"]')?.innerText.trim() === 'Ada Lovelace\n12 St James Sq\nLondon SW1Y 4JH\nUK');

    // Two custom fields, the second moved above the first.
    await page.selectOption('.zq-vault-custom-add select', 'yesno');
    await page.click('.zq-vault-custom-add button');
    await page.click('.zq-vault-custom-add button');
    const rows = '.zq-vault-custom-row';
    await page.fill(`${rows} >> nth=0 >> input[aria-label="Field name"]`, 'Member');
    await page.selectOption(`${rows} >> nth=0 >> select`, 'yes');
    await page.fill(`${rows} >> nth=1 >> input[aria-label="Field name"]`, 'Library card');
    await page.click(`${rows} >> nth=1 >> button[aria-label="Move up"]`);
    const [identity] = await waitForBody(page, 'identity', (_note, body) => body.identity?.fields?.[0]?.label === 'Library card');
    assert.deepEqual(JSON.parse(identity.body).identity.fields.map(({ label, value, type }) => [label, value, type]), [['Library card', 'no', 'yesno'], ['Member', 'yes', 'yesno']]);

    // A file attached to the item is stored and referenced; removing it drops the reference.
    await page.setInputFiles('[data-vault-files-input]', { name: 'member card.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 card') });
    const [withFile] = await waitForBody(page, 'identity', (_note, body) => body.files?.length === 1);
    const reference = JSON.parse(withFile.body).files[0];
    assert.match(reference, /^\[member card\.pdf\|13\|application\/pdf\]\(zq:file\/[0-9a-f-]{36}\)$/);
    assert.equal(await page.textContent('.zq-vault-files .zq-vault-file-name'), 'member card.pdf');
    const kept = await page.evaluate(async (uuid) => (await window.__zqTest.db.attachmentCache.get(uuid)) !== undefined, reference.slice(-37, -1));
    assert.equal(kept, true);
    await page.click('.zq-vault-files button[aria-label="Remove member card.pdf"]');
    await waitForBody(page, 'identity', (_note, body) => !('files' in body) && body.identity?.fields?.length === 2);

    // An expiry date with a reminder a week before.
    await page.fill('.zq-vault-expiry input[type="date"]', '2031-05-20');
    await page.click('.zq-vault-alerts [data-alert-days="7"]');
    const deadline = Date.now() + 10_000;
    let trackers;
    while (Date.now() < deadline) {
      trackers = await page.evaluate(async (id) => (await window.__zqTest.notesRepo.getNote(id))?.trackers, identity.id);
      if (trackers?.vaultExpiryAlerts?.length) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(trackers.vaultExpiry, '2031-05-20');
    assert.deepEqual(trackers.vaultExpiryAlerts, [{ days: 7, at: '09:00' }]);
    assert.match(await page.textContent('.zq-vault-expiry-status'), /^Expires on 2031-05-20$/);

    // The item's history opens from its form (versions arrive with sync; none here yet).
    await page.click('.zq-vault-history-open');
    await page.waitForSelector('.zq-vault-history p:has-text("No earlier versions yet.")');

    // A bookmark opens in its own form, which keeps what it does not show.
    await page.evaluate(async () => {
      await window.__zqTest.notesRepo.createNote('Docs', JSON.stringify({ url: 'https://old.example', keyword: 'docs', keywordTag: true, later: 1 }), [], false, 'link');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    });
    await page.click('[data-section-button="bookmarks"]');
    await page.click('.zq-row:has-text("Docs")');
    await page.waitForSelector('.zq-vault-form[data-form-type="link"]');
    assert.equal(await page.inputValue('.zq-vault-form [data-field="keyword"] input'), 'docs');
    await page.fill('.zq-vault-form [data-field="url"] input', 'https://docs.example');
    await waitForBody(page, 'link', (_note, body) => body.url === 'https://docs.example' && body.keyword === 'docs' && body.keywordTag === true && body.later === 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('vault versions, files and contact sections in Chromium', () => {
  const served = servedTestBuild();

  it('restores an earlier login version, attaches pasted files with hostile names and deletes one by key, and keeps a contact section', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="vault"]');
    await newVaultItem(page, 'login');
    await page.fill('.zq-vault-form input[aria-label="Title"]', 'Bank');
    await page.fill('.zq-vault-form [data-field="username"] input', 'ada');
    await page.fill('.zq-vault-form [data-field="password"] input', 'old-secret');
    const [first] = await waitForBody(page, 'login', (_note, body) => body.password === 'old-secret');
    assert.equal(await page.evaluate((id) => window.__zqTest.queueNoteVersion(id), first.id), true);
    await page.fill('.zq-vault-form [data-field="password"] input', 'new-secret');
    await waitForBody(page, 'login', (_note, body) => body.password === 'new-secret');

    // The earlier version shows its fields with the password masked, then comes back whole.
    await page.click('.zq-vault-history-open');
    await page.click('.zq-vault-history details summary');
    await page.waitForSelector('.zq-vault-history [data-version-field="password"]');
    assert.equal(await page.textContent('.zq-vault-history [data-version-field="password"] .zq-vault-version-value'), '••••••••');
    assert.equal(await page.textContent('.zq-vault-history [data-version-field="username"] .zq-vault-version-value'), 'ada');
    await page.click('.zq-vault-history .zq-vault-restore');
    await waitForBody(page, 'login', (_note, body) => body.password === 'old-secret');
    await page.waitForFunction(() => document.querySelector('.zq-vault-form [data-field="password"] input')?.value === 'old-secret');
    await page.waitForSelector('.zq-vault-history [role="status"]:has-text("Restored.")');
    // What the restore replaced is kept as a version of its own.
    const queued = await page.evaluate(() => window.__zqTest.openQueuedVersions());
    assert.ok(queued.some((version) => version.noteId === first.id && JSON.parse(version.body).password === 'new-secret'));

    // Files pasted onto the list: names with a direction override, a control character and "|"
    // are cleaned in the reference; the list shows them as plain text.
    await page.waitForSelector('.zq-vault-files .ProseMirror[contenteditable="true"]');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['%PDF-1.4 a'], 'inv\u202eoice|x\u0007.pdf', { type: 'application/pdf' }));
      data.items.add(new File(['<img src=x onerror="window.__owned=1">'], '<img src=x onerror=window.__owned=1>.html', { type: 'text/html' }));
      document.querySelector('.zq-vault-files .ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    const [withFiles] = await waitForBody(page, 'login', (_note, body) => body.files?.length === 2);
    const references = JSON.parse(withFiles.body).files;
    assert.match(references[0], /^\[invoice x \.pdf\|10\|application\/pdf\]\(zq:file\/[0-9a-f-]{36}\)$/);
    assert.equal(await page.$('.zq-vault-files img'), null);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    // A node selected and deleted with the keyboard drops only its reference.
    await page.click('.zq-vault-files .zq-vault-file >> nth=0 >> .zq-vault-file-size');
    await page.keyboard.press('Delete');
    const [oneFile] = await waitForBody(page, 'login', (_note, body) => body.files?.length === 1);
    assert.equal(JSON.parse(oneFile.body).files[0], references[1]);
    assert.equal(await page.evaluate(async (uuid) => (await window.__zqTest.db.attachmentCache.get(uuid)) !== undefined, references[0].slice(-37, -1)), true);

    // A contact's own section with a hidden field; a title that looks like markup stays text.
    await page.click('[data-section-button="contacts"]');
    await page.click('.zq-list-tools .zq-primary');
    await page.waitForSelector('.zq-vault-form[data-form-type="contact"]');
    await page.fill('.zq-vault-form [data-field="first"] input', 'Grace');
    await page.click('.zq-contact-section-add');
    await page.fill('.zq-contact-section-title', '<b onmouseover=alert(1)>Club</b>');
    const row = '.zq-contact-section .zq-vault-custom-row >> nth=0';
    await page.fill(`${row} >> input[aria-label="Field name"]`, 'Locker code');
    await page.selectOption('.zq-contact-section .zq-vault-custom-add select', 'hidden');
    await page.click('.zq-contact-section .zq-vault-custom-add button');
    await page.fill('.zq-contact-section .zq-vault-custom-row >> nth=1 >> input[aria-label="Value"]', '4711');
    assert.equal(await page.getAttribute('.zq-contact-section .zq-vault-custom-row >> nth=1 >> input[aria-label="Value"]', 'type'), 'password');
    await waitForBody(page, 'contact', (_note, body) => body.sections?.[0]?.fields?.[1]?.value === '4711');

    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.click('[data-section-button="contacts"]');
    await page.click('.zq-row:has-text("Grace")');
    await page.waitForSelector('.zq-contact-section');
    assert.equal(await page.inputValue('.zq-contact-section-title'), '<b onmouseover=alert(1)>Club</b>');
    assert.equal(await page.$('.zq-contact-section b'), null);
    const contact = (await stored(page)).find((note) => note.type === 'contact');
    assert.deepEqual(JSON.parse(contact.body).sections[0].fields.map(({ label, value, type }) => [label, value, type]), [['Locker code', '', 'text'], ['', '4711', 'hidden']]);

    // A persona rolled for Sweden has a Swedish town and a number from the fiction series.
    await page.click('[data-section-button="vault"]');
    await newVaultItem(page, 'persona');
    await page.selectOption('.zq-persona-tools select >> nth=0', 'SE');
    await page.click('.zq-persona-tools button:has-text("Roll new persona")');
    const [persona] = await waitForBody(page, 'persona', (_note, body) => body.country === 'SE');
    const se = JSON.parse(persona.body);
    assert.match(se.postalCode, /^\d{3} \d{2}$/);
    assert.match(se.phone, /^(08-465 004 |031-390 006 |040-628 04 )\d\d$|^070-17406\d\d$/);
    // Its address reads in the Swedish order: street, postal code before the town, then the country.
    await page.waitForFunction((lines) => document.querySelector('[data-testid="identity-address"]')?.innerText.trim() === lines, [`${se.firstName} ${se.lastName}`, se.street, `${se.postalCode} ${se.city}`, 'Sweden'].join('\n'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
