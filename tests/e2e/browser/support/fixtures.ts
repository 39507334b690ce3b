// One dev server, one fresh config folder and one fresh browser profile per test.
import { test as base, chromium, type BrowserContext, type Page } from '@playwright/test';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDevServer, withDeadline, type DevServer } from './devserver';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function chromiumPath(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  return '/usr/bin/chromium';
}

export interface Workspace {
  /** A scratch folder for repositories and files of this test. */
  dir: string;
  env: NodeJS.ProcessEnv;
  /** Runs git in `cwd` with this environment; gives its output, trimmed. */
  git(cwd: string, ...args: string[]): string;
  /** A git work tree with one commit, at `dir/name`. */
  makeRepo(name: string): string;
  /** Such a work tree whose main branch tracks a fresh bare remote, `dir/name-remote.git`. */
  makeRepoWithRemote(name: string): { repo: string; remote: string };
  /** A plain folder (not a repository) at `dir/name`. */
  makeFolder(name: string): string;
  writeFile(name: string, text: string): string;
  /** A long-running process whose command line names an agent, working in `cwd`. */
  spawnAgent(cwd: string, needle?: string): ChildProcess;
}

interface Fixtures {
  workspace: Workspace;
  server: DevServer;
  context: BrowserContext;
  page: Page;
}

export const test = base.extend<Fixtures>({
  // eslint-disable-next-line no-empty-pattern
  workspace: async ({}, use) => {
    const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'brisenvolt-e2e-')));
    const home = path.join(dir, '.home');
    fs.mkdirSync(home);
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_AUTHOR_NAME: 'Test',
      GIT_AUTHOR_EMAIL: 'test@example.invalid',
      GIT_COMMITTER_NAME: 'Test',
      GIT_COMMITTER_EMAIL: 'test@example.invalid',
    };
    const agents: ChildProcess[] = [];
    // The bound ends a git that hangs, and leaves a loaded machine minutes for thousands of files.
    const git = (cwd: string, ...args: string[]) =>
      execFileSync('git', args, { cwd, env, stdio: 'pipe', timeout: 180_000 }).toString().trim();
    const makeRepo = (name: string) => {
      const repo = path.join(dir, name);
      fs.mkdirSync(repo, { recursive: true });
      git(repo, 'init', '-q', '-b', 'main');
      fs.writeFileSync(path.join(repo, 'README.md'), `# ${name}\n`);
      git(repo, 'add', 'README.md');
      git(repo, 'commit', '-q', '-m', 'initial');
      return repo;
    };
    await use({
      dir,
      env,
      git,
      makeRepo,
      makeRepoWithRemote(name) {
        const remote = path.join(dir, `${name}-remote.git`);
        git(dir, 'init', '-q', '--bare', '-b', 'main', remote);
        const repo = makeRepo(name);
        git(repo, 'remote', 'add', 'origin', remote);
        git(repo, 'push', '-q', '-u', 'origin', 'main');
        return { repo, remote };
      },
      makeFolder(name) {
        const folder = path.join(dir, name);
        fs.mkdirSync(folder, { recursive: true });
        return folder;
      },
      writeFile(name, text) {
        const file = path.join(dir, name);
        fs.writeFileSync(file, text);
        return file;
      },
      spawnAgent(cwd, needle = '@anthropic-ai/claude-code') {
        const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)', needle], {
          cwd,
          stdio: 'ignore',
        });
        agents.push(child);
        return child;
      },
    });
    // The stand-in agents end before their folders go, also when the test failed.
    await Promise.all(
      agents.map(async (child) => {
        if (child.exitCode !== null || child.signalCode !== null) return;
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGKILL');
        await withDeadline(gone, 10_000, `the stand-in agent ${child.pid} to end`);
      }),
    );
    fs.rmSync(dir, { recursive: true, force: true });
  },

  server: async ({ workspace }, use) => {
    const configDir = path.join(workspace.dir, 'config');
    fs.mkdirSync(configDir);
    const server = await startDevServer(configDir, workspace.env);
    await use(server);
    await server.stop();
  },

  context: async ({ workspace }, use) => {
    const profile = fs.mkdtempSync(path.join(workspace.dir, 'profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath(),
      headless: true,
      args: CHROMIUM_ARGS,
    });
    await use(context);
    await context.close();
  },

  page: async ({ context }, use) => {
    const page = context.pages()[0] ?? (await context.newPage());
    // Counts the bridge's requests from their send until the page has read their replies, for
    // settle(). The bridge posts through the page's fetch, which this wraps.
    await page.addInitScript(() => {
      const counted = window as unknown as { __bridgeInFlight: number };
      counted.__bridgeInFlight = 0;
      const send = window.fetch.bind(window);
      window.fetch = (input, init) => {
        if (String(input) !== '/__bridge') return send(input, init);
        counted.__bridgeInFlight += 1;
        const done = () => (counted.__bridgeInFlight -= 1);
        return send(input, init).then(
          (response) => {
            const text = response.text.bind(response);
            response.text = () => text().finally(done);
            return response;
          },
          (error) => {
            done();
            throw error;
          },
        );
      };
    });
    await use(page);
  },
});

export const expect = test.expect;

/** Calls a backend command through the page's own bridge global, as the page would. */
export function invokeFromPage<T>(page: Page, command: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    ([c, a]) => (window as unknown as { __BRISENVOLT__: { invoke(c: string, a: unknown): Promise<unknown> } }).__BRISENVOLT__.invoke(c, a),
    [command, args] as const,
  ) as Promise<T>;
}

/**
 * Two rounds of: a ping through the page's own bridge, which hands its calls to the server one at
 * a time in call order, then a wait until the page has read the reply of every call it sent. Its
 * replies come back lane by lane, so the ping alone says nothing of calls in other lanes. After
 * the first round the page has had every earlier reply, and after the second the server has
 * answered whatever the page sent in reaction to them. A check that something was not sent or not
 * shown comes after this. `timeout` bounds each wait for the replies, where they carry slow work.
 */
export async function settle(page: Page, { timeout }: { timeout?: number } = {}): Promise<void> {
  for (let i = 0; i < 2; i++) {
    await invokeFromPage(page, 'ping');
    // Polled from here: the page's own timers may be paused (pauseClock).
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __bridgeInFlight: number }).__bridgeInFlight), { timeout })
      .toBe(0);
  }
}

/** Fake timers that stand still until the test moves them; call before the first navigation. */
export async function pauseClock(page: Page): Promise<void> {
  const start = new Date('2030-01-01T00:00:00Z');
  await page.clock.install({ time: start });
  await page.clock.pauseAt(new Date(start.getTime() + 1000));
}
