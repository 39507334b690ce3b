// Memory of the idle window: the proportional set size (PSS, from /proc/<pid>/smaps_rollup) of the
// program and of every process below it (WebKit's web and network processes and any other), in
// MiB, per process and in total. No repository is selected and no agent is listed; the window is
// left to settle first. Each figure is the median of BENCH_RUNS runs, each a fresh X server and
// program, with the least and the most beside it. The figures are printed, never asserted.
//
// Usage: node bench/window/memory.mjs [path to brisenvolt-desktop], or run.sh memory [path]
// Settings (environment):
//   BENCH_RUNS      runs (3)
//   BENCH_SETTLE_S  seconds between the page's first display and the reading (8)
//   BENCH_ENV       a JSON object of environment variables added to the program's
// The program runs in a process-id namespace of its own (../desktop-cpu/in-own-pids.sh), so that no
// agent running on the machine is listed. Needs root (for the namespace), Xvfb, WebKitWebDriver and
// the desktop tests' packages (tests/e2e/desktop: npm ci).
import { realpathSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { markEnv, programTree, pssKiB, runs, setting, spread } from './figures.mjs';

const root = resolve(import.meta.dirname, '../..');
const realProgram = realpathSync(
  process.argv[2] ?? process.env.BRISENVOLT_DESKTOP ?? join(root, 'build/dev/apps/desktop/host/brisenvolt-desktop'),
);
// The harness launches whatever BRISENVOLT_DESKTOP names; here that is the namespace wrapper.
process.env.BRISENVOLT_DESKTOP = join(import.meta.dirname, '../desktop-cpu/in-own-pids.sh');
const { startXvfb, startSession, tempHome, programEnv, waitFor, sleep } = await import(
  '../../tests/e2e/desktop/support/harness.mjs'
);

const RUNS = runs();
const SETTLE_S = setting('BENCH_SETTLE_S', 8);

// PSS in MiB by process name, processes of one name added up, with how many there were.
async function measure() {
  const x = await startXvfb();
  const home = tempHome();
  const env = programEnv(x, home.dir, {
    ...JSON.parse(process.env.BENCH_ENV ?? '{}'),
    ...markEnv(),
    BENCH_AGENTS: '0',
    BENCH_PROGRAM: realProgram,
  });
  let session;
  try {
    session = await startSession(env);
    const { browser } = session;
    await waitFor(() => browser.execute(() => document.querySelector('.placeholder') !== null), {
      what: 'the page with no repository selected',
    });
    await waitFor(() => programTree(realProgram)?.some((p) => p.name === 'WebKitWebProcess'), {
      what: 'the program and its web process',
    });
    await sleep(SETTLE_S * 1000);
    const byName = new Map();
    for (const p of programTree(realProgram)) {
      const kib = pssKiB(p.pid);
      if (kib === undefined) continue;
      const seen = byName.get(p.name) ?? { mib: 0, count: 0 };
      byName.set(p.name, { mib: seen.mib + kib / 1024, count: seen.count + 1 });
    }
    return byName;
  } finally {
    await session?.stop();
    await x.stop();
    await home.remove();
  }
}

const all = [];
for (let run = 1; run <= RUNS; run++) {
  const r = await measure();
  all.push(r);
  console.error(`run ${run}: ` + [...r].map(([name, v]) => `${name} ${v.mib.toFixed(1)}`).join(', '));
}

console.log(`PSS in MiB of the idle window (settled ${SETTLE_S} s), median (min–max) of ${RUNS} runs, ${realProgram}`);
const names = [...new Set(all.flatMap((r) => [...r.keys()]))];
const width = Math.max(5, ...names.map((n) => n.length + 4));
for (const name of names) {
  const counts = new Set(all.map((r) => r.get(name)?.count ?? 0));
  const label = counts.size === 1 && [...counts][0] === 1 ? name : `${name} ×${[...counts].join('/')}`;
  console.log(`${label.padEnd(width)} ${spread(all.map((r) => r.get(name)?.mib ?? 0), 1)}`);
}
console.log(`${'total'.padEnd(width)} ${spread(all.map((r) => [...r.values()].reduce((s, v) => s + v.mib, 0)), 1)}`);
