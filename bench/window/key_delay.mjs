// Key delay in the real window under Xvfb: a key press is sent with xdotool every 100 ms and timed
// to the page's keydown handler, first with no repository selected (only the agents poll), then
// with a large synthetic repository selected and polled. Prints the worst and the median delay;
// asserts nothing.
//
// Settings (environment):
//   BRISENVOLT_DESKTOP          the program (default: build/dev/.../brisenvolt-desktop)
//   BRISENVOLT_BENCH_FILES      tracked files of the synthetic repository (default 100000)
//   BRISENVOLT_BENCH_MODIFIED   files changed in its work tree (default 1000; a tenth more are
//                               staged, and as many untracked)
//   BRISENVOLT_BENCH_KEYS       key presses per state (default 110)
//   BRISENVOLT_BENCH_REPO       keep the repository in this folder and reuse it on later runs
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import {
  startXvfb, startSession, tempHome, programEnv, invoke, waitFor, xdotool, sleep,
} from '../../tests/e2e/desktop/support/harness.mjs';

const setting = (name, fallback) => {
  const n = Number.parseInt(process.env[name] ?? '', 10);
  return n > 0 ? n : fallback;
};
const files = setting('BRISENVOLT_BENCH_FILES', 100000);
const modified = setting('BRISENVOLT_BENCH_MODIFIED', 1000);
const keys = setting('BRISENVOLT_BENCH_KEYS', 110);

const gitEnv = (home) => ({
  PATH: process.env.PATH,
  HOME: home,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Bench',
  GIT_AUTHOR_EMAIL: 'bench@example.invalid',
  GIT_COMMITTER_NAME: 'Bench',
  GIT_COMMITTER_EMAIL: 'bench@example.invalid',
});
const git = (cwd, home, ...args) =>
  execFileSync('git', args, { cwd, env: gitEnv(home), stdio: 'pipe', maxBuffer: 1 << 30 });

// The same shape as the engine's benchmark: 50 files per folder, 20 folders per parent.
const fileName = (i) => join(`d${Math.floor(i / 1000)}`, `s${Math.floor(i / 50) % 20}`, `f${i}.txt`);

function buildRepo(dir) {
  const home = mkdtempSync(join(tmpdir(), 'brisenvolt-bench-home-'));
  const extra = Math.max(1, Math.floor(modified / 10));
  console.error(`building ${files} files, ${modified} modified, ${extra} staged, ${extra} untracked in ${dir} ...`);
  mkdirSync(dir, { recursive: true });
  git(dir, home, 'init', '-q', '-b', 'main');
  for (let i = 0; i < files; i++) {
    const path = join(dir, fileName(i));
    if (i % 50 === 0) mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, `line one of ${i}\nline two\nline three\n`);
  }
  git(dir, home, 'add', '-A');
  git(dir, home, 'commit', '-q', '-m', 'base');
  const stride = Math.max(1, Math.floor(files / (modified + extra)));
  for (let i = 0, changed = 0; i < files && changed < modified + extra; i += stride, changed++) {
    writeFileSync(join(dir, fileName(i)), `changed ${i}\nline two\n`);
    if (changed >= modified) git(dir, home, 'add', '--', fileName(i));
  }
  for (let i = 0; i < extra; i++) writeFileSync(join(dir, `d${i % 10}`, `new${i}.txt`), 'new\n');
  rmSync(home, { recursive: true, force: true });
}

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

const print = (state, r) =>
  console.log(
    `${state.padEnd(44)} worst ${r.worst.toFixed(1).padStart(7)} ms   median ${r.median.toFixed(1).padStart(6)} ms   ` +
      `over 100 ms: ${r.over100} of ${r.count}` + (r.lost ? `   (${r.lost} keys never arrived)` : ''),
  );

async function main() {
  const keep = process.env.BRISENVOLT_BENCH_REPO;
  const repo = keep ?? mkdtempSync(join(tmpdir(), 'brisenvolt-bench-repo-'));
  if (!keep || !existsSync(join(repo, '.git'))) buildRepo(repo);

  const x = await startXvfb();
  const home = tempHome();
  const session = await startSession(programEnv(x, home.dir, gitEnv(home.dir)));
  const { browser } = session;
  try {
    await waitFor(() => browser.execute(() => document.getElementById('root')?.childElementCount > 0), {
      what: 'the page to mount',
    });
    const windowId = await waitFor(() => xdotool(x.display, 'search', '--onlyvisible', '--name', '^Brisenvolt$').split('\n')[0], {
      what: 'the window',
    });
    xdotool(x.display, 'windowfocus', '--sync', windowId);
    await sleep(3500); // past the first agents polls
    print('no repository selected (agents polled)', await measure(browser, x.display));

    await invoke(browser, 'register_repo', { path: repo });
    await browser.refresh();
    const row = await browser.$(`li.repo-list__item[data-repo-path="${repo}"]`);
    await row.waitForExist({ timeout: 60000 });
    await row.click();
    const message = await browser.$('.commit-box__message');
    await message.waitForExist({ timeout: 120000 });
    await (await browser.$('.primary-action-bar button')).waitForExist({ timeout: 120000 });
    await message.click();
    xdotool(x.display, 'windowfocus', '--sync', windowId);
    await sleep(6000); // one full poll of status and changes
    print(`${files}-file repository selected (polled)`, await measure(browser, x.display));
  } finally {
    await session.stop();
    await x.stop();
    await home.remove();
    if (!keep) rmSync(repo, { recursive: true, force: true });
  }
}

await main();
