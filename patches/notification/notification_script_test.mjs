// Runs the page script in a bare context with a recording host and checks what page code sees.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const source = readFileSync(new URL('./notification.js', import.meta.url), 'utf8');

async function page(placeholder, answers) {
  const calls = [];
  const window = {
    __TESSELLARIUM_INTERNALS__: {
      invoke(command, args) {
        calls.push({ command, args });
        return Promise.resolve(answers[command.replace('plugin:notification|', '')]);
      },
    },
  };
  vm.runInNewContext(source.replace('__TEMPLATE_windows__', placeholder), { window });
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { window, calls };
}

{
  const { window, calls } = await page('true', { request_permission: 'prompt' });
  assert.equal(window.Notification.permission, 'granted');
  assert.equal(calls.length, 0, 'no call at start when permission is always granted');
  assert.throws(() => { window.Notification.permission = 'denied'; }, /Readonly property/);
  assert.equal(window.Notification.permission, 'granted');

  new window.Notification('Standup', { body: 'in 5 minutes', title: 'ignored' });
  new window.Notification('Only a title');
  assert.deepEqual(calls.map((call) => call.command), ['plugin:notification|notify', 'plugin:notification|notify']);
  assert.deepEqual({ ...calls[0].args.options }, { body: 'in 5 minutes', title: 'Standup' });
  assert.ok(Object.isFrozen(calls[0].args.options));
  assert.deepEqual({ ...calls[1].args.options }, { title: 'Only a title' });

  assert.equal(await window.Notification.requestPermission(), 'default');
  assert.equal(window.Notification.permission, 'default');
}
{
  const { window, calls } = await page('false', { is_permission_granted: null });
  assert.equal(calls[0].command, 'plugin:notification|is_permission_granted');
  assert.equal(window.Notification.permission, 'default');
  const denied = await page('false', { is_permission_granted: false });
  assert.equal(denied.window.Notification.permission, 'denied');
}
console.log('notification page script: ok');
