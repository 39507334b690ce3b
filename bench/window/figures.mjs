// What the window benchmarks share: their settings, the summary of several runs, the program's
// processes as /proc shows them, and an X server of a chosen size. Nothing here loads the desktop
// harness, so that a script may still point it at another program before loading it.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

// A positive number from the environment, else `fallback`.
export function setting(name, fallback) {
  const n = Number(process.env[name] ?? '');
  return n > 0 ? n : fallback;
}

export const runs = () => Math.floor(setting('BENCH_RUNS', 3));

export const sizes = () =>
  (process.env.BENCH_SIZES ?? '900x600,1920x1080').split(',').map((s) => {
    const [width, height] = s.trim().split('x').map(Number);
    if (!(width > 0 && height > 0)) throw new Error(`BENCH_SIZES: "${s}" is not WIDTHxHEIGHT`);
    return { width, height, label: `${width}x${height}` };
  });

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2;
}

// "median (min–max)" of the runs' figures; one run prints its figure alone.
export function spread(xs, digits = 0) {
  const f = (x) => x.toFixed(digits);
  if (xs.length === 1) return f(xs[0]);
  return `${f(median(xs))} (${f(Math.min(...xs))}–${f(Math.max(...xs))})`;
}

// --- processes -----------------------------------------------------------------------------

// Put into the program's environment, so that its process is told apart from copies of the same
// executable that other runs on the machine have started.
export const runMark = `BRISENVOLT_BENCH_RUN=${randomUUID()}`;
export const markEnv = () => {
  const [k, v] = runMark.split('=');
  return { [k]: v };
};

const read = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return undefined;
  }
};

export function readStat(pid) {
  const text = read(pid, 'stat');
  if (text === undefined) return undefined;
  // The name may hold blanks and parentheses; the fields after it are plain numbers.
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
}

export function exeOf(pid) {
  try {
    // A program rebuilt while it runs reads as "<path> (deleted)".
    return readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '');
  } catch {
    return undefined;
  }
}

const allPids = () => readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);

// This run's program (by its executable and the run's mark) and every process below it, as
// [{pid, name, cmd}], the program first. Fake agents started beside it are left out.
export function programTree(realProgram) {
  const pids = allPids();
  const program = pids.find(
    (p) => exeOf(p) === realProgram && (read(p, 'environ') ?? '').split('\0').includes(runMark),
  );
  if (program === undefined) return undefined;
  const parent = new Map();
  for (const p of pids) {
    const s = readStat(p);
    if (s) parent.set(p, s.ppid);
  }
  const below = (p) => {
    for (let q = parent.get(p); q !== undefined && q > 1; q = parent.get(q)) if (q === program) return true;
    return false;
  };
  return [program, ...pids.filter(below)]
    .map((pid) => ({ pid, name: basename(exeOf(pid) ?? '?'), cmd: (read(pid, 'cmdline') ?? '').split('\0') }))
    .filter((p) => !p.cmd.some((a) => a.endsWith('/spin.mjs')));
}

// Proportional set size in KiB: shared pages count in part, so that the figures of the processes
// add up to what they take together.
export function pssKiB(pid) {
  const m = /^Pss:\s+(\d+) kB/m.exec(read(pid, 'smaps_rollup') ?? '');
  return m ? Number(m[1]) : undefined;
}

// --- an X server of a chosen size ------------------------------------------------------------

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function firstLine(child, stream, what, timeout = 60000) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeout);
    stream.on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what}: the process exited (${code}) first`));
    });
  });
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  if (await Promise.race([gone.then(() => true), sleep(20000).then(() => false)])) return;
  child.kill('SIGKILL');
  await gone;
}

// Like the desktop harness's startXvfb, but with a screen of `width` x `height`, so that a window
// larger than the harness's screen is still shown whole (GTK paints only what is exposed).
export async function startScreen(width, height) {
  const tied = (command, args, options) => spawn('setpriv', ['--pdeathsig', 'SIGTERM', command, ...args], options);
  const mark = randomUUID();
  const xvfb = tied('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const busHome = mkdtempSync(join(tmpdir(), 'brisenvolt-bench-bus-'));
  let daemon;
  const end = async () => {
    if (daemon) await stop(daemon);
    await stop(xvfb);
    // The bus starts helpers of its own (the accessibility bus); they end with it.
    for (let i = 0; ; i++) {
      const left = allPids().filter((p) => (read(p, 'environ') ?? '').split('\0').includes(`BRISENVOLT_BENCH_SCREEN=${mark}`));
      if (left.length === 0) break;
      if (i === 100) {
        for (const p of left) process.kill(p, 'SIGKILL');
        break;
      }
      await sleep(100);
    }
    rmSync(busHome, { recursive: true, force: true });
  };
  try {
    const display = `:${await firstLine(xvfb, xvfb.stdio[3], 'Xvfb to report its display')}`;
    daemon = tied('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
      env: { PATH: process.env.PATH, HOME: busHome, DISPLAY: display, BRISENVOLT_BENCH_SCREEN: mark },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const bus = await firstLine(daemon, daemon.stdout, 'the session bus to report its address');
    return { display, bus, stop: end };
  } catch (error) {
    await end();
    throw error;
  }
}
