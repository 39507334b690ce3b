// Key delay in the real window under Xvfb: a key press is sent with xdotool every 100 ms and timed
// to the page's keydown handler, in three states: no repository selected (only the agents poll); a
// large synthetic repository selected and polled; a repository of many changed files (the one of
// changes.mjs) selected and polled. Prints the worst and the median delay per state, each the
// median of BENCH_RUNS runs (a fresh X server and program each) with the least and the most;
// asserts nothing.
//
// Usage: node bench/window/key_delay.mjs, or run.sh key_delay [path to brisenvolt-desktop]
// Settings (environment):
//   BRISENVOLT_DESKTOP             the program (default: build/dev/.../brisenvolt-desktop)
//   BENCH_RUNS                     runs (3)
//   BRISENVOLT_BENCH_FILES         tracked files of the large repository (default 100000)
//   BRISENVOLT_BENCH_MODIFIED      files changed in its work tree (default 1000; a tenth more are
//                                  staged, and as many untracked)
//   BRISENVOLT_BENCH_REPO          keep the large repository in this folder and reuse it on later runs
//   BRISENVOLT_BENCH_CHANGED       changed files of the third state's repository (default 4000)
//   BRISENVOLT_BENCH_CHANGES_REPO  keep that repository in this folder and reuse it
//   BRISENVOLT_BENCH_KEYS          key presses per state (default 110)
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import {
  startXvfb, startSession, tempHome, programEnv, invoke, waitFor, xdotool, sleep,
} from '../../tests/e2e/desktop/support/harness.mjs';
import { runs, setting, spread } from './figures.mjs';
import { changesRepo, gitEnv, largeRepo } from './repos.mjs';

const whole = (name, fallback) => Math.floor(setting(name, fallback));
const files = whole('BRISENVOLT_BENCH_FILES', 100000);
const modified = whole('BRISENVOLT_BENCH_MODIFIED', 1000);
const changed = whole('BRISENVOLT_BENCH_CHANGED', 4000);
const keys = whole('BRISENVOLT_BENCH_KEYS', 110);
const RUNS = runs();

// Sends one key every 100 ms, cycling through the letters, and pairs each send with the page's
// next keydown of the same letter, so that a key lost on the way cannot shift the pairs.
async function measure(browser, display) {
  await browser.execute(() => {
    window.__keyTimes = [];
    if (!window.__keyListener) {
      window.__keyListener = (event) =>
        window.__keyTimes.push([event.key, performance.timeOrigin + performance.now()]);
      window.addEventListener('keydown', window.__keyListener, true);
    }
  });
  const sent = [];
  for (let i = 0; i < keys; i++) {
    const key = String.fromCharCode(97 + (i % 26));
    sent.push([key, performance.timeOrigin + performance.now()]);
    spawn('xdotool', ['key', key], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    await sleep(100);
  }
  let seen = [];
  await waitFor(async () => {
    seen = await browser.execute(() => window.__keyTimes);
    return seen.length >= keys;
  }, { timeout: 10000, what: 'every key to reach the page' }).catch(() => {});
  const delays = [];
  let from = 0;
  for (const [key, at] of sent) {
    const found = seen.findIndex(([k], i) => i >= from && k === key);
    if (found < 0) continue;
    delays.push(seen[found][1] - at);
    from = found + 1;
  }
  delays.sort((a, b) => a - b);
  const median = (delays[(delays.length - 1) >> 1] + delays[delays.length >> 1]) / 2;
  return {
    worst: delays[delays.length - 1],
    median,
    over100: delays.filter((d) => d > 100).length,
    count: delays.length,
    lost: sent.length - delays.length,
  };
}

const line = (state, r) =>
  `${state.padEnd(44)} worst ${r.worst.toFixed(1).padStart(7)} ms   median ${r.median.toFixed(1).padStart(6)} ms   ` +
  `over 100 ms: ${r.over100} of ${r.count}` + (r.lost ? `   (${r.lost} keys never arrived)` : '');

// Selects the repository at `path` from a fresh page, waits until `shown` is in the page, and puts
// the focus into its commit message, where the keys then go.
async function select(browser, display, windowId, path, shown) {
  await invoke(browser, 'register_repo', { path });
  await browser.refresh();
  const row = await browser.$(`li.repo-list__item[data-repo-path="${path}"]`);
  await row.waitForExist({ timeout: 60000 });
  await row.click();
  const message = await browser.$('.commit-box__message');
  await message.waitForExist({ timeout: 120000 });
  await (await browser.$('.primary-action-bar button')).waitForExist({ timeout: 120000 });
  await (await browser.$(shown)).waitForExist({ timeout: 180000 });
  await message.click();
  xdotool(display, 'windowfocus', '--sync', windowId);
  await sleep(6000); // one full poll of status and changes
}

// One fresh X server and program, every state in turn.
async function oneRun(states) {
  const x = await startXvfb();
  const home = tempHome();
  let session;
  const results = [];
  try {
    session = await startSession(programEnv(x, home.dir, gitEnv(home.dir)));
    const { browser } = session;
    await waitFor(() => browser.execute(() => document.getElementById('root')?.childElementCount > 0), {
      what: 'the page to mount',
    });
    const windowId = await waitFor(() => xdotool(x.display, 'search', '--onlyvisible', '--name', '^Brisenvolt$').split('\n')[0], {
      what: 'the window',
    });
    xdotool(x.display, 'windowfocus', '--sync', windowId);
    for (const state of states) {
      if (state.repo) await select(browser, x.display, windowId, state.repo, state.shown);
      else await sleep(3500); // past the first agents polls
      const r = await measure(browser, x.display);
      console.error(line(state.name, r));
      results.push(r);
    }
    return results;
  } finally {
    await session?.stop();
    await x.stop();
    await home.remove();
  }
}

async function main() {
  const large = largeRepo(files, modified, process.env.BRISENVOLT_BENCH_REPO);
  const changes = changesRepo(changed, process.env.BRISENVOLT_BENCH_CHANGES_REPO);
  try {
    const states = [
      { name: 'no repository selected (agents polled)' },
      { name: `${files}-file repository selected (polled)`, repo: large.dir, shown: '.commit-box__message' },
      { name: `${changed} changed files selected (polled)`, repo: changes.dir, shown: 'article.diff-file' },
    ];
    const all = [];
    for (let run = 1; run <= RUNS; run++) all.push(await oneRun(states));
    console.log(`key delay, ${keys} keys per state, median (min–max) of ${RUNS} runs`);
    states.forEach((state, i) => {
      const of = (k, digits) => spread(all.map((r) => r[i][k]), digits);
      const lost = all.reduce((n, r) => n + r[i].lost, 0);
      console.log(
        `${state.name.padEnd(44)} worst ${of('worst', 1)} ms   median ${of('median', 1)} ms   over 100 ms: ${of('over100')} of ${keys}` +
          (lost ? `   (${lost} keys never arrived)` : ''),
      );
    });
  } finally {
    large.remove();
    changes.remove();
  }
}

await main();
