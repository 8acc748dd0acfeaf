// Vault items in the desktop program: one item of each vault type and a contact, made from their
// sections and filled through their forms, are there again after the program restarts; a login
// given an otpauth link shows its code and countdown. Keys and Wi-Fi pictures saved through the
// native save dialog are read back by ssh-keygen and zbarimg.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createPublicKey } from 'node:crypto';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { answerSaveDialog as answerDialog, windowInLocalVault } from './app-window.mjs';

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
  const { win, display, home } = windowInLocalVault();
  const driver = () => win.driver();
  const press = (selector) => win.press(selector);
  const inputValue = (selector) => driver().execute('const node = document.querySelector(arguments[0]); return node ? node.value : null', selector);

  // The save dialog answered, then the file is waited for until it holds something.
  async function answerSaveDialog(file) {
    await answerDialog(driver(), display(), file);
    await driver().waitFor(() => existsSync(file) && statSync(file).size > 0, { timeoutMs: 15000, message: `${file} saved` });
  }
  const clickText = (selector, text) =>
    driver().execute('[...document.querySelectorAll(arguments[0])].find((node) => node.textContent.trim() === arguments[1]).click()', selector, text);
  const mode = (file) => statSync(file).mode & 0o777;
  const hostCalls = () => driver().evaluate("return await window.__TESSELLARIUM_INTERNALS__.invoke('test_command_calls');");

  test('each vault type and a contact survive a restart; a login key shows its code', async () => {
    await press('[data-section-button="vault"]');
    for (const [type, field, value, title] of ITEMS) {
      await press('.zq-list-tools .zq-primary');
      await press(`.zq-new-vault-menu [data-type="${type}"]`);
      await win.waitFor(`.zq-vault-form[data-form-type="${type}"]`);
      await win.fill('.zq-vault-form .zq-note-title', title);
      await win.fill(`.zq-vault-form [data-field="${field}"] input`, value);
      await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', title), {
        timeoutMs: 15000,
        message: `${type} listed`,
      });
    }
    // The login's key field takes the link and shows the code.
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].length === 6'), { message: 'six rows' });
    await driver().execute('[...document.querySelectorAll(".zq-row")].find((row) => row.textContent.includes("Bank")).click()');
    await win.waitFor('.zq-vault-form[data-form-type="login"]');
    await win.fill('[data-field="totp"] input', LINK);
    await driver().execute('document.querySelector(arguments[0]).blur()', '[data-field="totp"] input');
    await win.waitFor('[data-testid="totp-code"]');
    assert.match(await win.textOf('.zq-totp-digits'), /^\d{6}$/);
    assert.match(await win.textOf('.zq-totp-left'), /^expires in \d+s$/);

    await press('[data-section-button="contacts"]');
    await press('.zq-list-tools .zq-primary');
    await win.waitFor('.zq-vault-form[data-form-type="contact"]');
    await win.fill('.zq-vault-form [data-field="first"] input', 'Grace');
    await driver().waitFor(() => driver().execute('return document.querySelector(".zq-rows .zq-row-title")?.textContent.trim() === "Grace"'), { timeoutMs: 15000, message: 'contact saved' });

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

  test('an SSH private key saved through the native dialog is 0600 and ssh-keygen reads it back; a Wi-Fi QR picture reads back with zbarimg and blocks capture while shown', async (t) => {
    const out = path.join(home(), 'saved');
    mkdirSync(out, { recursive: true });
    // The form of the item made before may still be on screen, of the same type: wait for the new one.
    const newItem = async (type, title) => {
      const before = await driver().execute('return document.querySelector(".zq-vault-form")?.dataset.noteId ?? ""');
      await press('[data-section-button="vault"]');
      await press('.zq-list-tools .zq-primary');
      await press(`.zq-new-vault-menu [data-type="${type}"]`);
      await win.waitFor(`.zq-vault-form[data-form-type="${type}"]:not([data-note-id="${before}"])`);
      await win.fill('.zq-vault-form .zq-note-title', title);
    };
    const checkSavedKey = async (file, publicLine) => {
      assert.equal(mode(file), 0o600, `${file} mode ${mode(file).toString(8)}`);
      assert.equal(execFileSync('ssh-keygen', ['-y', '-f', file], { encoding: 'utf8' }).trim(), publicLine);
      const shown = await win.textOf('[data-testid="ssh-fingerprint"]');
      assert.match(shown, /^SHA256:[A-Za-z0-9+/]{43}$/);
      assert.equal(execFileSync('ssh-keygen', ['-l', '-f', file], { encoding: 'utf8' }).split(' ')[1], shown);
    };

    // A PEM key from openssl, pasted with its public line, is saved in OpenSSH's format.
    const pem = execFileSync('openssl', ['genpkey', '-algorithm', 'ed25519'], { encoding: 'utf8' });
    const raw = Buffer.from(createPublicKey(pem).export({ format: 'jwk' }).x, 'base64url');
    const wire = (bytes) => Buffer.concat([Buffer.from([0, 0, 0, bytes.length]), bytes]);
    const publicLine = `ssh-ed25519 ${Buffer.concat([wire(Buffer.from('ssh-ed25519')), wire(raw)]).toString('base64')} pasted@example`;
    await newItem('ssh-key', 'Pasted key');
    await driver().execute('document.querySelector(arguments[0]).focus()', '[data-field="privateKey"] textarea');
    await win.fill('[data-field="privateKey"] textarea', pem);
    await win.fill('[data-field="publicKey"] textarea', publicLine);
    await win.waitFor('[data-testid="ssh-fingerprint"]');
    await clickText('.zq-ssh-tools button', 'Save private key');
    const pasted = path.join(out, 'pasted_ed25519');
    await answerSaveDialog(pasted);
    await checkSavedKey(pasted, publicLine);

    // A key pair made by the page, where its web view makes Ed25519 keys.
    await newItem('ssh-key', 'Made key');
    await win.fill('.zq-vault-form [data-field="label"] input', 'made@example');
    await clickText('.zq-ssh-tools button', 'Generate key pair');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-testid=ssh-fingerprint]") !== null || document.querySelector(".zq-ssh-tools [role=status]") !== null'), {
      message: 'a key pair or the refusal',
    });
    if (await win.present('[data-testid="ssh-fingerprint"]')) {
      const made = await inputValue('[data-field="publicKey"] textarea');
      assert.match(made, /^ssh-ed25519 \S+ made@example$/);
      await clickText('.zq-ssh-tools button', 'Save private key');
      const file = path.join(out, 'made_ed25519');
      await answerSaveDialog(file);
      await checkSavedKey(file, made);
    } else {
      t.diagnostic(`the web view makes no Ed25519 keys: ${await win.textOf('.zq-ssh-tools [role=status]')}`);
    }

    // The saved QR picture of a network holds its join text.
    await newItem('wifi', 'Office');
    await win.fill('.zq-vault-form [data-field="ssid"] input', 'Office;Net');
    await win.fill('.zq-vault-form [data-field="password"] input', 'pa:ss word');
    // What the page sends the host for capture blocking: the bridge posts each call through the
    // page's fetch, looked up when the call is made.
    await driver().execute(
      `window.__captureSent = [];
       const pageFetch = window.fetch;
       window.fetch = function (input, init) {
         if (String(input).endsWith('/set_capture_block')) window.__captureSent.push(JSON.parse(init.body).enabled);
         return pageFetch.apply(this, arguments);
       };`,
    );
    const captureSent = () => driver().execute('return window.__captureSent');
    const hostHeard = async () => (await hostCalls()).set_capture_block ?? 0;
    const heardBefore = await hostHeard();
    assert.equal(await win.present('.zq-wifi-qr svg'), false);
    assert.deepEqual(await captureSent(), []);
    await clickText('.zq-wifi-qr button', 'Show QR code');
    await win.waitFor('.zq-wifi-qr svg path');
    await driver().waitFor(async () => (await captureSent()).length === 1, { message: 'capture block sent' });
    assert.deepEqual(await captureSent(), [true]);
    await driver().waitFor(async () => (await hostHeard()) === heardBefore + 1, { message: 'the host heard the capture block' });
    await clickText('.zq-wifi-qr button', 'Save');
    const picture = path.join(out, 'office.png');
    await answerSaveDialog(picture);
    assert.equal(execFileSync('zbarimg', ['--raw', '-q', picture], { encoding: 'utf8' }).trim(), 'WIFI:T:WPA;S:Office\\;Net;P:pa\\:ss word;;');
    // Hiding the code lifts the block.
    await clickText('.zq-wifi-qr button', 'Hide QR code');
    await driver().waitFor(async () => (await captureSent()).length === 2, { message: 'capture block lifted' });
    assert.deepEqual(await captureSent(), [true, false]);
  });
});
