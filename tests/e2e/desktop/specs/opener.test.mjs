// The opener extension: links and addresses go to the desktop's default handler (a fake one in
// the temporary HOME that writes down what it was given), never into the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, invoke, waitFor, installFakeHandler, stopAll,
} from '../support/harness.mjs';

let x, home, session, browser, handler;

const waitOpened = (url) => waitFor(() => handler.lines().includes(url), { what: `${url} to be handed over` });

// What the page hands over reaches the window in the order it was sent, and each hand-over starts
// the handler before the next is taken. So once an address sent after the others has been
// written and no handler runs any more, every earlier hand-over has been written too.
async function handedOverSoFar(mark) {
  assert.deepEqual(await invoke(browser, 'opener|open_url', { url: mark }), { value: null });
  await waitFor(() => handler.lines().includes(mark) && handler.idle(), { what: `${mark} to be handed over` });
  return handler.lines();
}

before(async () => {
  x = await startXvfb();
  home = tempHome();
  handler = installFakeHandler(home.dir);
  // No session bus: revealing a file falls back to opening its folder.
  session = await openWindow(programEnv(x, home.dir, { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' }));
  browser = session.browser;
});

after(() => stopAll(() => session?.stop(), () => x?.stop(), () => home?.remove()));

async function addLink(id, href, target) {
  await browser.execute(
    (id, href, target) => {
      const a = document.createElement('a');
      a.id = id;
      a.href = href;
      if (target) a.target = target;
      a.textContent = id;
      a.style.cssText = 'position:fixed;top:0;left:0;z-index:9999;background:white';
      document.body.prepend(a);
    },
    id, href, target,
  );
}
const removeLink = (id) => browser.execute((id) => document.getElementById(id)?.remove(), id);
const dispatchClick = (id, init) =>
  browser.execute(
    (id, init) => {
      const a = document.getElementById(id);
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      a.dispatchEvent(event);
      return event.defaultPrevented;
    },
    id, init,
  );

test('Ctrl/Shift clicks and new-window links go to the default handler', async () => {
  const cases = [
    ['ctrl', 'https://example.invalid/ctrl', null, { ctrlKey: true }, true],
    ['shift', 'http://example.invalid/shift', null, { shiftKey: true }, true],
    ['blank', 'https://example.invalid/blank', '_blank', {}, true],
    ['mail', 'mailto:someone@example.invalid', '_blank', {}, true],
    // Left to the page: Alt held, another scheme.
    ['alt', 'https://example.invalid/alt', '_blank', { altKey: true }, false],
    ['ftp', 'ftp://example.invalid/file', '_blank', {}, false],
  ];
  for (const [id, href, target, init, handed] of cases) {
    await addLink(id, href, target);
    // Registered after the opener's listener, so it runs after it: a click the opener leaves to
    // the page must not navigate the window during the test.
    await browser.execute(() => window.addEventListener('click', (e) => {
      window.__openerPrevented = e.defaultPrevented;
      e.preventDefault();
    }, { once: true }));
    await dispatchClick(id, init);
    const prevented = await browser.execute(() => window.__openerPrevented);
    await removeLink(id);
    if (handed) {
      await waitOpened(href);
    } else {
      assert.equal((await handedOverSoFar(`https://example.invalid/after-${id}`)).includes(href), false, id);
    }
    assert.equal(prevented, handed, `${id}: the opener cancels exactly what it hands over`);
  }
  assert.equal(await browser.getUrl(), 'brisenvolt://localhost/index.html');
});

test('a plain click on a link elsewhere is handed over instead of navigating', async () => {
  await addLink('plain', 'https://example.invalid/plain');
  await browser.$('#plain').click();
  await waitOpened('https://example.invalid/plain');
  await removeLink('plain');
  assert.equal(await browser.getUrl(), 'brisenvolt://localhost/index.html');
});

test('open_url takes the four schemes and refuses the rest', async () => {
  assert.deepEqual(await invoke(browser, 'opener|open_url', { url: 'tel:+10000000' }), { value: null });
  await waitOpened('tel:+10000000');
  for (const url of ['file:///etc/hosts', 'javascript:alert(1)', 'brisenvolt://localhost/index.html']) {
    assert.deepEqual(await invoke(browser, 'opener|open_url', { url }), {
      rejected: `Not allowed to open url ${url}`,
      type: 'string',
    });
  }
  assert.deepEqual(await invoke(browser, 'opener|open_url', {}), {
    rejected: 'invalid args `url` for command `opener|open_url`: command opener|open_url missing required key url',
    type: 'string',
  });
});

test('revealing a file without a file manager opens its folder', async () => {
  const folder = join(home.dir, 'reveal');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'item.txt'), 'x');
  assert.deepEqual(await invoke(browser, 'opener|reveal_item_in_dir', { path: join(folder, 'item.txt') }), { value: null });
  // The handler may get the folder as a file: address or, for %u, as a plain path.
  await waitFor(() => handler.lines().some((l) => l === folder || l === `file://${folder}`), {
    what: 'the folder to be opened',
  });
  const missing = await invoke(browser, 'opener|reveal_item_in_dir', { path: join(folder, 'nothing.txt') });
  assert.deepEqual(missing, { rejected: 'No such file or directory (os error 2)', type: 'string' });
});
