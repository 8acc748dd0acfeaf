// Local access end to end with the real front end: a new local vault in the test build under
// Xvfb, local access switched on in the command-line pane, and the shipped client zq.mjs (as a
// command and as an MCP server driven by the MCP SDK's client) as the agent.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault, createNote } from './app-window.mjs';
import { repositoryRoot, runClient, startDisplay } from './harness.mjs';
import { callBridge, readPointer } from '../../tools/zq-client/src/bridge.mjs';

const client = path.join(repositoryRoot, 'build/test/zq.mjs');
// The client's own MCP SDK, as AI apps speak it.
const clientPackages = createRequire(path.join(repositoryRoot, 'tools/zq-client/package.json'));
const { Client } = await import(pathToFileURL(clientPackages.resolve('@modelcontextprotocol/sdk/client/index.js')));
const { StdioClientTransport } = await import(pathToFileURL(clientPackages.resolve('@modelcontextprotocol/sdk/client/stdio.js')));

// A 1x1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

describe('local access through the front end', { timeout: 300000 }, () => {
  let display;
  let home;
  let scratch;
  let env;
  let pointer;
  const win = appWindow(() => ({ display: display.display, home }));
  let writes = 0;
  let savedId;
  let unfiledId;

  const call = async (method, params = {}) => {
    const reply = await callBridge(method, params, { pointer });
    if (reply.ok && !['status', 'notes.read', 'notes.list', 'notes.search', 'folders.list', 'tags.list', 'notes.readImage'].includes(method)) writes += 1;
    return reply;
  };

  before(async () => {
    display = await startDisplay();
    home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-bridge-'));
    scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-files-'));
    env = { XDG_DATA_HOME: path.join(home, 'data'), XDG_RUNTIME_DIR: home };
    await win.start();
    await createLocalVault(win);
    await win.openSettingsAt('commandLine', '[data-open-command-line]');
    await win.click('[data-local-access-switch]');
    await win.waitFor('[data-bridge-status="on"]');
    pointer = await readPointer(path.join(home, 'data', 'app.tessellarium', 'cli', 'bridge.json'));
  });

  after(async () => {
    await win.close();
    if (display) await display.stop();
    for (const folder of [home, scratch]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('switching on made the Agent folder, which the sidebar shows', async () => {
    await win.waitFor('[data-folder-button="Agent"]');
  });

  test('help answers from the client', async () => {
    const help = await runClient(['help'], env);
    assert.equal(help.code, 0, help.stderr);
    assert.match(help.stdout, /save/);
  });

  test('save lands in the Agent folder with its tag and shows in the activity list', async () => {
    const file = path.join(scratch, 'plan.md');
    writeFileSync(file, '# Plan for Friday\n\nShip it.\n');
    const saved = await runClient(['save', '--tag', 'plan', file], env);
    assert.equal(saved.code, 0, saved.stderr);
    writes += 1;
    savedId = /\(([0-9a-f-]{36})\)/.exec(saved.stdout)?.[1];
    assert.ok(savedId, saved.stdout);
    assert.match(saved.stdout, /^Saved "Plan for Friday" in Agent /);
    const read = await call('notes.read', { id: savedId });
    assert.deepEqual([read.result.folder.path, read.result.tags], ['Agent', ['plan']]);
    await win.waitFor('[data-activity-row][data-verb="save"][data-client="cli"]');
  });

  test('an MCP client lists the tools, reads the note and attaches a picture it reads back', async () => {
    await win.click('[data-right="pictures"]');
    const mcp = new Client({ name: 'e2e', version: '1.0.0' });
    await mcp.connect(new StdioClientTransport({ command: process.execPath, args: [client, 'mcp'], env: { ...process.env, ...env } }));
    try {
      const { tools } = await mcp.listTools();
      assert.ok(tools.some((tool) => tool.name === 'notes_read'));
      const read = await mcp.callTool({ name: 'notes_read', arguments: { id: savedId } });
      assert.notEqual(read.isError, true, read.content[0].text);
      assert.match(JSON.parse(read.content[0].text).markdown, /Ship it/);
      const attached = await mcp.callTool({ name: 'notes_attachImage', arguments: { noteId: savedId, data: PNG, alt: 'dot' } });
      assert.notEqual(attached.isError, true, attached.content[0].text);
      writes += 1;
      const { imageId } = JSON.parse(attached.content[0].text);
      const back = await mcp.callTool({ name: 'notes_readImage', arguments: { noteId: savedId, imageId } });
      assert.equal(JSON.parse(back.content[0].text).data, PNG);
    } finally {
      await mcp.close();
    }
  });

  test('a right switched off, a note outside the shared folders and the open note are refused', async () => {
    assert.equal((await call('notes.trash', { ids: [savedId] })).error.code, 'not_allowed');
    await win.closeSettings();
    await createNote(win, 'Private thoughts');
    await win.waitFor('.zq-list [data-item-id]');
    const ids = await win.driver().execute('return [...document.querySelectorAll("[data-item-id]")].map((row) => row.getAttribute("data-item-id"))');
    unfiledId = ids.find((id) => id !== savedId);
    assert.equal((await call('notes.read', { id: unfiledId })).error.code, 'not_found');
    await win.click(`[data-item-id="${savedId}"]`);
    const current = await call('notes.read', { id: savedId });
    await win.openSettingsAt('commandLine', '[data-open-command-line]');
    await win.click('[data-right="edit"]');
    const edit = await call('notes.edit', { id: savedId, markdown: 'more', mode: 'append' });
    assert.equal(edit.error.code, 'in_use', JSON.stringify(current));
  });

  test('an agent edit keeps the old text in the note\'s History', async () => {
    // The note the agent edits must not be open in the editor.
    await win.closeSettings();
    await win.click(`[data-item-id="${unfiledId}"]`);
    const edit = await call('notes.edit', { id: savedId, markdown: 'Moved to Monday.', mode: 'append' });
    assert.equal(edit.ok, true, JSON.stringify(edit));
    await win.click(`[data-item-id="${savedId}"]`);
    await win.driver().waitFor(async () => /Moved to Monday\./.test((await win.textOf('.ProseMirror')) ?? ''), { message: 'the edited text in the editor' });
    await win.click('.zq-note-menu-button');
    await win.click('[data-menu-id="history"]');
    await win.waitFor('.zq-replaced-copies li .zq-copy-by');
    assert.equal(await win.textOf('.zq-replaced-copies li .zq-copy-by'), 'bridge');
    assert.equal(await win.textOf('.zq-replaced-copies li .zq-copy-title'), 'Plan for Friday');
    await win.click('.zq-version-history header button');
    await win.openSettingsAt('commandLine', '[data-open-command-line]');
  });

  test('the 121st write within a minute is rate limited', async () => {
    // The earlier writes of this run may or may not still be inside the minute. The creates go in
    // batches that wait in the host's queue together, so a slow machine still fills the minute;
    // a batch stays under the bridge's eight concurrent clients.
    let created = 0;
    let reply;
    for (let sent = 0; sent < 200 && !reply; sent += 6) {
      const replies = await Promise.all(Array.from({ length: 6 }, (_, index) => call('notes.create', { markdown: `note ${sent + index}` })));
      created += replies.filter((answer) => answer.ok).length;
      reply = replies.find((answer) => !answer.ok);
    }
    assert.equal(reply?.error?.code, 'rate_limited', JSON.stringify(reply));
    assert.ok(reply.error.retryAfter >= 1);
    assert.ok(created >= 120 - (writes - created) && created <= 120, `${created} creates before the refusal`);
  });

  test('Install answers installed in a scratch HOME', async () => {
    await win.click('[data-install-cli]');
    await win.waitFor('[data-install-message]');
    assert.equal(await win.textOf('[data-install-message]'), 'Installed. Open a new terminal and run tessellarium help.');
  });

  test('the stored rows hold no readable settings', async () => {
    const rows = await win.driver().evaluate(`
      const opened = await new Promise((resolve, reject) => {
        const request = indexedDB.open('tessellarium');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const read = (key) => new Promise((resolve) => {
        const request = opened.transaction('kv').objectStore('kv').get(key);
        request.onsuccess = () => resolve(request.result ?? null);
      });
      return [await read('bridgeSettings'), await read('bridgeLog')];`);
    for (const row of rows) {
      assert.ok(row, 'the row exists');
      const text = JSON.stringify(row);
      assert.doesNotMatch(text, /"on"|scope|notes\.create|Agent/);
    }
  });
});
