import { createComputed, createMemo, createRenderEffect, createSignal, For, on, onCleanup, onMount, Show, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { AgentInfo, GroupChild, GroupSnapshot, RepoRef } from '../commands';
import { EntryHeader } from '../components/EntryHeader';
import { StatusCard, type StatusCardProps } from '../components/StatusCard';
import { TailText } from '../components/TailText';
import { TargetAgentsPanel } from '../agents/TargetAgentsPanel';
import { activateOnKey } from '../components/keys';
import { LoadedBlock } from '../components/LoadedBlock';
import { createLoaded, readyData } from '../loaded';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import {
  agentCountText,
  agentFilters,
  childAgents,
  DEFAULT_AGENT_FILTER,
  DEFAULT_STATUS_FILTER,
  listChildren,
  listedUntracked,
  pruneSelection,
  showTrackAll,
  statusFilters,
  type AgentFilter,
  type StatusFilter,
} from './groupFilters';
import '../styles/panel.css';
import './group-view.css';

export const GROUP_POLL_MS = 5000;

export interface GroupViewProps {
  group: RepoRef;
}

/** Which Track control started the registrations that run. */
type TrackSource = { kind: 'one'; path: string } | { kind: 'selected' } | { kind: 'all' };

export const TRACKING_LABEL = 'Tracking…';

export function GroupView(props: GroupViewProps): JSX.Element {
  const workspace = useWorkspace();
  const snapshot = createLoaded<GroupSnapshot, string>((path) => commands.repoGroupSnapshot(path));
  const [statusFilter, setStatusFilter] = createSignal<StatusFilter>(DEFAULT_STATUS_FILTER);
  const [agentFilter, setAgentFilter] = createSignal<AgentFilter>(DEFAULT_AGENT_FILTER);
  const [selection, setSelection] = createSignal<ReadonlySet<string>>(new Set());
  // Per group path, so that a switch neither blocks nor labels another group's controls.
  const [tracking, setTracking] = createSignal<Readonly<Record<string, TrackSource>>>({});

  createRenderEffect(on(() => props.group.path, (path) => void snapshot.load(path)));
  onMount(() => {
    const timer = setInterval(() => void snapshot.poll(props.group.path), GROUP_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });

  const snapshotRead = () => snapshot.readFor(props.group.path);
  // In the moment after a switch the previous group's children may still show: nothing acts on them.
  const shownIsCurrent = () => snapshot.value()?.key === props.group.path;
  const trackingHere = () => tracking()[props.group.path];
  const trackBlocked = () => !shownIsCurrent() || trackingHere() !== undefined;
  const shown = () => readyData(snapshotRead());
  const children = createMemo(() => shown()?.repos ?? []);
  const isTracked = (child: GroupChild) => workspace.trackedRepoPaths().has(child.repo.path);
  const listed = createMemo(() =>
    listChildren({
      children: children(),
      tracked: workspace.trackedRepoPaths(),
      agents: workspace.agentList(),
      statusFilter: statusFilter(),
      agentFilter: agentFilter(),
    }),
  );
  const untracked = createMemo(() => listedUntracked(listed(), workspace.trackedRepoPaths()));
  const trackedCount = createMemo(() => children().filter(isTracked).length);
  const selected = createMemo(() => untracked().filter((c) => selection().has(c.repo.path)));
  const groupAgents = createMemo(() =>
    workspace.agentList().filter((a) => a.targets.groups.some((g) => g.path === props.group.path)),
  );

  // A path leaves the selection as soon as its child is no longer listed untracked.
  createComputed(on(untracked, (list) => setSelection((current) => pruneSelection(current, list))));

  // Rows are keyed by path, so a poll patches them instead of rebuilding them.
  const byPath = createMemo(() => new Map(listed().map((c) => [c.repo.path, c] as const)));
  const listedPaths = createMemo(() => listed().map((c) => c.repo.path), undefined, {
    equals: (a, b) => a.length === b.length && a.every((p, i) => p === b[i]),
  });

  // One registration sequence at a time per group: a second click while one runs sends nothing.
  async function track(source: TrackSource, run: () => Promise<void>) {
    const group = props.group.path;
    if (trackBlocked()) return;
    setTracking((all) => ({ ...all, [group]: source }));
    try {
      await run();
    } finally {
      setTracking((all) => {
        const next = { ...all };
        delete next[group];
        return next;
      });
    }
  }
  const trackingLabel = (kind: TrackSource['kind'], idle: string) =>
    trackingHere()?.kind === kind ? TRACKING_LABEL : idle;

  function toggle(path: string, on: boolean) {
    setSelection((current) => {
      const next = new Set(current);
      if (on) next.add(path);
      else next.delete(path);
      return next;
    });
  }

  const cards = (s: GroupSnapshot): StatusCardProps[] => [
    { label: 'Repos', value: String(s.repos.length) },
    { label: 'Dirty repos', value: String(s.dirty_repos), tone: s.dirty_repos > 0 ? 'warn' : 'ok' },
    { label: 'Staged files', value: String(s.totals.staged) },
    { label: 'Unstaged files', value: String(s.totals.unstaged) },
    { label: 'Untracked files', value: String(s.totals.untracked) },
    { label: 'Agents', value: String(groupAgents().length), tone: groupAgents().length > 0 ? 'ok' : undefined },
  ];

  return (
    <section class="repo-view">
      <EntryHeader entry={props.group} />
      <LoadedBlock read={snapshotRead()} loading={<p>Loading group…</p>}>
        {(current) => (
          <>
            <div class="status-grid">
              {cards(current()).map((_, i) => {
                const card = () => cards(current())[i];
                return <StatusCard label={card().label} value={card().value} tone={card().tone} />;
              })}
            </div>
            <TargetAgentsPanel
              title="Agents in This Group"
              agents={groupAgents()}
              empty="No detected agents mapped to this group."
            />
            <section class="diff-panel group-children">
              <header class="diff-panel__header">
                <h2>Child repositories</h2>
                <div class="diff-panel__actions">
                  <span class="agents__count">{listed().length}</span>
                  <Show when={trackedCount() > 0}>
                    <span class="agents__count">{`${trackedCount()} already tracked`}</span>
                  </Show>
                  <FilterToggle
                    label="Child repository filters"
                    values={statusFilters}
                    current={statusFilter()}
                    onPick={setStatusFilter}
                  />
                  <FilterToggle
                    label="Child repository agent filters"
                    values={agentFilters}
                    current={agentFilter()}
                    onPick={setAgentFilter}
                  />
                  <Show when={selected().length > 0}>
                    <button
                      type="button"
                      class="btn btn--tiny"
                      disabled={trackBlocked()}
                      onClick={() => {
                        const repos = selected().map((c) => c.repo);
                        void track({ kind: 'selected' }, () => workspace.registerRepos(repos));
                      }}
                    >
                      {trackingLabel('selected', `Track selected (${selected().length})`)}
                    </button>
                  </Show>
                  <Show when={showTrackAll(untracked().length)}>
                    <button
                      type="button"
                      class="btn btn--tiny"
                      disabled={trackBlocked()}
                      onClick={() => {
                        const repos = untracked().map((c) => c.repo);
                        void track({ kind: 'all' }, () => workspace.registerRepos(repos));
                      }}
                    >
                      {trackingLabel('all', 'Track all')}
                    </button>
                  </Show>
                </div>
              </header>
              <Show
                when={listedPaths().length > 0}
                fallback={<p class="empty">No child repositories match this filter.</p>}
              >
                <div class="diff-group">
                  <For each={listedPaths()}>
                    {(path) => (
                      <Show when={byPath().get(path)}>
                        {(child) => (
                          <ChildCard
                            child={child()}
                            tracked={workspace.trackedRepoPaths().has(path)}
                            agents={childAgents(child(), workspace.agentList())}
                            checked={selection().has(path)}
                            blocked={trackBlocked()}
                            tracking={(() => {
                              const run = trackingHere();
                              return run?.kind === 'one' && run.path === path;
                            })()}
                            onCheck={(on) => toggle(path, on)}
                            onTrack={() => {
                              const repo = child().repo;
                              void track({ kind: 'one', path }, () => workspace.registerRepo(repo));
                            }}
                            onOpen={() => {
                              if (shownIsCurrent()) workspace.selectRepo(child().repo);
                            }}
                          />
                        )}
                      </Show>
                    )}
                  </For>
                </div>
              </Show>
            </section>
          </>
        )}
      </LoadedBlock>
    </section>
  );
}

/** The keys that move between tabs, and where each goes from index `i` among `n`. */
export function tabStep(key: string, i: number, n: number): number | undefined {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return (i + 1) % n;
    case 'ArrowLeft':
    case 'ArrowUp':
      return (i - 1 + n) % n;
    case 'Home':
      return 0;
    case 'End':
      return n - 1;
    default:
      return undefined;
  }
}

// Tabs as a keyboard expects them: one stop in the Tab order, the current one; the arrow keys,
// Home and End choose another and move the focus with it.
function FilterToggle<T extends string>(props: {
  label: string;
  values: readonly T[];
  current: T;
  onPick(value: T): void;
}): JSX.Element {
  let list: HTMLDivElement | undefined;
  function onKeyDown(event: KeyboardEvent) {
    const next = tabStep(event.key, props.values.indexOf(props.current), props.values.length);
    if (next === undefined) return;
    event.preventDefault();
    props.onPick(props.values[next]);
    list?.querySelectorAll<HTMLElement>('[role="tab"]')[next]?.focus();
  }
  return (
    <div class="filter-toggle" role="tablist" aria-label={props.label} ref={list} onKeyDown={onKeyDown}>
      <For each={props.values}>
        {(value) => (
          <button
            type="button"
            role="tab"
            class="btn btn--tiny filter-toggle__button"
            classList={{ 'is-active': props.current === value }}
            aria-selected={props.current === value ? 'true' : 'false'}
            tabIndex={props.current === value ? 0 : -1}
            onClick={() => props.onPick(value)}
          >
            {value}
          </button>
        )}
      </For>
    </div>
  );
}

interface ChildCardProps {
  child: GroupChild;
  tracked: boolean;
  agents: AgentInfo[];
  checked: boolean;
  /** Set while the child is not the shown group's own, or while a Track runs: nothing registers. */
  blocked: boolean;
  /** Set while this child's own Track runs. */
  tracking: boolean;
  onCheck(on: boolean): void;
  onTrack(): void;
  onOpen(): void;
}

function ChildCard(props: ChildCardProps): JSX.Element {
  const counts = () => {
    const c = props.child.changes;
    return `S:${c.staged} U:${c.unstaged} N:${c.untracked} C:${c.conflicted}`;
  };
  return (
    <article
      class="diff-file group-child"
      data-repo-path={props.child.repo.path}
      aria-label={props.child.repo.display_name}
      tabIndex={0}
      onClick={() => props.onOpen()}
      onKeyDown={activateOnKey(() => props.onOpen())}
    >
      <header class="diff-file__header">
        <div class="diff-file__title">
          <Show when={!props.tracked}>
            <input
              type="checkbox"
              aria-label={`Select ${props.child.repo.display_name}`}
              checked={props.checked}
              disabled={props.blocked}
              onClick={(event) => event.stopPropagation()}
              onChange={(event) => props.onCheck(event.currentTarget.checked)}
            />
          </Show>
          <code class="group-child__name">
            <TailText text={props.child.repo.display_name} />
          </code>
          <span class="diff-file__status group-child__branch" title={props.child.status.branch ?? undefined}>
            {props.child.status.branch ?? '(detached)'}
          </span>
          <Show when={props.tracked}>
            <span class="agents__count">Tracked</span>
          </Show>
        </div>
        <div class="diff-file__actions">
          <span>{counts()}</span>
          <Show when={!props.tracked}>
            <button
              type="button"
              class="btn btn--tiny"
              disabled={props.blocked}
              aria-label={`${props.tracking ? TRACKING_LABEL : 'Track'} ${props.child.repo.display_name}`}
              onClick={(event) => {
                event.stopPropagation();
                props.onTrack();
              }}
            >
              {props.tracking ? TRACKING_LABEL : 'Track'}
            </button>
          </Show>
        </div>
      </header>
      <code class="repo-view__path group-child__path">
        <TailText text={props.child.repo.path} />
      </code>
      <Show when={props.agents.length > 0}>
        <div class="target-agents-inline">
          <span class="agents__count">{agentCountText(props.agents.length)}</span>
          <For each={props.agents}>{(agent) => (
              <span class="target-agent-chip" title={agent.kind}>
                {agent.kind}
              </span>
            )}</For>
        </div>
      </Show>
    </article>
  );
}
