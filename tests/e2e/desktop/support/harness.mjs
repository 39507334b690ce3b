// Starts what the desktop tests need: a private X server, WebKitWebDriver, and the real program
// with a temporary HOME. Nothing here downloads a browser or a driver.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, accessSync, constants, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';
import { remote } from 'webdriverio';

export const program = resolve(
  process.env.BRISENVOLT_DESKTOP ?? join(import.meta.dirname, '../../../build/dev/apps/desktop/host/brisenvolt-desktop'),
);
accessSync(program, constants.X_OK);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// Xvfb picks a free display itself and reports it on a pipe.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let text = '';
  const display = await new Promise((resolvePromise, reject) => {
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolvePromise(`:${text.trim()}`);
    });
    child.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => stopChild(child) };
}

async function stopChild(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once('exit', r));
  child.kill(signal);
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(timer);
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

export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), 'brisenvolt-desktop-e2e-'));
  // WebKit's helper processes may still be writing below HOME for a moment after the program ends.
  const remove = () => {
    for (let attempt = 0; ; attempt++) {
      try {
        rmSync(dir, { recursive: true, force: true });
        return;
      } catch (error) {
        if (attempt >= 50 || !['ENOTEMPTY', 'EBUSY'].includes(error.code)) throw error;
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
      }
    }
  };
  return { dir, remove };
}

// The environment of the program: a temporary HOME and nothing of the caller's configuration.
// git's identity and an isolated configuration, for tests that make commits.
export const gitIdentity = {
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Desk Test',
  GIT_AUTHOR_EMAIL: 'desk@example.invalid',
  GIT_COMMITTER_NAME: 'Desk Test',
  GIT_COMMITTER_EMAIL: 'desk@example.invalid',
};

// Makes `dir`/alpha with one commit, pushed to the bare `dir`/remote.git as its upstream. `git` runs
// git in a folder: git(cwd, ...args).
export function pushedRepo(git, dir) {
  const remote = join(dir, 'remote.git');
  const repo = join(dir, 'alpha');
  git(dir, 'init', '-q', '--bare', '-b', 'main', remote);
  git(dir, 'init', '-q', '-b', 'main', repo);
  writeFileSync(join(repo, 'README.md'), '# alpha\n');
  git(repo, 'add', 'README.md');
  git(repo, 'commit', '-q', '-m', 'initial');
  git(repo, 'remote', 'add', 'origin', remote);
  git(repo, 'push', '-q', '-u', 'origin', 'main');
  return { repo, remote };
}

export function programEnv(display, home, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    DISPLAY: display,
    HOME: home,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    LANG: 'C.UTF-8',
  };
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  return env;
}

// Runs the program directly (no driver) and collects its output until `until` says enough.
// It runs in `cwd` (default: its HOME), so that a relative HOME stays inside the test's folder.
export async function launchProgram(env, { until, timeout = 20000, cwd = env.HOME } = {}) {
  const child = spawn(program, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  // `running`: still up when `until` was satisfied (and then stopped with SIGTERM).
  const out = { stdout: '', stderr: '', code: null, running: false };
  child.stdout.on('data', (d) => (out.stdout += d));
  child.stderr.on('data', (d) => (out.stderr += d));
  const exited = new Promise((r) => child.once('exit', (code) => r((out.code = code))));
  try {
    await Promise.race([waitFor(() => until(out), { timeout, what: 'the program' }), exited]);
  } finally {
    out.running = child.exitCode === null && child.signalCode === null;
    await stopChild(child);
  }
  return out;
}

// WebKitWebDriver launches the program itself, with our environment plus its own
// WEBKIT_INSPECTOR_SERVER.
export async function startSession(env) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const logs = { stdout: '', stderr: '' };
  driver.stdout.on('data', (d) => (logs.stdout += d));
  driver.stderr.on('data', (d) => (logs.stderr += d));
  await waitFor(
    () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false),
    { what: 'WebKitWebDriver' },
  );
  const browser = await remote({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'error',
    connectionRetryCount: 0,
    capabilities: { 'webkitgtk:browserOptions': { binary: program, args: [] } },
  });
  return {
    browser,
    logs,
    async stop() {
      await browser.deleteSession().catch(() => {});
      await stopChild(driver);
    },
  };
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

export { existsSync };

// Native dialogs live outside the web view, so the tests reach them through the X server.
export function xdotool(display, ...args) {
  try {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, stdio: 'pipe' })
      .toString()
      .trim();
  } catch {
    return '';
  }
}

export function visibleWindows(display) {
  return new Set(xdotool(display, 'search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean));
}

// Waits for a window that was not visible before, focuses it, and returns its id.
export async function newWindow(display, known) {
  const id = await waitFor(() => [...visibleWindows(display)].find((w) => !known.has(w)), { what: 'a dialog window' });
  // A freshly mapped GTK dialog drops keys for a moment.
  await sleep(500);
  await waitFor(
    () => {
      xdotool(display, 'windowfocus', '--sync', id);
      return xdotool(display, 'getwindowfocus') === id;
    },
    { what: 'the dialog to take the focus', interval: 200 },
  );
  await sleep(300);
  return id;
}


// Asks a window to close as a window manager's close button does: the WM_DELETE_WINDOW message
// of the window's WM_PROTOCOLS. There is no window manager under Xvfb, and xdotool's windowclose
// destroys the window outright, which GTK takes for an X error rather than a close; so this
// speaks the few X11 requests itself.
export async function closeWindow(display, windowId) {
  const socket = net.createConnection(`/tmp/.X11-unix/X${display.replace(/^:/, '').split('.')[0]}`);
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
  socket.destroy();
}

import { chmodSync, mkdirSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';

// Whether a process runs; a zombie has ended, only its parent has not collected it yet.
export function processAlive(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
  } catch {
    return false;
  }
}

// Live processes of the git program working in `folder`, as their command lines.
export function gitProcessesIn(folder) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || !processAlive(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (cmd[0].endsWith('git') && readlinkSync(`/proc/${entry}/cwd`) === folder) found.push(cmd.join(' '));
    } catch {}
  }
  return found;
}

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
  const windowId = xdotool(display, 'search', '--onlyvisible', '--name', '^Brisenvolt$').split('\n')[0];
  return { windowId, pid: Number(xdotool(display, 'getwindowpid', windowId)) };
}

// A stand-in for ssh, for remotes written "fakehost:<path>": it notes its pid in marks/ssh.pids,
// waits until release() has been called, then serves the git command locally. With ignoreTerm it
// ignores SIGTERM, so that ending git takes the program's whole grace. With holdOutput it first
// starts a process in a session of its own that keeps git's error output open until released;
// escaped() lists those. `env` goes into programEnv's extras.
export function blockingSsh(dir, { ignoreTerm = false, holdOutput = false } = {}) {
  const marks = join(dir, 'marks');
  const script = join(dir, 'fake-ssh');
  mkdirSync(marks, { recursive: true });
  const wait = 'while [ ! -e "$BRISENVOLT_TEST_MARKS/release" ]; do sleep 0.1; done';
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
