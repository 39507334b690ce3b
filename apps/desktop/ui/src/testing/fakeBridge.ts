// A stand-in for the host's bridge global: records every call and lets a test answer each one
// when it likes, in any order.
import type { RepoRef } from '../commands';

export interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: Call[];
  /** Command names in the order they were sent. */
  names(): string[];
  /** Calls of one command, oldest first. */
  of(command: string): Call[];
  /** Answer a command at once from now on; a thrown value becomes a rejection. */
  handle(command: string, handler: Handler): void;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const calls: Call[] = [];
  const table = new Map(Object.entries(handlers));
  window.__BRISENVOLT__ = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject });
        const handler = table.get(command);
        if (!handler) return;
        try {
          resolve(handler(args));
        } catch (error) {
          reject(error);
        }
      });
    },
  };
  return {
    calls,
    names: () => calls.map((c) => c.command),
    of: (command) => calls.filter((c) => c.command === command),
    handle: (command, handler) => void table.set(command, handler),
    uninstall: () => void delete window.__BRISENVOLT__,
  };
}

/**
 * The bridge of the whole page at start-up: `entries()` listed, no agents, and no store, so the
 * preferences fall back to their defaults. `handlers` add commands or answer these otherwise.
 */
export function installPageBridge(entries: () => RepoRef[], handlers: Record<string, Handler> = {}): FakeBridge {
  return installFakeBridge({
    list_repos: () => entries().map((e) => ({ ...e })),
    list_agents: () => [],
    get_preferences: () => {
      throw 'no store';
    },
    list_custom_themes: () => [],
    ...handlers,
  });
}

/** Lets pending promise callbacks run. */
export async function flush(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
