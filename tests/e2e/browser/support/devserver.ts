// Starts the test build of the backend that serves the compiled-in page over HTTP.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '../../../..');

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

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address() as net.AddressInfo;
      srv.close(() => resolve(port));
    });
  });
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

export async function startDevServer(configDir: string, env: NodeJS.ProcessEnv): Promise<DevServer> {
  const binary = findDevserver();
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const child: ChildProcess = spawn(binary, ['--port', String(port), '--config-dir', configDir], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout?.on('data', (d) => (output += d));
  child.stderr?.on('data', (d) => (output += d));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));

  const deadline = Date.now() + 15_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`dev server exited early:\n${output}`);
    try {
      const res = await fetch(url);
      if (res.ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`dev server did not answer on ${url}:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  return {
    url,
    configDir,
    async queuePicker(answers) {
      const res = await fetch(new URL('/__test/picker', url), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(answers),
      });
      if (!res.ok) throw new Error(`picker queue refused: ${res.status}`);
    },
    async commands() {
      const res = await fetch(new URL('/__test/commands', url));
      return (await res.json()) as string[];
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}
