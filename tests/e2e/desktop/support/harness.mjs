// Starts what the desktop tests need: a private X server, WebKitWebDriver, and the real program
// with a temporary HOME. Nothing here downloads a browser or a driver.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, accessSync, constants } from 'node:fs';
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

