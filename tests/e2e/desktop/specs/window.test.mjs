// The real window, its compiled-in page and its bridge, driven through WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, invoke, waitFor, installFakeHandler, windowsNamed, windowOrigin,
  savePng, stopAll,
} from '../support/harness.mjs';

let x, home, session, browser, handler;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  // Links the window hands over land here, not in whatever browser the machine has.
  handler = installFakeHandler(home.dir);
  session = await openWindow(programEnv(x, home.dir));
  browser = session.browser;
});

after(() => stopAll(() => session?.stop(), () => x?.stop(), () => home?.remove()));

// What the screen shows where the page has its sidebar, its main area and the placeholder's
// heading: the two areas in their own colours, and the heading's letters drawn over the main one.
// A window that paints nothing, or only one colour, fails it.
async function painted(origin) {
  const page = await browser.execute(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, right: r.right, bottom: r.bottom };
    };
    // The first of el and its ancestors that paints a background.
    const colour = (el) => {
      for (; el; el = el.parentElement) {
        const [r, g, b, a] = getComputedStyle(el).backgroundColor.match(/[\d.]+/g).map(Number);
        if (a !== 0) return [r, g, b];
      }
      return [255, 255, 255];
    };
    return {
      ratio: window.devicePixelRatio,
      sidebar: { box: box(document.querySelector('.sidebar')), colour: colour(document.querySelector('.sidebar')) },
      main: { box: box(document.querySelector('.main')), colour: colour(document.querySelector('.main')) },
      heading: box(document.querySelector('.placeholder h1')),
    };
  });
  const shot = x.screenshot();
  const s = page.ratio;
  const at = (px, py) => shot.at(Math.floor(origin.x + px * s), Math.floor(origin.y + py * s));
  const near = (p, q) => p.every((v, i) => Math.abs(v - q[i]) <= 2);
  const sidebar = at(page.sidebar.box.x + 3, page.sidebar.box.bottom - 3);
  const main = at(page.main.box.right - 3, page.main.box.y + 3);
  let letters = 0;
  for (let py = page.heading.y; py < page.heading.bottom; py++)
    for (let px = page.heading.x; px < page.heading.right; px++)
      if (!near(at(px, py), page.main.colour)) letters++;
  const seen = { sidebar, main, letters, page };
  return near(sidebar, page.sidebar.colour) && near(main, page.main.colour) && letters > 50 ? { shot, seen } : null;
}

test('the window is titled Brisenvolt and paints the page of our own origin', async () => {
  assert.equal(await browser.getTitle(), 'Brisenvolt');
  assert.equal(await browser.getUrl(), 'brisenvolt://localhost/index.html');
  const [id] = windowsNamed(x.display, '^Brisenvolt$');
  assert.ok(id, 'the window is on the screen');
  const origin = windowOrigin(x.display, id);
  const { shot } = await waitFor(() => painted(origin), { what: 'the page painted on the screen' });
  const shots = process.env.BRISENVOLT_SCREENSHOT_DIR ?? join(import.meta.dirname, '../test-results');
  mkdirSync(shots, { recursive: true });
  const size = await browser.execute(() => [window.innerWidth, window.innerHeight]);
  savePng(join(shots, 'window.png'), shot, { x: origin.x, y: origin.y, width: size[0], height: size[1] });
});

test('the page, its script and its stylesheet come from the compiled-in assets', async () => {
  const page = await browser.executeAsync(async (done) => {
    const get = async (path) => {
      const r = await fetch(path);
      return { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
    };
    const script = document.querySelector('script[type="module"]');
    const style = document.querySelector('link[rel="stylesheet"]');
    done({
      script: script?.src,
      scriptCrossorigin: script?.hasAttribute('crossorigin'),
      style: style?.href,
      styled: getComputedStyle(document.body).margin,
      index: await get('/index.html'),
      js: await get(new URL(script.src).pathname),
      css: await get(new URL(style.href).pathname),
      missing: await get('/assets/nothing-here.js'),
    });
  });
  assert.match(page.script, /^brisenvolt:\/\/localhost\/assets\/index-[\w-]+\.js$/);
  assert.match(page.style, /^brisenvolt:\/\/localhost\/assets\/index-[\w-]+\.css$/);
  assert.equal(page.scriptCrossorigin, true);
  assert.equal(page.index.status, 200);
  assert.match(page.index.type, /^text\/html/);
  assert.match(page.index.text, /<title>Brisenvolt<\/title>/);
  assert.match(page.index.text, /<div id="root"><\/div>/);
  assert.equal(page.js.status, 200);
  assert.match(page.js.type, /^text\/javascript/);
  assert.ok(page.js.text.length > 1000, 'the decoded script, not its brotli stream');
  assert.equal(page.css.status, 200);
  assert.match(page.css.type, /^text\/css/);
  assert.equal(page.missing.status, 404);
});

test('ping answers through the bridge with exact replies', async () => {
  const cases = [
    [{}, { value: { message: 'Brisenvolt says hi, world', core_version: '0.0.1' } }],
    [{ name: 'desk' }, { value: { message: 'Brisenvolt says hi, desk', core_version: '0.0.1' } }],
    [{ name: null }, { value: { message: 'Brisenvolt says hi, world', core_version: '0.0.1' } }],
    [{ name: '' }, { value: { message: 'Brisenvolt says hi, ', core_version: '0.0.1' } }],
    [
      { name: 5 },
      { rejected: 'invalid args `name` for command `ping`: invalid type: integer `5`, expected a string', type: 'string' },
    ],
  ];
  for (const [args, expected] of cases) {
    assert.deepEqual(await invoke(browser, 'ping', args), expected, JSON.stringify(args));
  }
  const bytes = await browser.executeAsync((done) => {
    window.__BRISENVOLT__.invoke('ping', new Uint8Array([123, 125])).then(
      (value) => done({ value }),
      (reason) => done({ rejected: reason }),
    );
  });
  assert.deepEqual(bytes, {
    rejected: 'invalid args `name` for command `ping`: command ping expected a value for key name but the IPC call used a bytes payload',
  });
});

test('names that nothing answers and operations outside the permission set are refused', async () => {
  const cases = [
    ['Nope', 'Command Nope not found'],
    ['Ping', 'Command Ping not found'],
    ['fs|read_file', 'Command fs|read_file not allowed by ACL'],
    ['window|title', 'Command window|title not found'],
    // The whole name is compared: what follows a NUL is part of it.
    ['ping\u0000tail', 'Command ping\u0000tail not found'],
    ['Nope\u0000x', 'Command Nope\u0000x not found'],
  ];
  for (const [name, text] of cases) {
    assert.deepEqual(await invoke(browser, name, {}), { rejected: text, type: 'string' }, name);
  }
  assert.deepEqual(await invoke(browser, 'opener|open_url', { url: 'file:///etc/passwd' }), {
    rejected: 'Not allowed to open url file:///etc/passwd',
    type: 'string',
  });
});

test('replies of one lane come back in the order the calls were made', async () => {
  const order = await browser.executeAsync((done) => {
    const seen = [];
    const calls = [];
    for (let i = 0; i < 20; i++) {
      const name = i % 3 === 0 ? 'repo_diff' : 'repo_status';
      calls.push(window.__BRISENVOLT__.invoke(name, { path: '/no/such/repository' }).finally(() => seen.push(i)));
    }
    Promise.allSettled(calls).then(() => done(seen));
  });
  assert.deepEqual(order, [...Array(20).keys()]);
});

test('a call sent with the tag of the value it brings back gets the tag alone', async () => {
  const r = await browser.executeAsync((done) => {
    const call = (command, args, tag) =>
      window.__BRISENVOLT__.invokeUnless(command, args, tag).then((v) => v, (rejected) => ({ rejected }));
    (async () => {
      const first = await call('ping', { name: 'same' }, undefined);
      const again = await call('ping', { name: 'same' }, first.tag);
      const other = await call('ping', { name: 'other' }, first.tag);
      const failed = await call('repo_diff', { path: '/no/such/repository' }, first.tag);
      done({ first, again, other, failed });
    })();
  });
  assert.match(r.first.tag, /^[0-9a-f]{64}$/);
  assert.deepEqual(r.first.value, { message: 'Brisenvolt says hi, same', core_version: '0.0.1' });
  assert.deepEqual(r.again, { tag: r.first.tag });
  assert.notEqual(r.other.tag, r.first.tag);
  assert.deepEqual(r.other.value, { message: 'Brisenvolt says hi, other', core_version: '0.0.1' });
  assert.equal(typeof r.failed.rejected, 'string');
});

test('the page cannot close the window; only the user can', async () => {
  // The page reaches the window in the order it asks: a call made after close() is answered
  // once the window has dealt with the close.
  const answer = await browser.executeAsync((done) => {
    window.close();
    window.__BRISENVOLT__.invoke('ping', { name: 'still open' }).then(
      (value) => done({ value }),
      (reason) => done({ rejected: reason }),
    );
  });
  assert.deepEqual(answer, { value: { message: 'Brisenvolt says hi, still open', core_version: '0.0.1' } });
  assert.equal(await browser.getTitle(), 'Brisenvolt');
  assert.equal(windowsNamed(x.display, '^Brisenvolt$').length, 1);
});

test('the page cannot replace the bridge', async () => {
  const kept = await browser.execute(() => {
    const before = window.__BRISENVOLT__;
    try { window.__BRISENVOLT__ = { invoke: () => Promise.resolve('fake') }; } catch {}
    try { window.__BRISENVOLT__.invoke = () => Promise.resolve('fake'); } catch {}
    return window.__BRISENVOLT__ === before && !Object.getOwnPropertyDescriptor(window, '__BRISENVOLT__').configurable;
  });
  assert.equal(kept, true);
});

test('the view never leaves our origin, and other origins get no bridge', async () => {
  // A foreign page that would call the bridge if it were ever shown.
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.setHeader('content-type', 'text/html');
    res.end('<title>foreign</title><script>window.__BRISENVOLT__?.invoke("ping", {})</script>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    await browser.execute((base) => {
      const frame = document.createElement('iframe');
      frame.id = 'foreign-frame';
      frame.src = `${base}/framed`;
      document.body.appendChild(frame);
      const link = document.createElement('a');
      link.id = 'foreign-link';
      link.href = `${base}/clicked`;
      link.textContent = 'elsewhere';
      document.body.prepend(link);
    }, base);
    // A user's click on a link elsewhere is handed over.
    await browser.$('#foreign-link').click();
    await waitFor(() => handler.lines().includes(`${base}/clicked`), { what: 'the clicked link to be handed over' });
    // The assignment navigates from a task of its own; the call after it reaches the window once
    // the window has decided on that navigation and on the frame's before it.
    const answer = await browser.executeAsync((base, done) => {
      window.location.href = `${base}/assigned`;
      setTimeout(() =>
        window.__BRISENVOLT__.invoke('ping', { name: 'still here' }).then(
          (value) => done({ value }),
          (reason) => done({ rejected: reason }),
        ),
      );
    }, base);
    assert.deepEqual(answer, { value: { message: 'Brisenvolt says hi, still here', core_version: '0.0.1' } });

    assert.equal(await browser.getUrl(), 'brisenvolt://localhost/index.html');
    assert.equal(await browser.getTitle(), 'Brisenvolt');
    assert.deepEqual(requests, [], 'no navigation reached the other origin');
  } finally {
    await browser.execute(() => {
      document.getElementById('foreign-frame')?.remove();
      document.getElementById('foreign-link')?.remove();
    });
    server.close();
  }
});

test('the dialog operations check their options before any dialog opens', async () => {
  const cases = [
    ['dialog|open', { options: { directory: 'yes' } },
      'invalid args `options` for command `dialog|open`: invalid type: string "yes", expected a boolean'],
    ['dialog|save', { options: { filters: [{ name: 'x' }] } },
      'invalid args `options` for command `dialog|save`: missing field `extensions`'],
    ['dialog|message', {},
      'invalid args `message` for command `dialog|message`: command dialog|message missing required key message'],
  ];
  for (const [name, args, text] of cases) {
    assert.deepEqual(await invoke(browser, name, args), { rejected: text, type: 'string' }, name);
  }
  const replaced = await browser.execute(() => [String(window.alert).includes('dialog|message'), String(window.confirm).includes('dialog|message')]);
  assert.deepEqual(replaced, [true, true]);
});

test('the window opens at 1280 x 800 and never gets smaller than 900 x 600', async () => {
  const initial = await browser.getWindowRect();
  assert.equal(initial.width, 1280);
  assert.equal(initial.height, 800);
  const inner = await browser.execute(() => [window.innerWidth, window.innerHeight]);
  assert.deepEqual(inner, [1280, 800]);

  await browser.setWindowRect(null, null, 400, 300);
  const shrunk = await browser.getWindowRect();
  assert.equal(shrunk.width, 900);
  assert.equal(shrunk.height, 600);

  await browser.setWindowRect(null, null, 1500, 900);
  const grown = await browser.getWindowRect();
  assert.equal(grown.width, 1500);
  assert.equal(grown.height, 900);
});
