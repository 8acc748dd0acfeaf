import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The password imports in Chromium: a Bitwarden file picked through the real chooser, previewed
// with titles only, written and listed in the vault; then the vault's own Bitwarden export read
// back into an empty library. Every fixture is made here.

const b64url = (bytes) => Buffer.from(bytes).toString('base64url');

async function p256Key() {
  const pair = await webcrypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
  return b64url(new Uint8Array(await webcrypto.subtle.exportKey('pkcs8', pair.privateKey)));
}

async function pickBitwarden(page, name, buffer) {
  await pickImportFile(page, { card: 'bitwarden', search: 'Bitwarden', files: { name, mimeType: 'application/json', buffer } });
}

const liveVault = (page) =>
  page.evaluate(async () => {
    const { notesRepo, loadLocalSettings } = window.__zqTest;
    const folders = loadLocalSettings().folders;
    const pathOf = (id) => {
      const names = [];
      for (let at = folders.find((folder) => folder.id === id); at; at = folders.find((folder) => folder.id === at.parentId)) names.unshift(at.name);
      return names.join('/');
    };
    const items = (await notesRepo.listNotes()).filter((item) => ['login', 'card', 'identity', 'ssh-key', 'wifi', 'persona'].includes(item.type) && !item.deleted && !item.trashed);
    return items
      .map((item) => ({ type: item.type, title: item.title, body: JSON.parse(item.body), tags: [...item.tags].sort(), createdAt: item.createdAt, starred: item.starred, pinProtected: item.pinProtected, folder: pathOf(item.folderId) }))
      .sort((a, b) => a.title.localeCompare(b.title));
  });

// Field ids are made anew on import, an empty member may be written or left out, and the source
// tag is an import's own; all else must match.
const comparable = (items) =>
  items.map((item) => {
    const body = Object.fromEntries(Object.entries(structuredClone(item.body)).filter(([, value]) => value !== ''));
    for (const holder of ['login', 'card', 'identity', 'ssh', 'wifi', 'persona']) body[holder]?.fields?.forEach((field) => delete field.id);
    return { ...item, body, tags: item.tags.filter((tag) => tag !== 'bitwarden') };
  });

describe('password import in Chromium', () => {
  const served = servedTestBuild();

  it('previews a Bitwarden file by titles only, imports it and lists the items in the vault', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const file = {
      encrypted: false,
      folders: [{ id: 'f1', name: 'Banking' }],
      items: [
        { id: 'a', type: 1, name: 'Harbour Bank', folderId: 'f1', favorite: true, login: { uris: [{ uri: 'https://bank.example' }], username: 'ann', password: 'Tide-Pool-93!', totp: 'JBSWY3DPEHPK3PXP' } },
        { id: 'b', type: 3, name: 'Travel card', card: { cardholderName: 'Ann Lee', number: '4111 1111 1111 1111', expMonth: '7', expYear: '29', code: '321' } },
        { id: 'c', type: 2, name: 'Locker', notes: 'Combination 4-8-15' },
        { id: 'd', type: 1, name: 'Team wiki', organizationId: 'org', login: { password: 'org-secret' } },
      ],
    };
    await pickBitwarden(page, 'bitwarden_export.json', Buffer.from(JSON.stringify(file)));
    const text = await page.textContent('.zq-import-modal');
    for (const title of ['Harbour Bank', 'Travel card', 'Locker']) assert.ok(text.includes(title), title);
    for (const secret of ['Tide-Pool-93!', 'JBSWY3DPEHPK3PXP', '4111', '321', 'Combination', 'org-secret', 'Team wiki']) assert.ok(!text.includes(secret), `${secret} shows in the preview`);
    assert.match(await page.textContent('[data-import-warnings]'), /Skipped 1 organization vault item/);
    assert.match(await page.textContent('[data-import-transforms]'), /Imported 1 login as a vault item\./);

    await runImportAndClose(page);
    await page.click('[data-section-button="vault"]');
    await page.waitForFunction(() => ['Harbour Bank', 'Travel card'].every((title) => [...document.querySelectorAll('.zq-row-title')].some((row) => row.textContent.includes(title))));
    const stored = await liveVault(page);
    const card = stored.find((item) => item.type === 'card');
    assert.deepEqual([card.body.cardNumber, card.body.expMonth, card.body.expYear], ['4111111111111111', '7', '2029']);
    const login = stored.find((item) => item.type === 'login');
    assert.deepEqual([login.body.password, login.starred, login.tags], ['Tide-Pool-93!', 1, ['Banking', 'bitwarden']]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('reads the vault\'s own Bitwarden export back into an empty library without loss', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const passkey = {
      v: 1, credentialId: b64url(new Uint8Array(16).fill(9)), rpId: 'mail.example', userHandle: b64url(Buffer.from('user-1')), userName: 'ann', displayName: 'Ann',
      key: await p256Key(), prfSecret: b64url(new Uint8Array(32).fill(3)), created: '2025-05-05T10:00:00.000Z',
    };
    await page.evaluate(async (passkey) => {
      const { notesRepo, updateSettings } = window.__zqTest;
      updateSettings((current) => ({ ...current, folders: [...current.folders, { id: 'fw', name: 'Work', parentId: null, order: 90 }, { id: 'fs', name: 'Servers', parentId: 'fw', order: 0 }] }));
      const make = (title, type, body, tags, folder, options) => notesRepo.createNote(title, JSON.stringify(body), tags, options?.starred ?? false, type, folder, { pinProtected: options?.pin });
      await make('Mail', 'login', {
        url: 'https://mail.example', username: 'ann', password: 'pw-1', totp: 'otpauth://totp/Mail?secret=JBSWY3DP', notes: 'two\nlines', passkeys: [passkey],
        login: { fields: [{ id: '1', label: 'Recovery', value: 'rc', type: 'hidden' }, { id: '2', label: 'Renew', value: '2027-01-31', type: 'date' }], extraUrls: ['https://m.mail.example'] },
      }, ['mail'], 'fs', { starred: true, pin: true });
      await make('Visa', 'card', { cardholderName: 'Ann', cardNumber: '4111111111111111', expMonth: '04', expYear: '2030', cvv: '999', billingZip: '10115' }, [], null);
      await make('Me', 'identity', {
        title: 'Dr', firstName: 'Ann', middleName: 'B', lastName: 'Lee', suffix: 'Jr.', birthDate: '1990-02-03', username: 'alee', company: 'Air', jobTitle: 'Pilot', ssn: '1',
        passportNumber: 'P', licenseNumber: 'L', email: 'a@example.com', phone: '+1', address1: 'Main 1', address2: '', address3: '', city: 'Town', state: 'ST', postalCode: '1', country: 'DE',
      }, ['me'], null);
      await make('Deploy', 'ssh-key', { label: 'deploy key', host: 'git.example', privateKey: '-----BEGIN OPENSSH PRIVATE KEY-----', publicKey: 'ssh-ed25519 AAAA', passphrase: 'pp' }, [], 'fw');
      await make('Attic', 'wifi', { ssid: 'Attic', password: 'wpw', security: 'WPA3', hidden: true }, ['home'], null);
      await make('Shopper', 'persona', { firstName: 'Nora', lastName: 'Alias', displayName: 'nora', gender: 'f', pin: '4321', language: 'de', favoriteColor: 'green', hobby: 'chess', bio: 'hi', occupation: 'Baker', country: 'DE' }, [], null);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, passkey);
    const before = await liveVault(page);
    assert.equal(before.length, 6);

    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-tab="export"]');
    await page.waitForSelector('[data-export-tab]');
    await page.evaluate(() => delete window.showSaveFilePicker);
    await page.click('[data-export-card="vault"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-export-run="vault"]')]);
    const exported = Buffer.concat(await (await download.createReadStream()).toArray());
    await page.close();

    const second = await openPage(served.context);
    await enterWorkspace(second.page, served.origin, { fresh: true });
    await pickBitwarden(second.page, download.suggestedFilename(), exported);
    await second.page.click('[data-import-run]');
    await second.page.waitForSelector('[data-import-toast]');
    const after = await liveVault(second.page);
    assert.deepEqual(comparable(after), comparable(before));
    assert.deepEqual([...errors, ...second.errors], []);
    await second.page.close();
  });
});
