// The page loads its own files and nothing else: every way a script or a style has to reach
// another address is refused before it leaves the window. The other address is a server of this
// test on 127.0.0.1, so a load that got through would be seen arriving, not lost to a network.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  startXvfb, openWindow, tempHome, programEnv, invoke, waitFor, stopAll,
} from '../support/harness.mjs';

let x, home, session, browser, server, base;
const arrived = [];

before(async () => {
  server = http.createServer((req, res) => {
    arrived.push(`${req.method} ${req.url}`);
    res.setHeader('access-control-allow-origin', '*');
    res.end('');
  });
  server.on('upgrade', (req, socket) => {
    arrived.push(`upgrade ${req.url}`);
    socket.destroy();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `127.0.0.1:${server.address().port}`;
  x = await startXvfb();
  home = tempHome();
  session = await openWindow(programEnv(x, home.dir));
  browser = session.browser;
});

after(() => stopAll(() => session?.stop(), () => x?.stop(), () => home?.remove(), () => new Promise((r) => server.close(r))));

test('the server of this test answers when asked directly', async () => {
  const res = await fetch(`http://${base}/direct`);
  assert.equal(res.status, 200);
  assert.deepEqual(arrived.splice(0), ['GET /direct']);
});

test('fetch, XHR, beacons, sockets, event streams, images, styles, fonts, scripts and frames stay home', async () => {
  // Each attempt names its path; the window reports each refusal as a policy violation.
  const attempts = await browser.execute((base) => {
    const http = `http://${base}`;
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.blockedURI));
    const box = document.createElement('div');
    box.id = 'remote-loads';
    box.style.cssText = 'position:fixed;top:0;left:0;width:40px;height:40px';
    document.body.append(box);
    const add = (tag, props) => box.append(Object.assign(document.createElement(tag), props));
    const paths = [];
    const attempt = (path, start) => {
      paths.push(path);
      try {
        start(`${http}${path}`);
      } catch {}
    };
    attempt('/fetch', (url) => fetch(url).catch(() => {}));
    attempt('/xhr', (url) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.send();
    });
    attempt('/beacon', (url) => navigator.sendBeacon(url, 'x'));
    attempt('/socket', () => new WebSocket(`ws://${base}/socket`));
    attempt('/events', (url) => new EventSource(url));
    // Each style load on an element of its own: a value replaced before the next style pass
    // never loads.
    const styled = (css) => add('div', { style: `width:10px;height:10px;${css}`, textContent: 'x' });
    attempt('/image', (url) => add('img', { src: url }));
    attempt('/stylesheet', (url) => add('link', { rel: 'stylesheet', href: url }));
    attempt('/import', (url) => add('style', { textContent: `@import url("${url}");` }));
    attempt('/background', (url) => styled(`background-image:url("${url}")`));
    // A theme's token written with url(), as an imported theme could hold it.
    attempt('/token', (url) => {
      document.documentElement.style.setProperty('--color-remote', `url("${url}")`);
      styled('background-image:var(--color-remote)');
    });
    attempt('/font', (url) => {
      add('style', { textContent: `@font-face { font-family: remote; src: url("${url}"); }` });
      styled('font-family:remote');
    });
    attempt('/script', (url) => add('script', { src: url }));
    attempt('/frame', (url) => add('iframe', { src: url }));
    return paths;
  }, base);

  const refused = () => browser.execute(() => window.__violations);
  // A frame's refusal names only the origin it would have loaded.
  const pathOf = (uri) => {
    try {
      const url = new URL(uri);
      return url.pathname === '/' ? '/frame' : url.pathname;
    } catch {
      return uri;
    }
  };
  await waitFor(
    async () => {
      const seen = new Set((await refused()).map(pathOf));
      return attempts.every((p) => seen.has(p));
    },
    { what: 'a refusal of every load', timeout: 30000 },
  ).catch(async (error) => {
    throw new Error(`${error.message}: refused ${JSON.stringify(await refused())}, arrived ${JSON.stringify(arrived)}`);
  });
  assert.deepEqual(arrived, [], 'nothing reached the other address');

  // The page's own files still load.
  const own = await browser.executeAsync((done) => {
    fetch('/index.html').then((r) => done(r.status), () => done('failed'));
  });
  assert.equal(own, 200);
  await browser.execute(() => {
    document.getElementById('remote-loads')?.remove();
    document.documentElement.style.removeProperty('--color-remote');
  });
  assert.deepEqual(arrived, []);
});

test('requests beyond the size a command takes are refused with a clear text before they leave the page', async () => {
  const tooLarge = (size) =>
    `the request is ${size} bytes, more than the 16777216 a command may take; nothing was run`;
  const length = 17 * 1024 * 1024;
  const size = length + '{"command":"repo_status","args":{"path":""}}'.length;
  // The page's own check: the text names the request's UTF-8 size, as the host counts it.
  const sent = await browser.executeAsync((length, done) => {
    window.__BRISENVOLT__.invoke('repo_status', { path: 'x'.repeat(length) }).then(
      (value) => done({ value }),
      (reason) => done({ rejected: reason }),
    );
  }, length);
  assert.deepEqual(sent, { rejected: tooLarge(size) });
  // Posted past the page's script, the host refuses it as well.
  const posted = await browser.executeAsync((length, done) => {
    window.webkit.messageHandlers.brisenvolt
      .postMessage(JSON.stringify({ command: 'repo_status', args: { path: 'x'.repeat(length) } }))
      .then((reply) => JSON.parse(reply))
      .then((a) => done({ ok: a.ok, text: a.error }), (e) => done({ failed: String(e) }));
  }, length);
  assert.deepEqual(posted, { ok: false, text: tooLarge(size) });
  // A path longer than the system takes is refused by name.
  assert.deepEqual(await invoke(browser, 'repo_status', { path: `/${'p'.repeat(5000)}` }), {
    rejected: 'invalid args `path` for command `repo_status`: a path of 5001 bytes is longer than the system allows (4095 bytes)',
    type: 'string',
  });
  // Thousands of paths still pass: the repository is missing, so the engine answers.
  const many = Array.from({ length: 5000 }, (_, i) => `folder/${'n'.repeat(200)}-${i}.txt`);
  const discard = await invoke(browser, 'discard_repo_files', { path: '/nowhere', relativePaths: many });
  assert.equal(discard.rejected, 'path is not a git repository: /nowhere');
});
