// Vault items in the desktop program: one item of each vault type and a contact, made from their
// sections and filled through their forms, are there again after the program restarts; a login
// given an otpauth link shows its code and countdown.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault } from './app-window.mjs';
import { makeProfileHome, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const LINK = 'otpauth://totp/Bank:ada?secret=JBSWY3DPEHPK3PXP&issuer=Bank';
// The field each type is given, with the title its row shows.
const ITEMS = [
  ['login', 'username', 'ada', 'Bank'],
  ['card', 'cardholderName', 'Ada Lovelace', 'Travel card'],
  ['identity', 'firstName', 'Ada', 'Me'],
  ['ssh-key', 'host', 'git.example', 'Deploy key'],
  ['wifi', 'ssid', 'Home Net', 'Home'],
  ['persona', 'city', 'Austin', 'Shopper'],
];

describe('vault items in the desktop program', { timeout: 300000 }, () => {
  let display;
  let keyring;
  let profile;
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));
  const driver = () => win.driver();
  // Sidebar entries may sit outside the window's visible part; they are pressed as the page's own click.
  const press = async (selector) => {
    await win.waitFor(selector);
    await driver().execute('document.querySelector(arguments[0]).click()', selector);
  };
  // Typing as the page's input events, for fields the window may have scrolled out of reach.
  const fill = async (selector, text) => {
    await win.waitFor(selector);
    await driver().execute(
      `const node = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(node), 'value').set;
       node.focus();
       setter.call(node, arguments[1]);
       node.dispatchEvent(new Event('input', { bubbles: true }));`,
      selector,
      text,
    );
  };
  const inputValue = (selector) => driver().execute('const node = document.querySelector(arguments[0]); return node ? node.value : null', selector);

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
    await win.start();
    await createLocalVault(win);
  });

  after(async () => {
    await win.close();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
  });

  test('each vault type and a contact survive a restart; a login key shows its code', async () => {
    await press('[data-section-button="vault"]');
    for (const [type, field, value, title] of ITEMS) {
      await press('.zq-list-tools .zq-primary');
      await press(`.zq-new-vault-menu [data-type="${type}"]`);
      await win.waitFor(`.zq-vault-form[data-form-type="${type}"]`);
      await fill('.zq-vault-form .zq-note-title', title);
      await fill(`.zq-vault-form [data-field="${field}"] input`, value);
      await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', title), {
        timeoutMs: 15000,
        message: `${type} listed`,
      });
    }
    // The login's key field takes the link and shows the code.
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].length === 6'), { message: 'six rows' });
    await driver().execute('[...document.querySelectorAll(".zq-row")].find((row) => row.textContent.includes("Bank")).click()');
    await win.waitFor('.zq-vault-form[data-form-type="login"]');
    await fill('[data-field="totp"] input', LINK);
    await driver().execute('document.querySelector(arguments[0]).blur()', '[data-field="totp"] input');
    await win.waitFor('[data-testid="totp-code"]');
    assert.match(await win.textOf('.zq-totp-digits'), /^\d{6}$/);
    assert.match(await win.textOf('.zq-totp-left'), /^expires in \d+s$/);

    await press('[data-section-button="contacts"]');
    await press('.zq-list-tools .zq-primary');
    await win.waitFor('.zq-vault-form[data-form-type="contact"]');
    await fill('.zq-vault-form [data-field="first"] input', 'Grace');
    await driver().waitFor(() => driver().execute('return document.querySelector(".zq-rows .zq-row-subtitle")?.textContent.includes("Grace") === true'), { timeoutMs: 15000, message: 'contact saved' });

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);

    await press('[data-section-button="vault"]');
    for (const [type, field, value, title] of ITEMS) {
      await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-row")].some((row) => row.textContent.includes(arguments[0]))', title), { message: title });
      await driver().execute('[...document.querySelectorAll(".zq-row")].find((row) => row.textContent.includes(arguments[0])).click()', title);
      await win.waitFor(`.zq-vault-form[data-form-type="${type}"]`);
      await driver().waitFor(async () => (await inputValue(`.zq-vault-form [data-field="${field}"] input`)) === value, { message: `${type} ${field}` });
      if (type === 'login') {
        assert.equal(await inputValue('[data-field="totp"] input'), LINK);
        await win.waitFor('[data-testid="totp-code"]');
      }
    }
    await press('[data-section-button="contacts"]');
    await press('.zq-row');
    await win.waitFor('.zq-vault-form[data-form-type="contact"]');
    await driver().waitFor(async () => (await inputValue('.zq-vault-form [data-field="first"] input')) === 'Grace', { message: 'contact first name' });
  });
});
