// The page with a repository of many changed files, in Chromium against the dev server. Prints:
// - the first display: from the arrival of the repo_diff reply to the first frame that shows the
//   list: the panel counts every file and the first file's card is in the page (the cards far
//   from the view are not rendered);
// - the main-thread time of a repeated poll that brings the same data;
// - the DOM nodes that poll added or removed, and the other mutations it made;
// - the file cards and the elements in the page once it is shown.
// The figures are printed, never asserted.
//
// Usage: node bench/page/changes.mjs [path to brisenvolt-devserver]
// Needs Debian's chromium, git, and the browser tests' packages (tests/e2e/browser: npm ci).
// BENCH_FILES sets the number of changed files (4000).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '../..');
const { chromium } = createRequire(path.join(root, 'tests/e2e/browser/package.json'))('@playwright/test');

const FILES = Number(process.env.BENCH_FILES ?? 4000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const devserver = path.resolve(
  process.argv[2] ?? process.env.BRISENVOLT_DEVSERVER ?? path.join(root, 'build/dev/tools/devserver/brisenvolt-devserver'),
);
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'brisenvolt-page-bench-')));
const home = path.join(work, '.home');
fs.mkdirSync(home);
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Bench',
  GIT_AUTHOR_EMAIL: 'bench@example.invalid',
  GIT_COMMITTER_NAME: 'Bench',
  GIT_COMMITTER_EMAIL: 'bench@example.invalid',
};

// Files of about 20 lines in folders of 100, each then changed on a few lines: a patch of some
// 600 bytes per file, as a busy real repository sends.
function makeRepo() {
  const repo = path.join(work, 'big');
  const git = (...args) => execFileSync('git', args, { cwd: repo, env, stdio: 'pipe' });
  fs.mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  const body = (i, changed) =>
    Array.from({ length: 20 }, (_, line) =>
      changed && line % 10 === 4 ? `changed line ${line} of file ${i}\n` : `line ${line} of file ${i}\n`,
    ).join('');
  const file = (i) => path.join(repo, `dir${String(Math.floor(i / 100)).padStart(3, '0')}`, `file${i}.txt`);
  for (let i = 0; i < FILES; i++) {
    fs.mkdirSync(path.dirname(file(i)), { recursive: true });
    fs.writeFileSync(file(i), body(i, false));
  }
  git('add', '-A');
  git('commit', '-q', '-m', 'initial');
  for (let i = 0; i < FILES; i++) fs.writeFileSync(file(i), body(i, true));
  return repo;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function startServer() {
  const port = await freePort();
  const configDir = path.join(work, 'config');
  fs.mkdirSync(configDir, { recursive: true });
  const args = ['--port', String(port), '--config-dir', configDir];
  // As root, in a process-id namespace of its own: agents running on the machine stay out of the page.
  const child =
    process.getuid?.() === 0
      ? spawn('unshare', ['--pid', '--fork', '--kill-child=SIGTERM', '--mount-proc', devserver, ...args], {
          env,
          stdio: 'ignore',
        })
      : spawn(devserver, args, { env, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}/`;
  for (const end = Date.now() + 15000; ; ) {
    if (child.exitCode !== null) throw new Error('dev server exited early');
    if (await fetch(url).then((r) => r.ok, () => false)) break;
    if (Date.now() > end) throw new Error(`dev server did not answer on ${url}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  // unshare --fork ignores SIGTERM while it waits; killed, it hands its child the SIGTERM.
  return { url, stop: () => child.kill(process.getuid?.() === 0 ? 'SIGKILL' : 'SIGTERM') };
}

// Runs before the page's scripts and before the fake clock: keeps the real time and frame
// callbacks, and notes when each repo_diff reply has arrived and been decoded by the bridge.
function probe() {
  const now = performance.now.bind(performance);
  const frame = window.requestAnimationFrame.bind(window);
  const bench = { now, diffArrivals: [], mutations: null };
  window.__bench = bench;
  // The bridge global is set by the served page before its module script: wrap its invoke as
  // it is set, without touching the reply.
  let bridge;
  Object.defineProperty(window, '__BRISENVOLT__', {
    configurable: true,
    get: () => bridge,
    set(value) {
      const invoke = value.invoke.bind(value);
      bridge = {
        ...value,
        invoke(command, args) {
          const reply = invoke(command, args);
          if (command === 'repo_diff') void reply.then(() => bench.diffArrivals.push(now()), () => {});
          return reply;
        },
      };
    },
  });
  // Resolves after the first frame, painted, in which a changes reply has arrived and `ready()` holds.
  bench.frameWhen = (ready) =>
    new Promise((resolve) => {
      const tick = () => {
        if (bench.diffArrivals.length === 0 || !ready()) return frame(tick);
        frame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(now());
          channel.port2.postMessage(null);
        });
      };
      frame(tick);
    });
  bench.observe = () => {
    const counts = { added: 0, removed: 0, text: 0, attributes: 0 };
    bench.mutations = counts;
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === 'childList') {
          counts.added += r.addedNodes.length;
          counts.removed += r.removedNodes.length;
        } else if (r.type === 'characterData') counts.text++;
        else counts.attributes++;
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  };
}

// Cumulative main-thread seconds: all tasks, and the script, style and layout parts of them. They
// are counted in the thread's CPU time, so that a busy machine stretches them less than wall time.
const PARTS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
async function mainThread(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(PARTS.map((name) => [name, metrics.find((m) => m.name === name).value]));
}

const between = (before, after) =>
  Object.fromEntries(PARTS.map((name) => [name, (after[name] - before[name]) * 1000]));
const split = (t) => `${t.ScriptDuration.toFixed(0)}/${t.RecalcStyleDuration.toFixed(0)}/${t.LayoutDuration.toFixed(0)}`;

async function oneRun(server, repo, browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(probe);
  await page.clock.install({ time: new Date('2030-01-01T00:00:00Z') });
  await page.clock.pauseAt(new Date('2030-01-01T00:00:01Z'));
  await page.goto(server.url);
  await page.locator(`li[data-repo-path="${repo}"]`).waitFor();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });

  // First display: the click opens the repository view, which asks for its changes at once.
  const shown = page.evaluate(
    (n) =>
      window.__bench.frameWhen(
        () =>
          document.querySelector('.diff-panel__header .agents__count')?.textContent === String(n) &&
          document.querySelector('article.diff-file') !== null,
      ),
    FILES,
  );
  const beforeShow = await mainThread(cdp);
  await page.locator(`li.repo-list__item[data-repo-path="${repo}"] .repo-list__name`).click();
  const readyAt = await shown;
  const show = between(beforeShow, await mainThread(cdp));
  const arrivedAt = await page.evaluate(() => window.__bench.diffArrivals[0]);
  const sizes = await page.evaluate(() => ({
    cards: document.querySelectorAll('article.diff-file').length,
    elements: document.querySelectorAll('*').length,
  }));

  // The repeated poll: the clock moves to the next repository tick and the same reply comes back.
  await page.waitForTimeout(1000);
  await page.evaluate(() => window.__bench.observe());
  const beforePoll = await mainThread(cdp);
  const polls = await page.evaluate(() => window.__bench.diffArrivals.length);
  await page.clock.runFor(5000);
  // Polled on a timer: the default polling on every frame would itself cost main-thread time.
  await page.waitForFunction((n) => window.__bench.diffArrivals.length > n, polls, { polling: 100 });
  await page.evaluate(() => window.__bench.frameWhen(() => true));
  await page.waitForTimeout(500);
  const poll = between(beforePoll, await mainThread(cdp));
  const mutations = await page.evaluate(() => window.__bench.mutations);

  // The same two requests through the bridge alone, the page not told: the transport's share.
  const beforeBridge = await mainThread(cdp);
  await page.evaluate(
    (path) =>
      Promise.all(['repo_status', 'repo_diff'].map((c) => window.__BRISENVOLT__.invoke(c, { path }))).then(() => null),
    repo,
  );
  await page.waitForTimeout(500);
  const bridge = between(beforeBridge, await mainThread(cdp));
  await context.close();
  return { firstDisplayMs: readyAt - arrivedAt, show, poll, bridge, mutations, sizes };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const repo = makeRepo();
const server = await startServer();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
try {
  const registered = await fetch(new URL('/__bridge', server.url), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ command: 'register_repo', args: { path: repo } }),
  }).then((r) => r.json());
  if (!registered.ok) throw new Error(`register_repo: ${registered.error}`);
  const diffBytes = await fetch(new URL('/__bridge', server.url), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ command: 'repo_diff', args: { path: repo } }),
  }).then((r) => r.text());
  console.log(`${FILES} changed files, repo_diff reply ${(diffBytes.length / 1e6).toFixed(2)} MB, ${RUNS} runs`);
  console.log(
    'run | first display ms | its main-thread ms (script/style/layout) | repeated poll main-thread ms ' +
      '(script/style/layout) | of it the bridge alone ms | nodes added/removed | text/attribute changes | ' +
      'cards/elements',
  );
  const runs = [];
  for (let run = 1; run <= RUNS; run++) {
    const r = await oneRun(server, repo, browser);
    runs.push(r);
    const m = r.mutations;
    console.log(
      [
        String(run).padStart(3),
        r.firstDisplayMs.toFixed(0).padStart(16),
        `${r.show.TaskDuration.toFixed(0)} (${split(r.show)})`.padStart(40),
        `${r.poll.TaskDuration.toFixed(1)} (${split(r.poll)})`.padStart(50),
        r.bridge.TaskDuration.toFixed(1).padStart(25),
        `${m.added}/${m.removed}`.padStart(19),
        `${m.text}/${m.attributes}`.padStart(22),
        `${r.sizes.cards}/${r.sizes.elements}`,
      ].join(' | '),
    );
  }
  console.log(
    `median: first display ${median(runs.map((r) => r.firstDisplayMs)).toFixed(0)} ms, ` +
      `repeated poll ${median(runs.map((r) => r.poll.TaskDuration)).toFixed(1)} ms ` +
      `(bridge alone ${median(runs.map((r) => r.bridge.TaskDuration)).toFixed(1)} ms), ` +
      `nodes added+removed ${median(runs.map((r) => r.mutations.added + r.mutations.removed))}`,
  );
} finally {
  await browser.close();
  server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
