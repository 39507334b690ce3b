import { createMemo, type JSX } from 'solid-js';
import type { RepoDiff, RepoStatus } from '../commands';
import { choosePrimaryAction, primaryActionDisabled, type PrimaryActionKind } from './primaryAction';

export interface PrimaryActionBarProps {
  status: RepoStatus;
  diff: RepoDiff | undefined;
  onRun(kind: PrimaryActionKind): void;
  messageEmpty?: boolean;
  /**
   * Set while the shown data is not the current repository's, or while one of the view's
   * actions runs.
   */
  blocked?: boolean;
  /** The text shown in place of the label while the bar's own action runs. */
  runningLabel?: string;
}

export function PrimaryActionBar(props: PrimaryActionBarProps): JSX.Element {
  const action = createMemo(() => choosePrimaryAction(props.status, props.diff));
  const disabled = () =>
    props.blocked === true ||
    props.runningLabel !== undefined ||
    primaryActionDisabled(action(), props.messageEmpty === true);

  function run() {
    // The values may have moved since the last render; act on what they are now.
    const now = choosePrimaryAction(props.status, props.diff);
    if (now.kind === 'idle' || disabled()) return;
    props.onRun(now.kind);
  }

  return (
    <section class="primary-action-bar">
      <button type="button" class="btn btn--primary" disabled={disabled()} onClick={run}>
        {props.runningLabel ?? action().label}
      </button>
    </section>
  );
}
