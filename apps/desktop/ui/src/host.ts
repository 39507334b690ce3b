// The only module that touches the bridge global the host injects before any script runs.

export type CommandArgs = Record<string, unknown>;

interface Bridge {
  invoke(command: string, args: CommandArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __BRISENVOLT__?: Bridge;
  }
}

/**
 * Sends one command through the bridge. The promise rejects with exactly what the bridge
 * reported (the backend's error text as a plain string); nothing is wrapped.
 */
export function invoke<T>(command: string, args: CommandArgs = {}): Promise<T> {
  try {
    const bridge = window.__BRISENVOLT__;
    if (!bridge) return Promise.reject('Brisenvolt bridge is not available');
    return Promise.resolve(bridge.invoke(command, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The native picker: the chosen path, or null for anything that is not a non-empty string. */
export async function openDialog(options: DialogOptions): Promise<string | null> {
  const answer = await invoke<unknown>('dialog|open', { options });
  return typeof answer === 'string' && answer.length > 0 ? answer : null;
}

/** The text of a rejection as the page shows it: a string stays exactly as sent. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
