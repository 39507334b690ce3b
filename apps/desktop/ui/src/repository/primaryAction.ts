// The primary action chosen from the repository's state: the first matching row wins.
import type { RepoDiff, RepoStatus } from '../commands';

export type PrimaryActionKind = 'commit' | 'stage-all' | 'publish' | 'sync' | 'push' | 'pull' | 'idle';

export interface PrimaryAction {
  kind: PrimaryActionKind;
  label: string;
  needsMessage: boolean;
}

const nonEmpty = (text: string | null | undefined): text is string =>
  typeof text === 'string' && text.length > 0;

/** Conflicts never choose an action; null counts and a missing changes value count as 0. */
export function choosePrimaryAction(status: RepoStatus, diff: RepoDiff | undefined): PrimaryAction {
  const staged = diff?.staged.length ?? 0;
  const working = (diff?.unstaged.length ?? 0) + (diff?.untracked.length ?? 0);
  const ahead = status.ahead ?? 0;
  const behind = status.behind ?? 0;
  const upstream = nonEmpty(status.upstream);

  if (staged > 0) return { kind: 'commit', label: `Commit staged (${staged})`, needsMessage: true };
  if (working > 0) return { kind: 'stage-all', label: 'Stage all & commit', needsMessage: true };
  if (nonEmpty(status.branch) && !upstream) {
    return { kind: 'publish', label: 'Publish branch', needsMessage: false };
  }
  if (upstream && ahead > 0 && behind > 0) {
    return { kind: 'sync', label: `Sync changes ↓${behind} ↑${ahead}`, needsMessage: false };
  }
  if (upstream && ahead > 0) return { kind: 'push', label: `Push ↑${ahead}`, needsMessage: false };
  if (upstream && behind > 0) return { kind: 'pull', label: `Pull ↓${behind}`, needsMessage: false };
  return { kind: 'idle', label: 'Up to date', needsMessage: false };
}

export function primaryActionDisabled(action: PrimaryAction, messageEmpty: boolean): boolean {
  return action.kind === 'idle' || (action.needsMessage && messageEmpty);
}

/** True when the message holds nothing but white space. */
export const isBlankMessage = (message: string) => message.trim().length === 0;

/** What a button says while its action runs. */
export function runningLabel(kind: PrimaryActionKind): string {
  switch (kind) {
    case 'commit':
    case 'stage-all':
      return 'Committing…';
    case 'publish':
      return 'Publishing…';
    case 'sync':
      return 'Syncing…';
    case 'push':
      return 'Pushing…';
    case 'pull':
      return 'Pulling…';
    case 'idle':
      return 'Up to date';
  }
}
