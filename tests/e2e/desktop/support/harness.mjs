// Starts what the desktop tests need: a private X server with its own session bus,
// WebKitWebDriver, and the real program with a temporary HOME. Nothing here downloads a browser
// or a driver. Every wait has a deadline and fails naming what it waited for, and every process
// and folder made here is gone when its owner stops, on failure too. The deadlines are there to
// end a hang: they leave room for a machine whose cores are all busy several times over.
import { spawn, execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import {
  mkdtempSync, rmSync, accessSync, constants, writeFileSync, mkdirSync, chmodSync, readdirSync, readFileSync,
  readlinkSync, existsSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, sep } from 'node:path';
import net from 'node:net';
import { crc32, deflateSync } from 'node:zlib';
import { remote } from 'webdriverio';

export const program = resolve(
  process.env.BRISENVOLT_DESKTOP ?? join(import.meta.dirname, '../../../../build/dev/apps/desktop/host/brisenvolt-desktop'),
);
accessSync(program, constants.X_OK);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts a process that gets SIGTERM when this test process dies, so that a test run killed from
// outside (a suite's time limit) leaves no X server, bus or program behind.
const spawnTied = (command, args, options) =>
  spawn('setpriv', ['--pdeathsig', 'SIGTERM', command, ...args], options);

// Every process started for this test file carries this mark in its environment, so that one
// left behind is found whoever its parent was.
const runMark = `${process.pid}-${randomUUID()}`;
const MARK = 'BRISENVOLT_E2E_RUN';

// Settles like `promise`, or fails once `ms` have passed.
export function withDeadline(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), Math.max(0, ms));
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Polls `check` until it gives a truthy value. A check that does not return in time (a WebDriver
// call into a page that hangs) fails the wait as well.
export async function waitFor(check, { timeout = 60000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  const timedOut = () => new Error(`timed out after ${timeout} ms waiting for ${what}`);
  for (;;) {
    const value = await withDeadline(Promise.resolve().then(check), end - Date.now(), what).catch((error) => {
      // A check cut short by the deadline names the whole wait, not what was left of it.
      throw Date.now() >= end ? timedOut() : error;
    });
    if (value) return value;
    if (Date.now() >= end) throw timedOut();
    await sleep(Math.min(interval, end - Date.now()));
  }
}

// --- processes -----------------------------------------------------------------------------

const readProc = (pid, file) => readFileSync(`/proc/${pid}/${file}`, 'latin1');

// A zombie has ended; only its parent has not collected it yet.
export function alive(pid) {
  try {
    return !readProc(pid, 'stat').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return false;
  }
}

// The live processes of this machine that `match` picks, each as {pid, cmd, cwd, env}; what
// cannot be read about one (it ended meanwhile) reads as empty.
export function processes(match) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid || !alive(entry)) continue;
    const read = (file) => {
      try {
        return readProc(entry, file);
      } catch {
        return '';
      }
    };
    let cwd = '';
    try {
      cwd = readlinkSync(`/proc/${entry}/cwd`);
    } catch {}
    const info = {
      pid: Number(entry),
      cmd: read('cmdline').split('\0').filter(Boolean),
      cwd,
      get env() {
        return read('environ').split('\0');
      },
      get ppid() {
        return Number(read('stat').replace(/^.*\) /s, '').split(' ')[1]);
      },
    };
    if (match(info)) found.push(info);
  }
  return found;
}

// What a process is doing: its state, and each thread's state and the kernel function it waits
// in, so that a process that did not end tells a busy machine (runnable) from one that waits.
export function processState(pid) {
  const fields = (stat) => stat.replace(/^.*\) /s, '').split(' ');
  try {
    const threads = readdirSync(`/proc/${pid}/task`).map((tid) => {
      const read = (file) => {
        try {
          return readFileSync(`/proc/${pid}/task/${tid}/${file}`, 'latin1').trim();
        } catch {
          return '?';
        }
      };
      return `${read('comm')} ${fields(read('stat'))[0]} ${read('wchan') || '-'}`;
    });
    return `state ${fields(readProc(pid, 'stat'))[0]}, threads: ${threads.join(', ')}`;
  } catch {
    return 'gone';
  }
}

const describe = (list) =>
  list.map((p) => `${p.pid} ${p.cmd.join(' ').slice(0, 120)} (${processState(p.pid)})`).join('; ');

// Waits for the processes that `match` picks to end; any still running after `timeout` are
// killed, and the wait fails naming them and what they were doing.
export async function waitForNoProcesses(match, what, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const left = processes(match);
    if (left.length === 0) return;
    if (Date.now() >= end) {
      const named = describe(left);
      for (const p of left) {
        try {
          process.kill(p.pid, 'SIGKILL');
        } catch {}
      }
      throw new Error(`${what} still ran ${timeout} ms later and were killed: ${named}`);
    }
    await sleep(100);
  }
}

// Stops a child: SIGTERM, then its exit within the deadline. One that needs SIGKILL fails the
// stop, since a lost signal is a fault.
async function stopChild(child, what, timeout = 20000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  try {
    await withDeadline(gone, timeout, `${what} to end after SIGTERM`);
  } catch (error) {
    child.kill('SIGKILL');
    await withDeadline(gone, timeout, `${what} to end after SIGKILL`);
    throw error;
  }
}

// Reads lines from a child's stream until `pick` finds what it wants, the child exits, or the
// deadline passes.
function awaitLine(child, stream, pick, what, timeout = 60000) {
  let text = '';
  let onData;
  let onExit;
  const found = new Promise((resolvePromise, reject) => {
    onData = (d) => {
      text += d;
      const value = pick(text);
      if (value !== undefined) resolvePromise(value);
    };
    onExit = (code, signal) => reject(new Error(`${what}: the process exited (${code ?? signal}) first: ${text}`));
    stream.on('data', onData);
    child.once('exit', onExit);
  });
  return withDeadline(found, timeout, what).finally(() => {
    stream.off('data', onData);
    child.off('exit', onExit);
  });
}

// Runs every step of a teardown even when one fails, then fails with all their messages.
export async function stopAll(...steps) {
  const failures = [];
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length) throw new Error(failures.map((e) => e.message).join('\n'));
}

// --- display and session bus ---------------------------------------------------------------

// A private X server that picks a free display itself, with a session bus of its own for the
// programs on it (without one, GLib starts a bus through the X server that outlives the test).
// screenshot() reads what the screen shows. stop() ends both and checks that nothing started for
// this test file is still running.
export async function startXvfb({ width = 1600, height = 1000 } = {}) {
  // Xvfb keeps its screen in a file here, which is the screenshot: WebKit's own snapshot never
  // answers while a view that renders without compositing has nothing to repaint.
  const framebuffers = mkdtempSync(join(tmpdir(), 'brisenvolt-desktop-fb-'));
  const xvfb = spawnTied(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-fbdir', framebuffers, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const dropFramebuffers = () => rmSync(framebuffers, { recursive: true, force: true });
  let xvfbErrors = '';
  xvfb.stderr.on('data', (d) => (xvfbErrors += d));
  let display;
  try {
    display = `:${await awaitLine(xvfb, xvfb.stdio[3], (t) => (t.includes('\n') ? t.trim() : undefined), 'Xvfb to report its display')}`;
  } catch (error) {
    await stopChild(xvfb, 'Xvfb').catch(() => {});
    dropFramebuffers();
    throw new Error(`${error.message}\n${xvfbErrors}`);
  }

  const busHome = mkdtempSync(join(tmpdir(), 'brisenvolt-desktop-bus-'));
  const daemon = spawnTied('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    env: { PATH: process.env.PATH, HOME: busHome, DISPLAY: display, [MARK]: runMark },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let bus;
  try {
    bus = await awaitLine(daemon, daemon.stdout, (t) => (t.includes('\n') ? t.trim() : undefined), 'the session bus to report its address');
  } catch (error) {
    await stopChild(daemon, 'the session bus').catch(() => {});
    await stopChild(xvfb, 'Xvfb').catch(() => {});
    rmSync(busHome, { recursive: true, force: true });
    dropFramebuffers();
    throw error;
  }

  return {
    display,
    bus,
    screenshot: () => readFramebuffer(join(framebuffers, 'Xvfb_screen0')),
    stop: () =>
      stopAll(
        () => stopChild(daemon, 'the session bus'),
        () => stopChild(xvfb, 'Xvfb'),
        () => waitForNoProcesses((p) => p.env.includes(`${MARK}=${runMark}`), 'processes of this test file'),
        () => rmSync(busHome, { recursive: true, force: true }),
        dropFramebuffers,
      ),
  };
}

// Xvfb's framebuffer file: an XWD image whose header is big-endian, then the colour map, then
// the pixels, 32 bits each in the byte order the header gives. at(x, y) is [r, g, b].
function readFramebuffer(file) {
  const data = readFileSync(file);
  const field = (i) => data.readUInt32BE(i * 4);
  const [headerSize, version, format, width, height] = [field(0), field(1), field(2), field(4), field(5)];
  const [byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [field(7), field(11), field(12), field(19)];
  const masks = [field(14), field(15), field(16)];
  if (version !== 7 || format !== 2 || bitsPerPixel !== 32) {
    throw new Error(`unexpected framebuffer: version ${version}, format ${format}, ${bitsPerPixel} bits a pixel`);
  }
  const pixels = headerSize + ncolors * 12;
  const channel = (value, mask) => ((value & mask) >>> 0) / (mask & -mask);
  return {
    width,
    height,
    at(x, y) {
      const at = pixels + y * bytesPerLine + x * 4;
      const value = byteOrder === 0 ? data.readUInt32LE(at) : data.readUInt32BE(at);
      return masks.map((mask) => channel(value, mask));
    },
  };
}

// Writes the part `rect` ({x, y, width, height}) of a screenshot as a PNG file, for people to
// look at after a run.
export function savePng(file, shot, rect) {
  const rows = [];
  for (let y = rect.y; y < rect.y + rect.height; y++) {
    const row = Buffer.alloc(1 + rect.width * 3);
    for (let x = 0; x < rect.width; x++) row.set(shot.at(rect.x + x, y), 1 + x * 3);
    rows.push(row);
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(rect.width, 0);
  header.writeUInt32BE(rect.height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  writeFileSync(
    file,
    Buffer.concat([
      Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
      chunk('IHDR', header),
      chunk('IDAT', deflateSync(Buffer.concat(rows))),
      chunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

// Where the window `id` stands on the screen: its top left corner.
export function windowOrigin(display, id) {
  const shell = xdotool(display, 'getwindowgeometry', '--shell', id);
  const read = (name) => Number(shell.match(new RegExp(`^${name}=(-?\\d+)$`, 'm'))?.[1]);
  const origin = { x: read('X'), y: read('Y') };
  if (!Number.isFinite(origin.x) || !Number.isFinite(origin.y)) throw new Error(`no geometry for window ${id}`);
  return origin;
}

async function freePort() {
  return new Promise((resolvePromise, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
    server.on('error', reject);
  });
}

// --- folders and environment ---------------------------------------------------------------

// A temporary folder for HOME. remove() first waits for every process that works in it or has it
// as HOME (WebKit's helpers write there for a moment after the program ends), then removes it.
export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), 'brisenvolt-desktop-e2e-'));
  const inside = (path) => path === dir || path.startsWith(dir + sep);
  const uses = (p) => inside(p.cwd) || p.env.some((v) => v.startsWith('HOME=') && inside(resolve(p.cwd, v.slice(5))));
  return {
    dir,
    async remove() {
      try {
        await waitForNoProcesses(uses, `processes in ${dir}`);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

// git's identity and an isolated configuration, for tests that make commits.
export const gitIdentity = {
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Desk Test',
  GIT_AUTHOR_EMAIL: 'desk@example.invalid',
  GIT_COMMITTER_NAME: 'Desk Test',
  GIT_COMMITTER_EMAIL: 'desk@example.invalid',
};

// A git runner for the test's own fixtures: git(cwd, ...args) gives the trimmed output. Its bound
// ends a git that hangs; an add of thousands of files on a machine whose cores are all busy
// several times over has taken longer than half a minute.
export const gitIn = (env) => (cwd, ...args) =>
  execFileSync('git', args, { cwd, env, stdio: 'pipe', timeout: 180000 }).toString().trim();

// What the tests of a file that makes repositories share: a display, a temporary HOME, the
// program's environment there with git's identity, and a git runner in that environment.
// stop() ends the display and removes the HOME.
export async function gitDesk() {
  const x = await startXvfb();
  const home = tempHome();
  const env = programEnv(x, home.dir, gitIdentity);
  return { x, home, env, git: gitIn(env), stop: () => stopAll(() => x.stop(), () => home.remove()) };
}

// Makes `dir`/`name` with one commit on main, pushed to the bare `dir`/`name`-remote.git as its
// upstream. `git` runs git in a folder: git(cwd, ...args).
export function pushedRepo(git, dir, name = 'alpha') {
  const remote = join(dir, `${name}-remote.git`);
  const repo = join(dir, name);
  git(dir, 'init', '-q', '--bare', '-b', 'main', remote);
  git(dir, 'init', '-q', '-b', 'main', repo);
  writeFileSync(join(repo, 'README.md'), `# ${name}\n`);
  git(repo, 'add', 'README.md');
  git(repo, 'commit', '-q', '-m', 'initial');
  git(repo, 'remote', 'add', 'origin', remote);
  git(repo, 'push', '-q', '-u', 'origin', 'main');
  return { repo, remote };
}

// The environment of the program on the display `x` (from startXvfb): a temporary HOME, the
// display's session bus, and nothing of the caller's configuration. Values of `extra` win;
// undefined removes a variable.
export function programEnv(x, home, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    DISPLAY: x?.display,
    DBUS_SESSION_BUS_ADDRESS: x?.bus,
    HOME: home,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    LANG: 'C.UTF-8',
    [MARK]: runMark,
  };
  for (const [k, v] of Object.entries(extra)) env[k] = v;
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  return env;
}

// A stand-in for the desktop's default handler of links and folders, installed in `home`: it
// writes each address it is given as a line of home/opened.txt. Returns that file's lines.
export function installFakeHandler(home) {
  const opened = join(home, 'opened.txt');
  const script = join(home, 'fake-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const apps = join(home, '.local', 'share', 'applications');
  mkdirSync(apps, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel', 'inode/directory'];
  writeFileSync(
    join(apps, 'fake-handler.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake handler\nExec=${script} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.config', 'mimeapps.list'), `[Default Applications]\n${types.map((t) => `${t}=fake-handler.desktop`).join('\n')}\n`);
  return {
    lines() {
      try {
        return readFileSync(opened, 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    // True once no copy of the handler runs: every address handed over by then is written.
    idle: () => processes((p) => p.cmd.includes(script)).length === 0,
  };
}

// --- the program ---------------------------------------------------------------------------

// Runs the program directly (no driver) until `until(out, pid)` holds, then stops it with SIGTERM and
// collects all of its output. It runs in `cwd` (default: its HOME), so that a relative HOME stays
// inside the test's folder. `out.running`: still up when `until` held.
export async function launchProgram(env, { until, what = 'the program', timeout = 60000, cwd = env.HOME } = {}) {
  const child = spawnTied(program, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '', code: null, signal: null, running: false };
  child.stdout.on('data', (d) => (out.stdout += d));
  child.stderr.on('data', (d) => (out.stderr += d));
  let closed = false;
  const done = new Promise((r) =>
    child.once('close', (code, signal) => {
      out.code = code;
      out.signal = signal;
      closed = true;
      r();
    }),
  );
  try {
    await waitFor(() => closed || until(out, child.pid), { timeout, what });
  } finally {
    out.running = child.exitCode === null && child.signalCode === null;
    await stopChild(child, 'the program');
    await withDeadline(done, 20000, "the program's output to end");
  }
  return out;
}

// The ids of the visible windows named `name` (a regular expression) on the display.
// With `pid`, only the windows of that process: one that ended a moment ago may still be listed.
export const windowsNamed = (display, name, pid) =>
  xdotool(display, 'search', '--onlyvisible', ...(pid ? ['--all', '--pid', String(pid)] : []), '--name', name)
    .split('\n')
    .filter(Boolean);

// How long the driver gets to end a session, and the program then to end on its own. A driver
// stopped before the end has reached the program leaves its window open for good.
const SESSION_END_MS = 90000;
const PROGRAM_END_MS = 60000;

// WebKitWebDriver launches the program itself, with our environment plus its own
// WEBKIT_INSPECTOR_SERVER. stop() ends the session, the driver and the program.
export async function startSession(env) {
  let driver;
  let port;
  const logs = { stdout: '', stderr: '' };
  // A port found free can be taken before the driver binds it: then it exits, and another is tried.
  for (let attempt = 1; ; attempt++) {
    port = await freePort();
    driver = spawnTied('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    driver.stdout.on('data', (d) => (logs.stdout += d));
    driver.stderr.on('data', (d) => (logs.stderr += d));
    const status = () =>
      driver.exitCode !== null ||
      fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(5000) }).then((r) => r.ok, () => false);
    try {
      await waitFor(status, { what: `WebKitWebDriver to answer on port ${port}` });
    } catch (error) {
      await stopChild(driver, 'WebKitWebDriver').catch(() => {});
      throw new Error(`${error.message}\n${logs.stderr}`);
    }
    if (driver.exitCode === null) break;
    if (attempt === 3) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}: ${logs.stderr}`);
  }

  const launched = () => processes((p) => p.ppid === driver.pid);
  let programs = [];
  const ofSession = () => {
    if (programs.length === 0) programs = launched();
    const pids = new Set(programs.map((p) => p.pid));
    return (p) => pids.has(p.pid);
  };
  const end = () => {
    const program = ofSession();
    return stopAll(
      () => stopChild(driver, 'WebKitWebDriver'),
      () => waitForNoProcesses(program, 'the program of the session'),
    );
  };

  let browser;
  try {
    browser = await withDeadline(
      remote({
        hostname: '127.0.0.1',
        port,
        path: '/',
        logLevel: 'error',
        connectionRetryCount: 0,
        // One WebDriver request never waits longer than this.
        connectionRetryTimeout: 90000,
        capabilities: { 'webkitgtk:browserOptions': { binary: program, args: [] } },
      }),
      120000,
      'a WebDriver session with the program',
    );
  } catch (error) {
    await end().catch(() => {});
    throw new Error(`${error.message}\n${logs.stderr}`);
  }
  programs = launched();

  return {
    browser,
    logs,
    async stop() {
      // The session's end closes the window and the program ends on its own; only then is the
      // driver stopped. A window the test closed already has no session left to end, and one
      // that closes while the driver answers makes it answer "no such window".
      const asked = Date.now();
      const ended = await withDeadline(browser.deleteSession(), SESSION_END_MS, 'WebDriver to end the session').then(
        () => 'it ended',
        (error) => error.message.split('\n')[0],
      );
      const took = Date.now() - asked;
      await stopAll(
        () =>
          waitForNoProcesses(ofSession(), 'the program of the session', PROGRAM_END_MS).catch((error) => {
            throw new Error(`${error.message} (asked to end the session: ${ended}, after ${took} ms)`);
          }),
        () => stopChild(driver, 'WebKitWebDriver'),
      );
    },
  };
}

// A session whose page has mounted: its script ran and filled the root. A page that does not
// mount ends the session before the error is thrown.
export async function openWindow(env) {
  const session = await startSession(env);
  try {
    await waitFor(() => session.browser.execute(() => document.getElementById('root')?.childElementCount > 0), {
      what: 'the page to mount',
    });
  } catch (error) {
    await session.stop().catch(() => {});
    throw error;
  }
  return session;
}

// Calls the bridge from the page; settles as {value} or {rejected, type}. (A result with an
// "error" key would be taken for a WebDriver error.)
export async function invoke(browser, command, args) {
  return browser.executeAsync(
    (command, args, done) => {
      window.__BRISENVOLT__.invoke(command, args).then(
        (value) => done({ value }),
        (reason) => done({ rejected: reason, type: typeof reason }),
      );
    },
    command,
    args,
  );
}

// --- native windows ------------------------------------------------------------------------

// Native dialogs live outside the web view, so the tests reach them through the X server. A run
// that fails, or takes more than 20 s (windowfocus --sync waits for ever), answers ''.
export function xdotool(display, ...args) {
  try {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, stdio: 'pipe', timeout: 20000 })
      .toString()
      .trim();
  } catch {
    return '';
  }
}

// Visible windows with a name: the program's window and its dialogs.
export function visibleWindows(display) {
  return new Set(windowsNamed(display, '.*'));
}

// Every visible window, those without a name too (popups such as an entry's completion list).
export function allVisibleWindows(display) {
  return new Set(xdotool(display, 'search', '--onlyvisible', '--class', '.*').split('\n').filter(Boolean));
}

// Waits for a window that was not visible before, gives it the focus, and returns its id.
export async function newWindow(display, known) {
  const id = await waitFor(() => [...visibleWindows(display)].find((w) => !known.has(w)), { what: 'a dialog window' });
  await waitFor(
    () => {
      xdotool(display, 'windowfocus', '--sync', id);
      return xdotool(display, 'getwindowfocus') === id;
    },
    { what: 'the dialog to take the focus', interval: 200 },
  );
  return id;
}

// Types a path into the open chooser `dialog` on `display` and accepts it. While the field's
// completion list is shown it takes the Return key, so the key waits until the list has closed.
// The chooser drops a Return that comes while it is still busy with the typed path, now and then
// (the path stays in the field and the dialog open), so Return is pressed again, at most once a
// second, for as long as the dialog is open.
export async function typeIntoChooser(display, dialog, path) {
  const before = allVisibleWindows(display);
  xdotool(display, 'key', 'ctrl+l');
  xdotool(display, 'type', '--delay', '20', path);
  await waitFor(
    () => {
      const shown = allVisibleWindows(display);
      if (!shown.has(dialog)) return true;
      if ([...shown].every((w) => before.has(w))) xdotool(display, 'key', 'Return');
      return false;
    },
    { what: `the chooser to take ${path}`, interval: 1000 },
  );
}

// Asks a window to close as a window manager's close button does: the WM_DELETE_WINDOW message
// of the window's WM_PROTOCOLS. There is no window manager under Xvfb, and xdotool's windowclose
// destroys the window outright, which GTK takes for an X error rather than a close; so this
// speaks the few X11 requests itself.
export async function closeWindow(display, windowId) {
  const socket = net.createConnection(`/tmp/.X11-unix/X${display.replace(/^:/, '').split('.')[0]}`);
  try {
    await withDeadline(askToClose(socket, windowId), 20000, `the X server to take the close request for ${windowId}`);
  } finally {
    socket.destroy();
  }
}

async function askToClose(socket, windowId) {
  let buffer = Buffer.alloc(0);
  const waiting = [];
  socket.on('data', (d) => {
    buffer = Buffer.concat([buffer, d]);
    while (waiting.length && buffer.length >= waiting[0].size(buffer)) {
      const { size, resolve } = waiting.shift();
      const n = size(buffer);
      resolve(buffer.subarray(0, n));
      buffer = buffer.subarray(n);
    }
  });
  const read = (size) => new Promise((resolve) => {
    waiting.push({ size, resolve });
    socket.emit('data', Buffer.alloc(0));
  });
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  const setup = Buffer.alloc(12);
  setup.write('l', 0);
  setup.writeUInt16LE(11, 2);
  socket.write(setup);
  const accepted = await read((b) => (b.length >= 8 ? 8 + b.readUInt16LE(6) * 4 : Infinity));
  if (accepted[0] !== 1) throw new Error('the X server refused the connection');
  // Each request with a reply: the reply is 32 bytes plus its extra length.
  const reply = () => read((b) => (b.length >= 32 ? 32 + b.readUInt32LE(4) * 4 : Infinity));
  const atom = async (name) => {
    const padded = Math.ceil(name.length / 4) * 4;
    const request = Buffer.alloc(8 + padded);
    request.writeUInt8(16, 0); // InternAtom
    request.writeUInt16LE(2 + padded / 4, 2);
    request.writeUInt16LE(name.length, 4);
    request.write(name, 8);
    socket.write(request);
    return (await reply()).readUInt32LE(8);
  };
  const protocols = await atom('WM_PROTOCOLS');
  const deleteWindow = await atom('WM_DELETE_WINDOW');
  const window = Number(windowId);
  const send = Buffer.alloc(44);
  send.writeUInt8(25, 0); // SendEvent, to the client that made the window
  send.writeUInt16LE(11, 2);
  send.writeUInt32LE(window, 4);
  send.writeUInt8(33, 12); // ClientMessage
  send.writeUInt8(32, 13);
  send.writeUInt32LE(window, 16);
  send.writeUInt32LE(protocols, 20);
  send.writeUInt32LE(deleteWindow, 24);
  socket.write(send);
  const sync = Buffer.alloc(4);
  sync.writeUInt8(43, 0); // GetInputFocus: its reply means the event has been sent
  sync.writeUInt16LE(1, 2);
  socket.write(sync);
  await reply();
}

// --- calls in flight and stand-ins for the remote -------------------------------------------

// A process runs; a zombie has ended, only its parent has not collected it yet.
export const processAlive = alive;

// Live processes of the git program working in `folder`, as their command lines.
export const gitProcessesIn = (folder) =>
  processes((p) => (p.cmd[0] ?? '').endsWith('git') && p.cwd === folder).map((p) => p.cmd.join(' '));

// Starts a call in the page without waiting for it; callOutcome reads {value} or {rejected} once
// it has settled (null before), and window.__settled lists the keys in the order they settled.
export async function startCall(browser, key, command, args) {
  await browser.execute(
    (key, command, args) => {
      window.__calls ??= {};
      window.__settled ??= [];
      window.__calls[key] = null;
      window.__BRISENVOLT__.invoke(command, args).then(
        (value) => { window.__calls[key] = { value }; window.__settled.push(key); },
        (reason) => { window.__calls[key] = { rejected: reason }; window.__settled.push(key); },
      );
    },
    key, command, args,
  );
}
export const callOutcome = (browser, key) => browser.execute((key) => window.__calls?.[key] ?? null, key);

// The program's process: the one that made its window.
export function windowProcess(display) {
  const [windowId] = windowsNamed(display, '^Brisenvolt$');
  return { windowId, pid: windowId ? Number(xdotool(display, 'getwindowpid', windowId)) : 0 };
}

// A stand-in for ssh, for remotes written "fakehost:<path>": it notes its pid in marks/ssh.pids,
// waits until release() has been called, then serves the git command locally. With ignoreTerm it
// ignores SIGTERM, so that ending git takes the program's whole grace. With holdOutput it first
// starts a process in a session of its own that keeps git's error output open until released;
// escaped() lists those. Should nothing release them, both give up after two minutes. `env` goes
// into programEnv's extras.
export function blockingSsh(dir, { ignoreTerm = false, holdOutput = false } = {}) {
  const marks = join(dir, 'marks');
  const script = join(dir, 'fake-ssh');
  mkdirSync(marks, { recursive: true });
  const wait =
    'i=0; while [ ! -e "$BRISENVOLT_TEST_MARKS/release" ]; do i=$((i + 1)); [ $i -gt 1200 ] && exit 1; sleep 0.1; done';
  writeFileSync(
    script,
    '#!/bin/sh\n' +
      (ignoreTerm ? "trap '' TERM\n" : '') +
      (holdOutput ? `setsid sh -c 'echo $$ >> "$BRISENVOLT_TEST_MARKS/escaped.pids"; ${wait}' &\n` : '') +
      `echo $$ >> "$BRISENVOLT_TEST_MARKS/ssh.pids"\n${wait}\nexec sh -c "$2"\n`,
  );
  chmodSync(script, 0o755);
  const listed = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean).map(Number) : []);
  const pidsFile = join(marks, 'ssh.pids');
  return {
    env: { GIT_SSH_COMMAND: script, GIT_SSH_VARIANT: 'simple', BRISENVOLT_TEST_MARKS: marks },
    pids: () => listed(pidsFile),
    escaped: () => listed(join(marks, 'escaped.pids')),
    release: () => writeFileSync(join(marks, 'release'), ''),
    // Blocks again, and forgets the helpers seen so far.
    reset: () => {
      rmSync(join(marks, 'release'), { force: true });
      rmSync(pidsFile, { force: true });
    },
  };
}
