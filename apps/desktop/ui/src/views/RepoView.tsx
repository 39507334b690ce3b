import { createMemo, createRenderEffect, createSignal, on, onCleanup, onMount, Show, type JSX } from 'solid-js';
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
import { isBlankMessage, type PrimaryActionKind } from './primaryAction';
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

export function RepoView(props: RepoViewProps): JSX.Element {
  const status = createLoaded<RepoStatus, string>((path) => commands.repoStatus(path));
  const changes = createLoaded<RepoDiff, string>((path) => commands.repoDiff(path), { itemKey: 'path' });

  const [message, setMessage] = createSignal('');
  const [error, setError] = createSignal<string | undefined>(undefined);
  const [commitResult, setCommitResult] = createSignal<CommitResult | undefined>(undefined);
  const [summary, setSummary] = createSignal<string | undefined>(undefined);

  const poll = () => {
    const path = props.repo.path;
    void status.load(path);
    void changes.load(path);
  };

  // Creation and every key change load at once; the timer keeps its own rhythm.
  createRenderEffect(on(() => props.repo.path, poll));
  onMount(() => {
    const timer = setInterval(poll, REPO_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });

  async function reload() {
    await status.load(props.repo.path);
    await changes.load(props.repo.path);
  }

  const agents = createMemo(() => props.agents.filter((a) => agentMapsToPath(a, props.repo.path)));
  const messageEmpty = () => isBlankMessage(message());
  // After a switch the old repository's data stays shown until the new replies land; actions
  // would go to the new one, so they wait.
  const stale = () => {
    const path = props.repo.path;
    const s = status.value();
    const c = changes.value();
    return (s !== undefined && s.key !== path) || (c !== undefined && c.key !== path);
  };
  const hasStaged = () => (changes.data()?.staged.length ?? 0) > 0;

  function startAction() {
    setError(undefined);
    setCommitResult(undefined);
    setSummary(undefined);
  }

  async function commit(all: boolean) {
    startAction();
    const path = props.repo.path;
    let result: CommitResult;
    try {
      result = all ? await commands.commitAllRepo(path, message()) : await commands.commitRepo(path, message());
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setCommitResult(result);
    setMessage('');
    await reload();
  }

  async function runRemote(kind: 'publish' | 'sync') {
    startAction();
    const path = props.repo.path;
    let reply: commands.OperationSummary;
    try {
      reply = kind === 'publish' ? await commands.publishRepoBranch(path) : await commands.syncRepoChanges(path);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setSummary(reply.summary);
    await reload();
  }

  function onRun(kind: PrimaryActionKind) {
    switch (kind) {
      case 'commit':
        return void commit(false);
      case 'stage-all':
        return void commit(true);
      case 'publish':
        return void runRemote('publish');
      case 'sync':
      case 'push':
      case 'pull':
        return void runRemote('sync');
    }
  }

  return (
    <section class="repo-view">
      <header class="repo-view__header">
        <h1>{props.repo.display_name}</h1>
        <code class="repo-view__path">{props.repo.path}</code>
      </header>
      <Show
        when={status.data()}
        fallback={
          <Show when={status.failure()} fallback={<p>Loading status…</p>}>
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
              stale={stale()}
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
                  disabled={stale() || !hasStaged() || messageEmpty()}
                  onClick={() => void commit(false)}
                >
                  Commit staged
                </button>
                <button
                  type="button"
                  class="btn"
                  disabled={stale() || !current().dirty || messageEmpty()}
                  onClick={() => void commit(true)}
                >
                  Stage all + commit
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
