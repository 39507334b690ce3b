import { createMemo, createSignal, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { RepoDiff } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { errorText } from '../host';
import type { Loaded } from '../loaded';
import { DiffGroup } from './DiffGroup';

export interface DiffPanelProps {
  repoPath: string;
  diff: Loaded<RepoDiff, string>;
  onChange(): Promise<void>;
  requestConfirm(request: ConfirmRequest): void;
}

export function DiffPanel(props: DiffPanelProps): JSX.Element {
  // A failed stage or unstage stays visible until the next action in this panel.
  const [error, setError] = createSignal<string | undefined>(undefined);

  const data = () => props.diff.data();
  // The files shown may still be the previous repository's; actions go where the files are.
  const shownRepo = () => props.diff.value()?.key ?? props.repoPath;
  const total = createMemo(() => {
    const d = data();
    return d ? d.conflicted.length + d.staged.length + d.unstaged.length + d.untracked.length : 0;
  });

  async function fileAction(send: (path: string, file: string) => Promise<unknown>, file: string) {
    const path = shownRepo();
    setError(undefined);
    try {
      await send(path, file);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    await props.onChange();
  }

  const stage = (file: string) => void fileAction(commands.stageRepoFile, file);
  const unstage = (file: string) => void fileAction(commands.unstageRepoFile, file);

  // The repository is taken when the discard button is clicked, not when it is confirmed.
  function discarder() {
    const path = shownRepo();
    return async (paths: string[]) => {
      setError(undefined);
      const result = await commands.discardRepoFiles(path, paths);
      await props.onChange();
      return result;
    };
  }

  const requestConfirm = (request: ConfirmRequest) => props.requestConfirm(request);

  return (
    <section class="diff-panel">
      <header class="diff-panel__header">
        <h2>Changes</h2>
        <span class="agents__count">{total()}</span>
      </header>
      <Show when={error()}>{(text) => <div class="banner banner--error diff-panel__error">{text()}</div>}</Show>
      <Show when={total() > 0} fallback={<p class="empty">No working tree changes.</p>}>
        <DiffGroup title="Conflicted" files={data()!.conflicted} tone="warn" />
        <DiffGroup title="Staged" files={data()!.staged} actionLabel="Unstage" onAction={unstage} />
        <DiffGroup
          title="Unstaged"
          files={data()!.unstaged}
          actionLabel="Stage"
          onAction={stage}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
        />
        <DiffGroup
          title="Untracked"
          files={data()!.untracked}
          actionLabel="Stage"
          onAction={stage}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
        />
      </Show>
    </section>
  );
}
