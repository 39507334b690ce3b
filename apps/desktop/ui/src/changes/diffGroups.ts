// The four groups of the changes panel, in their fixed order, and what each offers.
import type { RepoDiff } from '../commands';

export type GroupKind = keyof RepoDiff;

export interface DiffGroupSpec {
  kind: GroupKind;
  title: string;
  tone?: 'warn';
  /** The file command of its cards' button; none for conflicted files. */
  action?: 'stage' | 'unstage';
  /** Whether its files, one by one or all at once, can be discarded. */
  discardable: boolean;
}

export const diffGroups: readonly DiffGroupSpec[] = [
  { kind: 'conflicted', title: 'Conflicted', tone: 'warn', discardable: false },
  { kind: 'staged', title: 'Staged', action: 'unstage', discardable: false },
  { kind: 'unstaged', title: 'Unstaged', action: 'stage', discardable: true },
  { kind: 'untracked', title: 'Untracked', action: 'stage', discardable: true },
];

export const actionLabels = { stage: 'Stage', unstage: 'Unstage' } as const;
