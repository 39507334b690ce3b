// Starts the test build of the backend that serves the compiled-in page over HTTP.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../../../..');

/** How long the server gets to start, to stop, or to answer one test request. */
const DEADLINE_MS = 30_000;

/** BRISENVOLT_DEVSERVER wins; otherwise the first build folder that holds the binary. */
export function findDevserver(): string {
  const fromEnv = process.env.BRISENVOLT_DEVSERVER;
  if (fromEnv) return fromEnv;
  const buildRoot = path.join(repoRoot, 'build');
  const candidates = fs.existsSync(buildRoot)
    ? fs.readdirSync(buildRoot).map((d) => path.join(buildRoot, d, 'tools/devserver/brisenvolt-devserver'))
    : [];
  const found = candidates.find((c) => fs.existsSync(c));
  if (!found) {
    throw new Error(
      'brisenvolt-devserver not found: build it (cmake --build --preset dev) or set BRISENVOLT_DEVSERVER',
    );
  }
  return found;
}

export interface DevServer {
  url: string;
  configDir: string;
  /** Queues answers for the next native pickers; an empty queue answers null. */
  queuePicker(answers: (string | null)[]): Promise<void>;
  /** Command names the server received so far, in order. */
  commands(): Promise<string[]>;
  stop(): Promise<void>;
}

/** Settles like `promise`, or fails naming `what` once `ms` have passed. */
export function withDeadline<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/**
 * Starts the server on a port it picks itself (so no other process can take the port between a
 * look-up and the bind) and resolves once it prints that it listens.
 */
export async function startDevServer(configDir: string, env: NodeJS.ProcessEnv): Promise<DevServer> {
  const child: ChildProcess = spawn(findDevserver(), ['--port', '0', '--config-dir', configDir], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  // A server that could not be started (its binary replaced by a build meanwhile) never exits.
  const exited = new Promise<void>((resolve) => {
    child.once('exit', () => resolve());
    child.once('error', () => resolve());
  });
  const listening = new Promise<string>((resolve, reject) => {
    child.stdout?.on('data', (d) => {
      output += d;
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/m.exec(output);
      if (m) resolve(`${m[1]}/`);
    });
    child.stderr?.on('data', (d) => (output += d));
    child.once('exit', (code, signal) => reject(new Error(`dev server exited (${code ?? signal}) before listening:\n${output}`)));
    child.once('error', reject);
  });
  listening.catch(() => {}); // a late failure, after the deadline below, is reported there
  let url: string;
  try {
    url = await withDeadline(listening, DEADLINE_MS, 'the dev server to listen');
  } catch (error) {
    child.kill('SIGKILL');
    await withDeadline(exited, DEADLINE_MS, 'the dev server to end after SIGKILL');
    throw new Error(`${(error as Error).message}\n${output}`);
  }

  const request = (route: string, init?: RequestInit) =>
    fetch(new URL(route, url), { ...init, signal: AbortSignal.timeout(DEADLINE_MS) });
  return {
    url,
    configDir,
    async queuePicker(answers) {
      const res = await request('/__test/picker', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(answers),
      });
      if (!res.ok) throw new Error(`picker queue refused: ${res.status}`);
    },
    async commands() {
      const res = await request('/__test/commands');
      return (await res.json()) as string[];
    },
    // A server that needs SIGKILL has lost its SIGTERM: that fails the test.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      try {
        await withDeadline(exited, DEADLINE_MS, 'the dev server to stop after SIGTERM');
      } catch (error) {
        child.kill('SIGKILL');
        await withDeadline(exited, DEADLINE_MS, 'the dev server to end after SIGKILL');
        throw error;
      }
    },
  };
}
