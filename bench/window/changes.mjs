// A repository of many changed files in the real window (WebKitGTK under Xvfb). Prints, each the
// median of BENCH_RUNS runs (a fresh X server and program each) with the least and the most:
// - first display: from the click on the repository's row to the first painted frame with the
//   changes list, and from the repo_diff reply's arrival in the page to that frame;
// - the page's JSON.parse of that reply, and the page's element count at first display;
// - the worst frame gap, and the gaps over 50 ms, while the same changes are polled again;
// - repo_diff called through the bridge alone, in turn with `git diff HEAD` run from here, and the
//   median of their ratios pair by pair.
// Times are taken inside the page (performance.now()); "painted" is the frame after the one whose
// animation-frame callback first saw the list. The figures are printed, never asserted.
//
// Usage: node bench/window/changes.mjs [path to brisenvolt-desktop], or run.sh changes [path]
// Settings (environment):
//   BENCH_RUNS             runs (3)
//   BENCH_FILES            changed files (4000: a repo_diff reply of about 2.7 MB)
//   BENCH_GAP_S            seconds of frames watched while the page polls (16; it polls every 5 s)
//   BENCH_CALLS            repo_diff calls through the bridge, and git diff runs, per run (5)
//   BRISENVOLT_BENCH_REPO  keep the repository in this folder and reuse it on later runs
// Needs Xvfb, WebKitWebDriver, git and the desktop tests' packages (tests/e2e/desktop: npm ci).
import { execFileSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { median, runs, setting, spread } from './figures.mjs';
import { changesRepo, gitEnv } from './repos.mjs';

if (process.argv[2]) process.env.BRISENVOLT_DESKTOP = realpathSync(process.argv[2]);
const { startXvfb, startSession, tempHome, programEnv, invoke, waitFor, withDeadline, sleep } = await import(
  '../../tests/e2e/desktop/support/harness.mjs'
);

const RUNS = runs();
const FILES = Math.floor(setting('BENCH_FILES', 4000));
const GAP_S = setting('BENCH_GAP_S', 16);
const CALLS = Math.floor(setting('BENCH_CALLS', 5));

// Page side, before the click: the bridge parses each reply with the global JSON.parse when the
// reply arrives, so a wrapper sees the arrival of every changes reply and times its parse. A
// changes reply is told by its tag, which only the changes are sent with, and by its lists.
function installProbe() {
  const parse = JSON.parse;
  const bench = { parses: [] };
  window.__bench = bench;
  JSON.parse = function (text, reviver) {
    const start = performance.now();
    const value = parse.call(this, text, reviver);
    const ms = performance.now() - start;
    // The page sends the tag of the changes it shows: a reply is {tag, value} or, unchanged, {tag}.
    const reply = value?.value;
    if (typeof text === 'string' && typeof reply?.tag === 'string' && (reply.value === undefined || Array.isArray(reply.value.unstaged)))
      bench.parses.push({ start, ms, bytes: text.length });
    return value;
  };
}

// Clicks the row from inside the page, so that the click and the frames share one clock.
function clickAndWatch(path) {
  const bench = window.__bench;
  const watch = () => {
    if (!document.querySelector('article.diff-file')) return requestAnimationFrame(watch);
    bench.seen = performance.now();
    requestAnimationFrame(() => {
      bench.painted = performance.now();
      bench.elements = document.getElementsByTagName('*').length;
      bench.cards = document.querySelectorAll('article.diff-file').length;
    });
  };
  requestAnimationFrame(watch);
  const row = document.querySelector(`li.repo-list__item[data-repo-path="${CSS.escape(path)}"]`);
  bench.click = performance.now();
  row.click();
}

function watchGaps(seconds) {
  const bench = window.__bench;
  bench.gaps = [];
  bench.pollsBefore = bench.parses.length;
  let last;
  let end;
  const tick = (t) => {
    if (last !== undefined) bench.gaps.push(t - last);
    last = t;
    end ??= t + seconds * 1000;
    if (t < end) requestAnimationFrame(tick);
    else bench.gapsDone = true;
  };
  requestAnimationFrame(tick);
}

// One repo_diff through the bridge, timed in the page.
function timeCall(path, done) {
  const start = performance.now();
  window.__BRISENVOLT__.invoke('repo_diff', { path }).then(
    () => done({ ms: performance.now() - start }),
    (e) => done({ failed: String(e) }),
  );
}

const pageState = (browser) => browser.execute(() => window.__bench);

async function oneRun(repo) {
  const x = await startXvfb();
  const home = tempHome();
  let session;
  try {
    session = await startSession(programEnv(x, home.dir, gitEnv(home.dir)));
    const { browser } = session;
    const row = `li.repo-list__item[data-repo-path="${repo}"]`;
    const registered = await invoke(browser, 'register_repo', { path: repo });
    if (!registered.value) throw new Error(`register_repo: ${registered.rejected}`);
    const reload = async () => {
      await browser.refresh();
      await (await browser.$(row)).waitForExist({ timeout: 60000 });
      await sleep(4000); // past the page's start-up and the first agents polls
    };
    await reload();

    // First display.
    await browser.execute(installProbe);
    await browser.execute(clickAndWatch, repo);
    const shown = await waitFor(
      async () => {
        const b = await pageState(browser);
        return b.painted !== undefined && b.parses.length > 0 && b;
      },
      { timeout: 180000, interval: 250, what: 'the changes list to be painted' },
    );
    const reply = shown.parses[0];

    // Equal re-polls, once the first display's own work is over.
    await sleep(3000);
    await browser.execute(watchGaps, GAP_S);
    await sleep(GAP_S * 1000);
    const watched = await waitFor(
      async () => {
        const b = await pageState(browser);
        return b.gapsDone && b;
      },
      { timeout: 60000, interval: 250, what: 'the frame watch to end' },
    );

    // The command alone, with nothing selected (so nothing polls the repository), in turn with
    // git diff, pair by pair, so that a change of the machine's speed hits both alike.
    await reload();
    const bridgeMs = [];
    const gitMs = [];
    for (let i = 0; i < CALLS; i++) {
      const call = await withDeadline(browser.executeAsync(timeCall, repo), 120000, 'a repo_diff call');
      if (call.failed) throw new Error(`repo_diff: ${call.failed}`);
      bridgeMs.push(call.ms);
      const start = performance.now();
      execFileSync('git', ['diff', 'HEAD'], { cwd: repo, env: gitEnv(home.dir), stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 30 });
      gitMs.push(performance.now() - start);
    }

    return {
      bytes: reply.bytes,
      fromClick: shown.painted - shown.click,
      fromReply: shown.painted - reply.start,
      parse: reply.ms,
      elements: shown.elements,
      cards: shown.cards,
      worstGap: Math.max(...watched.gaps),
      over50: watched.gaps.filter((g) => g > 50).length,
      polls: watched.parses.length - watched.pollsBefore,
      bridge: median(bridgeMs),
      git: median(gitMs),
      ratio: median(bridgeMs.map((ms, i) => ms / gitMs[i])),
    };
  } finally {
    await session?.stop();
    await x.stop();
    await home.remove();
  }
}

const repo = changesRepo(FILES, process.env.BRISENVOLT_BENCH_REPO);
try {
  const all = [];
  for (let run = 1; run <= RUNS; run++) {
    const r = await oneRun(repo.dir);
    all.push(r);
    console.error(
      `run ${run}: click to painted ${r.fromClick.toFixed(0)} ms, reply to painted ${r.fromReply.toFixed(0)} ms, ` +
        `parse ${r.parse.toFixed(1)} ms, ${r.elements} elements, worst gap ${r.worstGap.toFixed(0)} ms ` +
        `(${r.over50} over 50 ms, ${r.polls} polls), repo_diff ${r.bridge.toFixed(0)} ms, git diff ${r.git.toFixed(0)} ms`,
    );
  }
  const col = (k, digits = 0) => spread(all.map((r) => r[k]), digits);
  console.log(
    `${FILES} changed files, repo_diff reply ${(all[0].bytes / 1e6).toFixed(2)} MB; ` +
      `median (min–max) of ${RUNS} runs; window 1280x800`,
  );
  const line = (label, value) => console.log(`${label.padEnd(48)} ${value}`);
  line('first display: click to painted list, ms', col('fromClick'));
  line('first display: reply arrival to painted list, ms', col('fromReply'));
  line("the page's JSON.parse of the reply, ms", col('parse', 1));
  line('elements in the page at first display', `${col('elements')} (diff cards: ${col('cards')})`);
  line(`re-polls over ${GAP_S} s: worst frame gap, ms`, `${col('worstGap')} (polls seen: ${col('polls')})`);
  line(`re-polls over ${GAP_S} s: frame gaps over 50 ms`, col('over50'));
  line(`repo_diff through the bridge, median of ${CALLS}, ms`, col('bridge'));
  line(`git diff HEAD from node, median of ${CALLS}, ms`, col('git'));
  line(`repo_diff / git diff HEAD, median of ${CALLS} pairs`, col('ratio', 2));
} finally {
  repo.remove();
}
