import { createMemo, createRenderEffect, on, onCleanup, onMount, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { RepoDiff, RepoRef, RepoStatus } from '../commands';
import { EntryHeader } from '../components/EntryHeader';
import { StatusCard, type StatusCardProps } from '../components/StatusCard';
import { TargetAgentsPanel } from '../agents/TargetAgentsPanel';
import { errorText } from '../host';
import { LoadedBlock } from '../components/LoadedBlock';
import { createLoaded, createTaggedLoaded, readyData } from '../loaded';
import { agentMapsToPath } from '../paths';
import { DiffPanel } from '../changes/DiffPanel';
import { PrimaryActionBar } from './PrimaryActionBar';
import { isBlankMessage, runningLabel, type PrimaryActionKind } from './primaryAction';
import { messageLocked, type ActionSource } from '../workspace/repoNotes';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import './repo-view.css';

export const REPO_POLL_MS = 5000;

export interface RepoViewProps {
  repo: RepoRef;
}

export function statusCards(status: RepoStatus, agentCount: number): StatusCardProps[] {
  const counts =
    status.ahead !== null && status.behind !== null ? `↑${status.ahead}  ↓${status.behind}` : '—';
  return [
    { label: 'Branch', value: status.branch ?? '(detached)' },
    { label: 'HEAD', value: status.head_short ?? '—', mono: true },
    { label: 'Working tree', value: status.dirty ? 'dirty' : 'clean', tone: status.dirty ? 'warn' : 'ok' },
    { label: 'Upstream', value: status.upstream ?? '(none)', mono: true },
    { label: 'Ahead / Behind', value: counts },
    { label: 'Agents', value: String(agentCount), tone: agentCount > 0 ? 'ok' : undefined },
  ];
}

export function RepoView(props: RepoViewProps): JSX.Element {
  const status = createLoaded<RepoStatus, string>((path) => commands.repoStatus(path));
  const changes = createTaggedLoaded<RepoDiff, string>((path, tag) => commands.repoDiffUnless(path, tag), {
    itemKey: 'path',
  });

  const workspace = useWorkspace();
  // Held by the page, so that what belongs to a repository outlives this view and a switch.
  const store = workspace.notes;
  const notes = () => store.of(props.repo.path);

  // Creation and every key change load at once; the timer keeps its own rhythm and never
  // overtakes a request that is still on its way.
  createRenderEffect(
    on(
      () => props.repo.path,
      (path) => {
        void status.load(path);
        void changes.load(path);
      },
    ),
  );
  onMount(() => {
    const timer = setInterval(() => {
      const path = props.repo.path;
      void status.poll(path);
      void changes.poll(path);
    }, REPO_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });

  // An action may end after the view is gone: its reload then has nothing to show.
  let mounted = true;
  onCleanup(() => (mounted = false));

  async function reload() {
    if (!mounted) return;
    await status.load(props.repo.path);
    await changes.load(props.repo.path);
  }

  const agents = createMemo(() => workspace.agentList().filter((a) => agentMapsToPath(a, props.repo.path)));
  const messageEmpty = () => isBlankMessage(notes().message);
  // Actions go to the selected repository, so they wait until both its status and its changes
  // are the ones on screen.
  const shownIsCurrent = () => {
    const path = props.repo.path;
    return status.value()?.key === path && changes.value()?.key === path;
  };
  const blocked = () => !shownIsCurrent() || notes().running !== undefined;
  const labelWhile = (source: ActionSource) => {
    const run = notes().running;
    return run !== undefined && run.source === source && run.phase === 'command' ? runningLabel(run.kind) : undefined;
  };
  // The changes shown for this repository; another's only in the moment after a switch.
  const shownChanges = () => readyData(changes.readFor(props.repo.path));
  const hasStaged = () => (shownChanges()?.staged.length ?? 0) > 0;

  // One action at a time per repository: a second click while one runs sends nothing. The
  // outcome is kept for the repository it ran in, whichever is shown when it arrives.
  async function runAction<R>(
    kind: PrimaryActionKind,
    source: ActionSource,
    send: (path: string) => Promise<R>,
    succeeded: (path: string, reply: R) => void,
  ) {
    const path = props.repo.path;
    if (blocked()) return;
    store.apply(path, { type: 'action-started', run: { kind, source } });
    let reply: R;
    try {
      reply = await send(path);
    } catch (e) {
      store.apply(path, { type: 'action-failed', error: errorText(e) });
      return;
    }
    try {
      succeeded(path, reply);
      // Another repository's reload would show nothing of this one; its own loads come with
      // its next visit.
      if (props.repo.path === path) await reload();
    } finally {
      store.apply(path, { type: 'action-ended' });
    }
  }

  function commit(all: boolean, source: ActionSource) {
    const text = notes().message;
    return runAction(
      all ? 'stage-all' : 'commit',
      source,
      (path) => (all ? commands.commitAllRepo(path, text) : commands.commitRepo(path, text)),
      (path, result) => store.apply(path, { type: 'committed', result }),
    );
  }

  function runRemote(kind: PrimaryActionKind) {
    return runAction(
      kind,
      'bar',
      (path) => (kind === 'publish' ? commands.publishRepoBranch(path) : commands.syncRepoChanges(path)),
      (path, reply) => store.apply(path, { type: 'synced', summary: reply.summary }),
    );
  }

  function onRun(kind: PrimaryActionKind) {
    switch (kind) {
      case 'commit':
        return void commit(false, 'bar');
      case 'stage-all':
        return void commit(true, 'bar');
      case 'publish':
      case 'sync':
      case 'push':
      case 'pull':
        return void runRemote(kind);
    }
  }

  return (
    <section class="repo-view">
      <EntryHeader entry={props.repo} />
      <LoadedBlock read={status.readFor(props.repo.path)} loading={<p>Loading status…</p>}>
        {(current) => (
          <>
            <PrimaryActionBar
              status={current()}
              diff={shownChanges()}
              onRun={onRun}
              messageEmpty={messageEmpty()}
              blocked={blocked()}
              runningLabel={labelWhile('bar')}
            />
            <div class="status-grid">
              {/* Six fixed cards: indexed by position, so their elements stay across polls. */}
              {statusCards(current(), 0).map((_, i) => {
                const card = () => statusCards(current(), agents().length)[i];
                return <StatusCard label={card().label} value={card().value} tone={card().tone} mono={card().mono} />;
              })}
            </div>
            <TargetAgentsPanel
              title="Agents in This Repo"
              agents={agents()}
              empty="No detected agents mapped to this repository."
            />
            <section class="commit-box">
              <textarea
                class="commit-box__message"
                placeholder="Commit message"
                aria-label="Commit message"
                value={notes().message}
                readOnly={messageLocked(notes())}
                onInput={(event) => {
                  store.apply(props.repo.path, { type: 'typed', text: event.currentTarget.value });
                  // A locked box keeps what it shows.
                  const kept = notes().message;
                  if (event.currentTarget.value !== kept) event.currentTarget.value = kept;
                }}
              />
              <div class="commit-box__actions">
                <button
                  type="button"
                  class="btn"
                  disabled={blocked() || !hasStaged() || messageEmpty()}
                  onClick={() => void commit(false, 'commit')}
                >
                  {labelWhile('commit') ?? 'Commit staged'}
                </button>
                <button
                  type="button"
                  class="btn"
                  disabled={blocked() || !current().dirty || messageEmpty()}
                  onClick={() => void commit(true, 'commit-all')}
                >
                  {labelWhile('commit-all') ?? 'Stage all + commit'}
                </button>
                <Show when={notes().commitResult}>
                  {(result) => (
                    <span class="commit-box__result">{`Committed ${result().oid.slice(0, 7)}: ${result().summary}`}</span>
                  )}
                </Show>
                <Show when={notes().summary !== undefined}>
                  <span class="commit-box__result">{notes().summary}</span>
                </Show>
              </div>
              <Show when={notes().error !== undefined}>
                <div class="banner banner--error">{notes().error}</div>
              </Show>
            </section>
          </>
        )}
      </LoadedBlock>
      <DiffPanel
        repoPath={props.repo.path}
        diff={changes}
        onChange={reload}
      />
    </section>
  );
}
