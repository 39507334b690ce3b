// CPU cost of the idle window: seconds of CPU per 10 s of the web process and of the program, with
// 0, 1 and 5 generating agents listed. The figures are printed, never asserted.
//
// Usage: node bench/desktop-cpu/cpu.mjs [path to brisenvolt-desktop]
// BENCH_COUNTS lists the agent counts to measure ("0,1,5"); BENCH_STYLE is CSS added to the page
// before measuring, to try a change of the stylesheet without building the program again;
// BENCH_ENV is a JSON object of environment variables added to the program's, to try WebKit's own
// settings (for example {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}).
// The program runs under its own Xvfb in a process-id namespace of its own (in-own-pids.sh), so that
// only the fake agents started there are listed. Needs root (for the namespace), Xvfb,
// WebKitWebDriver and the desktop tests' packages (tests/e2e/desktop: npm ci).
import { readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '../..');
const realProgram = realpathSync(
  process.argv[2] ?? process.env.BRISENVOLT_DESKTOP ?? join(root, 'build/dev/apps/desktop/host/brisenvolt-desktop'),
);
// The harness launches whatever BRISENVOLT_DESKTOP names; here that is the namespace wrapper.
process.env.BRISENVOLT_DESKTOP = join(import.meta.dirname, 'in-own-pids.sh');
const { startXvfb, startSession, tempHome, programEnv, waitFor, sleep } = await import(
  '../../tests/e2e/desktop/support/harness.mjs'
);

const WINDOW_S = Number(process.env.BENCH_WINDOW_S ?? 10);
const SETTLE_MS = 4000;
const CLK_TCK = 100;

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The name may hold blanks and parentheses; the fields after it are plain numbers.
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
  } catch {
    return undefined;
  }
}

function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
}

function allPids() {
  return readdirSync('/proc')
    .filter((n) => /^\d+$/.test(n))
    .map(Number);
}

// The program as seen from outside its namespace, and the web process below it.
function findProcesses() {
  const pids = allPids();
  const program = pids.find((p) => exeOf(p) === realProgram);
  if (program === undefined) return undefined;
  const children = new Map();
  for (const p of pids) {
    const s = readStat(p);
    if (s) children.set(p, s.ppid);
  }
  const below = (ancestor, p) => {
    for (let q = children.get(p); q !== undefined && q > 1; q = children.get(q)) if (q === ancestor) return true;
    return false;
  };
  const web = pids.find((p) => below(program, p) && (exeOf(p) ?? '').endsWith('/WebKitWebProcess'));
  if (web === undefined) return undefined;
  return { program, web };
}

async function measure(agents) {
  const x = await startXvfb();
  const home = tempHome();
  const env = programEnv(x, home.dir, {
    ...JSON.parse(process.env.BENCH_ENV ?? '{}'),
    BENCH_AGENTS: String(agents),
    BENCH_PROGRAM: realProgram,
  });
  const session = await startSession(env);
  try {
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
    const procs = await waitFor(findProcesses, { what: 'the program and its web process' });
    await sleep(SETTLE_MS);
    const before = { web: readStat(procs.web).ticks, program: readStat(procs.program).ticks };
    await sleep(WINDOW_S * 1000);
    const after = { web: readStat(procs.web).ticks, program: readStat(procs.program).ticks };
    const per10 = (k) => ((after[k] - before[k]) / CLK_TCK) * (10 / WINDOW_S);
    return { web: per10('web'), program: per10('program') };
  } finally {
    await session.stop();
    await x.stop();
    await home.remove();
  }
}

console.log(`CPU seconds per 10 s (window ${WINDOW_S} s), ${realProgram}`);
console.log('generating agents | web process | program');
for (const agents of (process.env.BENCH_COUNTS ?? '0,1,5').split(',').map(Number)) {
  const r = await measure(agents);
  console.log(`${String(agents).padStart(17)} | ${r.web.toFixed(2).padStart(11)} | ${r.program.toFixed(2).padStart(7)}`);
}
