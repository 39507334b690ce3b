import { describe, expect, it } from 'vitest';
import type { FileChange, RepoDiff, RepoStatus } from '../commands';
import { choosePrimaryAction, primaryActionDisabled, type PrimaryAction } from './primaryAction';

const file = (path: string): FileChange => ({ path, status: 'modified', additions: 1, deletions: 0, patch: '' });
const files = (n: number, prefix: string) => Array.from({ length: n }, (_, i) => file(`${prefix}${i}`));

function diff(counts: Partial<Record<keyof RepoDiff, number>>): RepoDiff {
  return {
    staged: files(counts.staged ?? 0, 's'),
    unstaged: files(counts.unstaged ?? 0, 'u'),
    untracked: files(counts.untracked ?? 0, 'n'),
    conflicted: files(counts.conflicted ?? 0, 'c'),
  };
}

function status(over: Partial<RepoStatus> = {}): RepoStatus {
  return {
    id: '/w/r/',
    branch: 'main',
    head_short: 'abc1234',
    dirty: false,
    ahead: 0,
    behind: 0,
    upstream: 'origin/main',
    ...over,
  };
}

const cases: { name: string; status: RepoStatus; diff?: RepoDiff; want: PrimaryAction }[] = [
  {
    name: 'staged files win over everything',
    status: status({ ahead: 3, behind: 1 }),
    diff: diff({ staged: 2, untracked: 5 }),
    want: { kind: 'commit', label: 'Commit staged (2)', needsMessage: true },
  },
  {
    name: 'unstaged or untracked files: stage all',
    status: status({ upstream: null }),
    diff: diff({ untracked: 1 }),
    want: { kind: 'stage-all', label: 'Stage all & commit', needsMessage: true },
  },
  {
    name: 'only unstaged files count as work too',
    status: status(),
    diff: diff({ unstaged: 1 }),
    want: { kind: 'stage-all', label: 'Stage all & commit', needsMessage: true },
  },
  {
    name: 'a branch without upstream is published',
    status: status({ upstream: null, ahead: null, behind: null }),
    diff: diff({}),
    want: { kind: 'publish', label: 'Publish branch', needsMessage: false },
  },
  {
    name: 'an empty upstream counts as none',
    status: status({ upstream: '' }),
    diff: diff({}),
    want: { kind: 'publish', label: 'Publish branch', needsMessage: false },
  },
  {
    name: 'conflicts alone never choose an action',
    status: status({ upstream: null }),
    diff: diff({ conflicted: 3 }),
    want: { kind: 'publish', label: 'Publish branch', needsMessage: false },
  },
  {
    name: 'ahead and behind: sync names behind first',
    status: status({ ahead: 2, behind: 3 }),
    diff: diff({}),
    want: { kind: 'sync', label: 'Sync changes ↓3 ↑2', needsMessage: false },
  },
  {
    name: 'ahead only: push',
    status: status({ ahead: 2, behind: 0 }),
    want: { kind: 'push', label: 'Push ↑2', needsMessage: false },
  },
  {
    name: 'behind only, ahead null: pull',
    status: status({ ahead: null, behind: 1 }),
    want: { kind: 'pull', label: 'Pull ↓1', needsMessage: false },
  },
  {
    name: 'null counts with an upstream are up to date',
    status: status({ ahead: null, behind: null }),
    want: { kind: 'idle', label: 'Up to date', needsMessage: false },
  },
  {
    name: 'detached HEAD without upstream is up to date',
    status: status({ branch: null, upstream: null, ahead: null, behind: null, head_short: null }),
    diff: diff({}),
    want: { kind: 'idle', label: 'Up to date', needsMessage: false },
  },
  {
    name: 'an empty branch name is not published',
    status: status({ branch: '', upstream: null }),
    want: { kind: 'idle', label: 'Up to date', needsMessage: false },
  },
  {
    name: 'counts without an upstream are ignored',
    status: status({ branch: null, upstream: null, ahead: 4, behind: 4 }),
    want: { kind: 'idle', label: 'Up to date', needsMessage: false },
  },
];

describe('choosePrimaryAction', () => {
  it.each(cases)('$name', ({ status: s, diff: d, want }) => {
    expect(choosePrimaryAction(s, d)).toEqual(want);
  });
});

describe('primaryActionDisabled', () => {
  const commit: PrimaryAction = { kind: 'commit', label: '', needsMessage: true };
  const push: PrimaryAction = { kind: 'push', label: '', needsMessage: false };
  const idle: PrimaryAction = { kind: 'idle', label: '', needsMessage: false };
  it.each([
    { action: commit, messageEmpty: true, disabled: true },
    { action: commit, messageEmpty: false, disabled: false },
    { action: push, messageEmpty: true, disabled: false },
    { action: idle, messageEmpty: false, disabled: true },
  ])('$action.kind with messageEmpty=$messageEmpty → $disabled', ({ action, messageEmpty, disabled }) => {
    expect(primaryActionDisabled(action, messageEmpty)).toBe(disabled);
  });
});
