import { createComputed, createMemo, createSignal, on, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { RepoDiff } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { errorText } from '../host';
import { failureText, type Loaded, type LoadFailure } from '../loaded';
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
  // A failure belongs to the repository it happened in.
  createComputed(on(() => props.repoPath, () => setError(undefined), { defer: true }));

  const read = () => props.diff.readFor(props.repoPath);
  const data = () => {
    const r = read();
    return r.state === 'ready' ? r.data : undefined;
  };
  const loadFailure = () => {
    const r = read();
    return r.state === 'failed' ? r.failure : undefined;
  };
  // Another repository's files stay listed until this one's arrive, and nothing acts on them.
  const actionable = () => {
    const r = read();
    return r.state === 'ready' && r.key === props.repoPath;
  };
  const total = createMemo(() => {
    const d = data();
    return d ? d.conflicted.length + d.staged.length + d.unstaged.length + d.untracked.length : 0;
  });

  async function fileAction(send: (path: string, file: string) => Promise<unknown>, file: string) {
    if (!actionable()) return;
    const path = props.repoPath;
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
    const path = props.repoPath;
    return async (paths: string[]) => {
      setError(undefined);
      const result = await commands.discardRepoFiles(path, paths);
      await props.onChange();
      return result;
    };
  }

  // The dialog names the repository it acts on, and cannot confirm once that is no longer the
  // one on screen.
  const requestConfirm = (request: ConfirmRequest) => {
    const path = props.repoPath;
    const repoLine = (
      <div class="confirm-dialog__repo">
        {'Repository: '}
        <code>{path}</code>
      </div>
    );
    props.requestConfirm({
      ...request,
      body: [repoLine, request.body],
      confirmDisabled: () => props.repoPath !== path || !actionable(),
    });
  };

  return (
    <section class="diff-panel">
      <header class="diff-panel__header">
        <h2>Changes</h2>
        <Show when={data()}>
          <span class="agents__count">{total()}</span>
        </Show>
      </header>
      <Show when={error()}>{(text) => <div class="banner banner--error diff-panel__error">{text()}</div>}</Show>
      <Show when={total() > 0} fallback={<NoFiles loaded={data() !== undefined} failure={loadFailure()} />}>
        <DiffGroup title="Conflicted" files={data()!.conflicted} tone="warn" disabled={!actionable()} />
        <DiffGroup
          title="Staged"
          files={data()!.staged}
          actionLabel="Unstage"
          onAction={unstage}
          disabled={!actionable()}
        />
        <DiffGroup
          title="Unstaged"
          files={data()!.unstaged}
          actionLabel="Stage"
          onAction={stage}
          disabled={!actionable()}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
        />
        <DiffGroup
          title="Untracked"
          files={data()!.untracked}
          actionLabel="Stage"
          onAction={stage}
          disabled={!actionable()}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
        />
      </Show>
    </section>
  );
}

/** No file to list: none at all, none yet, or this repository's changes failed to load. */
function NoFiles(props: { loaded: boolean; failure: LoadFailure | undefined }): JSX.Element {
  return (
    <Show
      when={props.loaded}
      fallback={
        <Show when={props.failure} fallback={<p class="empty">Loading changes…</p>}>
          {(failure) => <pre class="banner banner--error">{`Error: ${failureText(failure())}`}</pre>}
        </Show>
      }
    >
      <p class="empty">No working tree changes.</p>
    </Show>
  );
}
