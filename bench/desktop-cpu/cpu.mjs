// CPU cost of the idle window: seconds of CPU per 10 s of the web process, of the program, and of
// the two together, at several window sizes with 0, 1 and 5 generating agents listed. Each figure
// is the median of BENCH_RUNS runs, each a fresh X server and program, with the least and the most
// beside it. The figures are printed, never asserted.
//
// Usage: node bench/desktop-cpu/cpu.mjs [path to brisenvolt-desktop]
// Settings (environment):
//   BENCH_RUNS      runs per figure (3)
//   BENCH_SIZES     window sizes, WIDTHxHEIGHT separated by commas ("900x600,1920x1080"); the window
//                   is resized through WebDriver and left to settle before measuring, since a
//                   resize costs a compositing burst
//   BENCH_COUNTS    agent counts ("0,1,5")
//   BENCH_WINDOW_S  seconds measured (10)
//   BENCH_SETTLE_S  seconds between the resize and the measurement (8)
//   BENCH_STYLE     CSS added to the page before measuring, to try a change of the stylesheet
//                   without building the program again
//   BENCH_ENV       a JSON object of environment variables added to the program's, to try WebKit's
//                   own settings (for example {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
// The program runs under an X server whose screen holds the largest size, in a process-id
// namespace of its own (in-own-pids.sh), so that only the fake agents started there are listed.
// Needs root (for the namespace), Xvfb, WebKitWebDriver and the desktop tests' packages
// (tests/e2e/desktop: npm ci).
import { realpathSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  markEnv, programTree, readStat, runs, setting, sizes, spread, startScreen,
} from '../window/figures.mjs';

const root = resolve(import.meta.dirname, '../..');
const realProgram = realpathSync(
  process.argv[2] ?? process.env.BRISENVOLT_DESKTOP ?? join(root, 'build/dev/apps/desktop/host/brisenvolt-desktop'),
);
// The harness launches whatever BRISENVOLT_DESKTOP names; here that is the namespace wrapper.
process.env.BRISENVOLT_DESKTOP = join(import.meta.dirname, 'in-own-pids.sh');
const { startSession, tempHome, programEnv, waitFor, sleep } = await import('../../tests/e2e/desktop/support/harness.mjs');

const WINDOW_S = setting('BENCH_WINDOW_S', 10);
const SETTLE_S = setting('BENCH_SETTLE_S', 8);
const RUNS = runs();
const SIZES = sizes();
const COUNTS = (process.env.BENCH_COUNTS ?? '0,1,5').split(',').map(Number);
const CLK_TCK = 100;
const screen = {
  width: Math.max(1600, ...SIZES.map((s) => s.width)),
  height: Math.max(1000, ...SIZES.map((s) => s.height)),
};

function findProcesses() {
  const tree = programTree(realProgram);
  const web = tree?.find((p) => p.name === 'WebKitWebProcess');
  return web && { program: tree[0].pid, web: web.pid };
}

async function measure(size, agents) {
  const x = await startScreen(screen.width, screen.height);
  const home = tempHome();
  const env = programEnv(x, home.dir, {
    ...JSON.parse(process.env.BENCH_ENV ?? '{}'),
    ...markEnv(),
    BENCH_AGENTS: String(agents),
    BENCH_PROGRAM: realProgram,
  });
  let session;
  try {
    session = await startSession(env);
    const { browser } = session;
    await waitFor(
      () =>
        browser.execute(
          (n) =>
            document.querySelectorAll('.agents:not(.target-agents) .agents__item').length === n &&
            document.querySelectorAll('.agent-status--generating').length === n,
          agents,
        ),
      { timeout: 30000, what: `${agents} generating agents in the panel` },
    );
    if (process.env.BENCH_STYLE) {
      await browser.execute((css) => {
        const style = document.createElement('style');
        style.textContent = css;
        document.head.append(style);
      }, process.env.BENCH_STYLE);
    }
    await browser.setWindowSize(size.width, size.height);
    const [w, h] = await browser.execute(() => [window.innerWidth, window.innerHeight]);
    if (w !== size.width || h !== size.height) console.error(`asked for ${size.label}, the page has ${w}x${h}`);
    const procs = await waitFor(findProcesses, { what: 'the program and its web process' });
    await sleep(SETTLE_S * 1000);
    const ticks = () => ({ web: readStat(procs.web).ticks, program: readStat(procs.program).ticks });
    const before = ticks();
    await sleep(WINDOW_S * 1000);
    const after = ticks();
    const per10 = (k) => ((after[k] - before[k]) / CLK_TCK) * (10 / WINDOW_S);
    return { web: per10('web'), program: per10('program'), sum: per10('web') + per10('program') };
  } finally {
    await session?.stop();
    await x.stop();
    await home.remove();
  }
}

// The runs go round all sizes and counts in turn, so that a change of the machine's load spreads
// over every figure alike.
const results = new Map();
for (let run = 1; run <= RUNS; run++) {
  for (const size of SIZES) {
    for (const agents of COUNTS) {
      const r = await measure(size, agents);
      const key = `${size.label} ${agents}`;
      results.set(key, [...(results.get(key) ?? []), r]);
      console.error(`run ${run}: ${size.label}, ${agents} agents: web ${r.web.toFixed(2)}, program ${r.program.toFixed(2)}`);
    }
  }
}

console.log(`CPU seconds per 10 s (window ${WINDOW_S} s, settled ${SETTLE_S} s), median (min–max) of ${RUNS} runs, ${realProgram}`);
console.log(`${'size'.padEnd(10)} | agents | ${'web process'.padEnd(17)} | ${'program'.padEnd(17)} | sum`);
for (const size of SIZES) {
  for (const agents of COUNTS) {
    const rs = results.get(`${size.label} ${agents}`);
    const col = (k) => spread(rs.map((r) => r[k]), 2).padEnd(17);
    console.log(`${size.label.padEnd(10)} | ${String(agents).padStart(6)} | ${col('web')} | ${col('program')} | ${col('sum').trim()}`);
  }
}
