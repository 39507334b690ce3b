import { createMemo, type JSX } from 'solid-js';
import type { RepoDiff, RepoStatus } from '../commands';
import { choosePrimaryAction, primaryActionDisabled, type PrimaryActionKind } from './primaryAction';

export interface PrimaryActionBarProps {
  status: RepoStatus;
  diff: RepoDiff | undefined;
  onRun(kind: PrimaryActionKind): void;
  messageEmpty?: boolean;
  /** Set while the shown data belongs to another repository than the one actions go to. */
  stale?: boolean;
}

export function PrimaryActionBar(props: PrimaryActionBarProps): JSX.Element {
  const action = createMemo(() => choosePrimaryAction(props.status, props.diff));
  const disabled = () => props.stale === true || primaryActionDisabled(action(), props.messageEmpty === true);

  function run() {
    // The values may have moved since the last render; act on what they are now.
    const now = choosePrimaryAction(props.status, props.diff);
    if (now.kind === 'idle' || props.stale === true) return;
    props.onRun(now.kind);
  }

  return (
    <section class="primary-action-bar">
      <button type="button" class="btn btn--primary" disabled={disabled()} onClick={run}>
        {action().label}
      </button>
    </section>
  );
}
