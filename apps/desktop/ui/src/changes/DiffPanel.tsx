import { createEffect, createMemo, For, on, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { FileChange, RepoDiff } from '../commands';
import { LoadedBlock } from '../components/LoadedBlock';
import type { ConfirmRequest } from '../components/confirm';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import { errorText } from '../host';
import { readyData, type Loaded } from '../loaded';
import '../styles/panel.css';
import './diff-panel.css';
import { DiffGroup } from './DiffGroup';
import { diffGroups, type GroupKind } from './diffGroups';
import { createListFrame } from './listFrame';
import { filesFree } from '../workspace/repoNotes';

export interface DiffPanelProps {
  repoPath: string;
  diff: Loaded<RepoDiff, string>;
  onChange(): Promise<void>;
}

export function DiffPanel(props: DiffPanelProps): JSX.Element {
  // A failed stage or unstage stays visible until the next action in this panel; it, and the
  // commands that run, belong to the repository they happened in.
  const workspace = useWorkspace();
  const store = workspace.notes;
  const notes = () => store.of(props.repoPath);
  let panel: HTMLElement | undefined;

  const read = () => props.diff.readFor(props.repoPath);
  const data = () => readyData(read());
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
  const list = (kind: GroupKind) => createMemo(() => data()?.[kind] ?? []);
  const lists: Record<GroupKind, () => FileChange[]> = {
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
    const present = diffGroups.filter((g) => lists[g.kind]().length > 0).map((g) => g.kind);
    return present[present.indexOf(spot.group as GroupKind) - 1];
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
      <LoadedBlock read={read()} loading={<p class="empty">Loading changes…</p>}>
        {() => (
          <Show when={total() > 0} fallback={<p class="empty">No working tree changes.</p>}>
            <For each={diffGroups}>
              {(spec) => (
                <DiffGroup
                  spec={spec}
                  files={lists[spec.kind]()}
                  onAction={spec.action && (spec.action === 'stage' ? stage : unstage)}
                  disabled={!actionable()}
                  runs={notes().fileRuns}
                  requestConfirm={spec.discardable ? requestConfirm : undefined}
                  onDiscard={spec.discardable ? discarder() : undefined}
                  frame={frame}
                  revision={props.diff.revision()}
                  keepEnd={endKept() === spec.kind}
                />
              )}
            </For>
          </Show>
        )}
      </LoadedBlock>
    </section>
  );
}
