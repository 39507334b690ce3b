// The dialog extension on the real window: pickers and message boxes answered through the X
// server, and commands answered while a dialog stays open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, waitFor, xdotool, visibleWindows, newWindow, typeIntoChooser, stopAll,
} from '../support/harness.mjs';

let x, home, session, browser;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  mkdirSync(join(home.dir, 'projects', 'alpha'), { recursive: true });
  writeFileSync(join(home.dir, 'theme.json'), '{}');
  session = await openWindow(programEnv(x, home.dir));
  browser = session.browser;
});

after(() => stopAll(() => session?.stop(), () => x?.stop(), () => home?.remove()));

// Starts a call in the page without waiting for it; its outcome lands in window.__calls[key].
async function start(key, command, args) {
  await browser.execute(
    (key, command, args) => {
      window.__calls ??= {};
      window.__calls[key] = null;
      window.__BRISENVOLT__.invoke(command, args).then(
        (value) => (window.__calls[key] = { value }),
        (reason) => (window.__calls[key] = { rejected: reason }),
      );
    },
    key, command, args,
  );
}
const outcome = (key) => browser.execute((key) => window.__calls?.[key] ?? null, key);
const settled = (key) => waitFor(() => outcome(key), { what: key });

const typePath = (dialog, path) => typeIntoChooser(x.display, dialog, path);

test('the folder picker answers the chosen folder, and commands are answered while it is open', async () => {
  const known = visibleWindows(x.display);
  await start('pick', 'dialog|open', { options: { directory: true, multiple: false, title: 'Add a folder' } });
  const picker = await newWindow(x.display, known);
  await start('ping', 'ping', { name: 'meanwhile' });
  assert.deepEqual(await settled('ping'), {
    value: { message: 'Brisenvolt says hi, meanwhile', core_version: '0.0.1' },
  });
  assert.equal(await outcome('pick'), null, 'the picker is still open');
  assert.ok(visibleWindows(x.display).has(picker));

  const folder = join(home.dir, 'projects', 'alpha');
  xdotool(x.display, 'windowfocus', '--sync', picker);
  await typePath(picker, folder);
  assert.deepEqual(await settled('pick'), { value: folder });
});

test('while a file picker is open, ping is answered', async () => {
  const known = visibleWindows(x.display);
  await start('file-open', 'dialog|open', { options: { filters: [{ name: 'Theme JSON', extensions: ['json'] }] } });
  const picker = await newWindow(x.display, known);
  for (const name of ['one', 'two']) {
    await start(name, 'ping', { name });
    assert.equal((await settled(name)).value.message, `Brisenvolt says hi, ${name}`);
  }
  assert.equal(await outcome('file-open'), null, 'the picker is still open');
  xdotool(x.display, 'windowfocus', '--sync', picker);
  xdotool(x.display, 'key', 'Escape');
  assert.deepEqual(await settled('file-open'), { value: null });
});

test('a cancelled picker answers null', async () => {
  const known = visibleWindows(x.display);
  await start('cancel', 'dialog|open', { options: { directory: true } });
  await newWindow(x.display, known);
  xdotool(x.display, 'key', 'Escape');
  assert.deepEqual(await settled('cancel'), { value: null });
});

test('the file picker with multiple answers a list, the save dialog a path', async () => {
  let known = visibleWindows(x.display);
  await start('file', 'dialog|open', {
    options: { multiple: true, filters: [{ name: 'Theme JSON', extensions: ['json'] }] },
  });
  await typePath(await newWindow(x.display, known), join(home.dir, 'theme.json'));
  assert.deepEqual(await settled('file'), { value: [join(home.dir, 'theme.json')] });

  known = visibleWindows(x.display);
  await start('save', 'dialog|save', { options: { defaultPath: join(home.dir, 'projects') } });
  await typePath(await newWindow(x.display, known), join(home.dir, 'projects', 'export.json'));
  assert.deepEqual(await settled('save'), { value: join(home.dir, 'projects', 'export.json') });
});

test('confirm() asks through a message box and answers its button', async () => {
  for (const [key, answer] of [['Return', true], ['Escape', false]]) {
    const known = visibleWindows(x.display);
    // The answer is kept wrapped: WebDriver hands undefined back as null.
    await browser.execute(() => {
      window.__confirmed = null;
      const result = window.confirm('Discard the changes?');
      window.__isPromise = result instanceof Promise;
      result.then((v) => (window.__confirmed = { v }));
    });
    await newWindow(x.display, known);
    xdotool(x.display, 'key', key);
    const confirmed = await waitFor(() => browser.execute(() => window.__confirmed), { what: 'the answer' });
    assert.equal(confirmed.v, answer, key);
    assert.equal(await browser.execute(() => window.__isPromise), true);
  }
});

test('alert() shows a message box and returns at once', async () => {
  const known = visibleWindows(x.display);
  const returned = await browser.execute(() => window.alert('Hello from the page') === undefined);
  assert.equal(returned, true);
  const id = await newWindow(x.display, known);
  xdotool(x.display, 'key', 'Return');
  await waitFor(() => !visibleWindows(x.display).has(id), { what: 'the message box to close' });
  await start('ping2', 'ping', {});
  assert.equal((await settled('ping2')).value.core_version, '0.0.1');
});
