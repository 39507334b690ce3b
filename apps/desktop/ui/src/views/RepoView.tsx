import {
  createComputed,
  createMemo,
  createRenderEffect,
  createSignal,
  on,
  onCleanup,
  onMount,
  Show,
  type JSX,
} from 'solid-js';
import * as commands from '../commands';
import type { AgentInfo, CommitResult, RepoDiff, RepoRef, RepoStatus } from '../commands';
import { StatusCard, type StatusCardProps } from '../components/StatusCard';
import { TargetAgentsPanel } from '../components/TargetAgentsPanel';
import type { ConfirmRequest } from '../components/confirm';
import { errorText } from '../host';
import { createLoaded, failureText } from '../loaded';
import { agentMapsToPath } from '../paths';
import { DiffPanel } from './DiffPanel';
import { PrimaryActionBar } from './PrimaryActionBar';
import { isBlankMessage, runningLabel, type PrimaryActionKind } from './primaryAction';
import '../styles/repo-view.css';
import '../styles/diff-panel.css';

export const REPO_POLL_MS = 5000;

export interface RepoViewProps {
  repo: RepoRef;
  agents: AgentInfo[];
  requestConfirm(request: ConfirmRequest): void;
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

type ActionSource = 'bar' | 'commit' | 'commit-all';

interface RunningAction {
  kind: PrimaryActionKind;
  source: ActionSource;
  /** The command itself, then the reload that follows its success. */
  phase: 'command' | 'reload';
}

export function RepoView(props: RepoViewProps): JSX.Element {
  const status = createLoaded<RepoStatus, string>((path) => commands.repoStatus(path));
  const changes = createLoaded<RepoDiff, string>((path) => commands.repoDiff(path), { itemKey: 'path' });

  const [message, setMessage] = createSignal('');
  const [error, setError] = createSignal<string | undefined>(undefined);
  const [commitResult, setCommitResult] = createSignal<CommitResult | undefined>(undefined);
  const [summary, setSummary] = createSignal<string | undefined>(undefined);
  // Per repository path, so that a switch neither blocks nor labels another repository's buttons.
  const [running, setRunning] = createSignal<Readonly<Record<string, RunningAction>>>({});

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

  // What was typed or reported for one repository is never shown under another.
  createComputed(
    on(
      () => props.repo.path,
      () => {
        setMessage('');
        startAction();
      },
      { defer: true },
    ),
  );

  async function reload() {
    await status.load(props.repo.path);
    await changes.load(props.repo.path);
  }

  const agents = createMemo(() => props.agents.filter((a) => agentMapsToPath(a, props.repo.path)));
  const messageEmpty = () => isBlankMessage(message());
  // Actions go to the selected repository, so they wait until both its status and its changes
  // are the ones on screen.
  const shownIsCurrent = () => {
    const path = props.repo.path;
    return status.value()?.key === path && changes.value()?.key === path;
  };
  const runningHere = () => running()[props.repo.path];
  const blocked = () => !shownIsCurrent() || runningHere() !== undefined;
  const labelWhile = (source: ActionSource) => {
    const run = runningHere();
    return run !== undefined && run.source === source && run.phase === 'command' ? runningLabel(run.kind) : undefined;
  };
  const hasStaged = () => (changes.data()?.staged.length ?? 0) > 0;
  const statusRead = () => status.readFor(props.repo.path);

  function setRun(path: string, run: RunningAction | undefined) {
    setRunning((all) => {
      const next = { ...all };
      if (run) next[path] = run;
      else delete next[path];
      return next;
    });
  }

  function startAction() {
    setError(undefined);
    setCommitResult(undefined);
    setSummary(undefined);
  }

  // One action at a time per repository: a second click while one runs sends nothing.
  async function runAction<R>(
    kind: PrimaryActionKind,
    source: ActionSource,
    send: (path: string) => Promise<R>,
    succeeded: (reply: R) => void,
  ) {
    const path = props.repo.path;
    if (blocked()) return;
    setRun(path, { kind, source, phase: 'command' });
    startAction();
    try {
      let reply: R;
      try {
        reply = await send(path);
      } catch (e) {
        if (props.repo.path === path) setError(errorText(e));
        return;
      }
      // A reply for a repository that is no longer shown changes nothing on screen.
      if (props.repo.path !== path) return;
      succeeded(reply);
      setRun(path, { kind, source, phase: 'reload' });
      await reload();
    } finally {
      setRun(path, undefined);
    }
  }

  function commit(all: boolean, source: ActionSource) {
    const text = message();
    return runAction(
      all ? 'stage-all' : 'commit',
      source,
      (path) => (all ? commands.commitAllRepo(path, text) : commands.commitRepo(path, text)),
      (result) => {
        setCommitResult(result);
        setMessage('');
      },
    );
  }

  function runRemote(kind: PrimaryActionKind) {
    return runAction(
      kind,
      'bar',
      (path) => (kind === 'publish' ? commands.publishRepoBranch(path) : commands.syncRepoChanges(path)),
      (reply) => setSummary(reply.summary),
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
      <header class="repo-view__header">
        <h1>{props.repo.display_name}</h1>
        <code class="repo-view__path">{props.repo.path}</code>
      </header>
      <Show
        when={(() => {
          const read = statusRead();
          return read.state === 'ready' ? read.data : undefined;
        })()}
        fallback={
          <Show
            when={(() => {
              const read = statusRead();
              return read.state === 'failed' ? read.failure : undefined;
            })()}
            fallback={<p>Loading status…</p>}
          >
            {(failure) => <pre class="banner banner--error">{`Error: ${failureText(failure())}`}</pre>}
          </Show>
        }
      >
        {(current) => (
          <>
            <PrimaryActionBar
              status={current()}
              diff={changes.data()}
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
                value={message()}
                onInput={(event) => setMessage(event.currentTarget.value)}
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
                <Show when={commitResult()}>
                  {(result) => (
                    <span class="commit-box__result">{`Committed ${result().oid.slice(0, 7)}: ${result().summary}`}</span>
                  )}
                </Show>
                <Show when={summary() !== undefined}>
                  <span class="commit-box__result">{summary()}</span>
                </Show>
              </div>
              <Show when={error() !== undefined}>
                <div class="banner banner--error">{error()}</div>
              </Show>
            </section>
          </>
        )}
      </Show>
      <DiffPanel repoPath={props.repo.path} diff={changes} onChange={reload} requestConfirm={props.requestConfirm} />
    </section>
  );
}
