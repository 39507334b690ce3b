import { createEffect, createMemo, on, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { RepoDiff } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import { errorText } from '../host';
import { failureText, type Loaded, type LoadFailure } from '../loaded';
import { DiffGroup } from './DiffGroup';
import { createListFrame } from './listFrame';
import { filesFree } from '../workspace/repoNotes';

export interface DiffPanelProps {
  repoPath: string;
  diff: Loaded<RepoDiff, string>;
  onChange(): Promise<void>;
}

const GROUPS = ['conflicted', 'staged', 'unstaged', 'untracked'] as const;
type GroupName = (typeof GROUPS)[number];

export function DiffPanel(props: DiffPanelProps): JSX.Element {
  // A failed stage or unstage stays visible until the next action in this panel; it, and the
  // commands that run, belong to the repository they happened in.
  const workspace = useWorkspace();
  const store = workspace.notes;
  const notes = () => store.of(props.repoPath);
  let panel: HTMLElement | undefined;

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
  // Each list as its own value: a read of the changes that brings the same lists wakes no group.
  const list = (name: GroupName) => createMemo(() => data()?.[name] ?? []);
  const lists = {
    conflicted: list('conflicted'),
    staged: list('staged'),
    unstaged: list('unstaged'),
    untracked: list('untracked'),
  };

  // Thousands of cards would make every frame slow: only those near the view are rendered.
  const frame = createListFrame(() => panel);
  // Shift+Tab from a group's header goes to the last card of the group before it.
  const endKept = createMemo(() => {
    const spot = frame.focus();
    if (!spot || spot.path !== undefined) return undefined;
    const present = GROUPS.filter((name) => lists[name]().length > 0);
    return present[present.indexOf(spot.group as GroupName) - 1];
  });
  // The banner above the groups moves every card below it.
  createEffect(on(() => notes().fileError, () => frame.changed(), { defer: true }));

  // Busy from the click until the reload that shows its effect: a second click sends nothing.
  async function fileAction(kind: 'stage' | 'unstage', file: string) {
    const path = props.repoPath;
    if (!actionable() || !filesFree(store.of(path), [file])) return;
    store.apply(path, { type: 'files-started', files: [file], kind });
    const send = kind === 'stage' ? commands.stageRepoFile : commands.unstageRepoFile;
    try {
      await send(path, file);
    } catch (e) {
      store.apply(path, { type: 'files-ended', files: [file], error: errorText(e) });
      return;
    }
    try {
      if (props.repoPath === path) await props.onChange();
    } finally {
      store.apply(path, { type: 'files-ended', files: [file] });
    }
  }

  const stage = (file: string) => void fileAction('stage', file);
  const unstage = (file: string) => void fileAction('unstage', file);

  // The repository is taken when the discard button is clicked, not when it is confirmed.
  function discarder() {
    const path = props.repoPath;
    return async (paths: string[], kind: 'discard' | 'discard-all') => {
      store.apply(path, { type: 'files-started', files: paths, kind });
      try {
        const result = await commands.discardRepoFiles(path, paths);
        if (props.repoPath === path) await props.onChange();
        return result;
      } finally {
        store.apply(path, { type: 'files-ended', files: paths });
      }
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
    workspace.requestConfirm({
      ...request,
      body: [repoLine, request.body],
      confirmDisabled: () => props.repoPath !== path || !actionable(),
      // A discard removes the row of the button that opened it: the list takes the focus.
      focusAfter: () => panel,
    });
  };

  return (
    <section
      class="diff-panel"
      ref={panel}
      tabIndex={-1}
      aria-label="Changes"
      onFocusIn={(event) => frame.noteFocus(event.target)}
    >
      <header class="diff-panel__header">
        <h2>Changes</h2>
        <Show when={data()}>
          <span class="agents__count">{total()}</span>
        </Show>
      </header>
      <Show when={notes().fileError}>
        {(text) => <div class="banner banner--error diff-panel__error">{text()}</div>}
      </Show>
      <Show when={total() > 0} fallback={<NoFiles loaded={data() !== undefined} failure={loadFailure()} />}>
        <DiffGroup
          title="Conflicted"
          files={lists.conflicted()}
          tone="warn"
          disabled={!actionable()}
          frame={frame}
          revision={props.diff.revision()}
          keepEnd={endKept() === 'conflicted'}
        />
        <DiffGroup
          title="Staged"
          files={lists.staged()}
          actionLabel="Unstage"
          actionKind="unstage"
          onAction={unstage}
          disabled={!actionable()}
          runs={notes().fileRuns}
          frame={frame}
          revision={props.diff.revision()}
          keepEnd={endKept() === 'staged'}
        />
        <DiffGroup
          title="Unstaged"
          files={lists.unstaged()}
          actionLabel="Stage"
          actionKind="stage"
          onAction={stage}
          disabled={!actionable()}
          runs={notes().fileRuns}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
          frame={frame}
          revision={props.diff.revision()}
          keepEnd={endKept() === 'unstaged'}
        />
        <DiffGroup
          title="Untracked"
          files={lists.untracked()}
          actionLabel="Stage"
          actionKind="stage"
          onAction={stage}
          disabled={!actionable()}
          runs={notes().fileRuns}
          requestConfirm={requestConfirm}
          onDiscard={discarder()}
          frame={frame}
          revision={props.diff.revision()}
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
