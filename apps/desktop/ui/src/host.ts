// The only module that touches the bridge global the host injects before any script runs.

export type CommandArgs = Record<string, unknown>;

interface Bridge {
  invoke(command: string, args: CommandArgs): Promise<unknown>;
  /** The desktop window's: resolves with {tag, value}, or {tag} when `tag` names the value. */
  invokeUnless?(command: string, args: CommandArgs, tag: string): Promise<unknown>;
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

/**
 * A reply with the tag that names its value. Without a value it repeats the value of the tag that
 * was sent; without a tag the bridge cannot tell values apart by tag.
 */
export interface Tagged<T> {
  tag?: string;
  value?: T;
}

/**
 * Sends one command with the tag of the value already shown (undefined: none), so that a reply
 * that would repeat that value comes back as its tag alone. A bridge without tags answers every
 * call with the value.
 */
export function invokeUnless<T>(command: string, args: CommandArgs, tag: string | undefined): Promise<Tagged<T>> {
  const bridge = window.__BRISENVOLT__;
  if (!bridge?.invokeUnless) return invoke<T>(command, args).then((value) => ({ value }));
  try {
    return Promise.resolve(bridge.invokeUnless(command, args, tag ?? '')) as Promise<Tagged<T>>;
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
