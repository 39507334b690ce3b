import { createMemo, For, Show, type JSX } from 'solid-js';
import type { AgentInfo } from '../commands';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import { AgentRow } from './AgentRow';

/** Agents the backend attached to no registered entry; the page's own path mapping plays no part. */
export function countOutside(agents: readonly AgentInfo[]): number {
  return agents.filter((a) => a.targets.repos.length === 0 && a.targets.groups.length === 0).length;
}

export function outsideBanner(n: number): string {
  return `${n} ${n === 1 ? 'agent' : 'agents'} outside tracked repos/groups.`;
}

const NO_AGENTS =
  'No coding agents currently running. Start Claude Code, OpenCode, Codex, Gemini CLI, or Aider in any terminal.';

/** Every agent the last list reported, at the foot of the main column. */
export function DetectedAgentsPanel(): JSX.Element {
  const list = useWorkspace().agentList;
  const outside = createMemo(() => countOutside(list()));
  return (
    <section class="agents">
      <header class="agents__header">
        <h2>Detected agents</h2>
        <span class="agents__count">{list().length}</span>
      </header>
      <Show when={outside() > 0}>
        <div class="banner banner--warn">{outsideBanner(outside())}</div>
      </Show>
      <Show
        when={list().length > 0}
        fallback={<p class="empty">{NO_AGENTS}</p>}
      >
        <ul class="agents__list">
          <For each={list()}>{(agent) => <AgentRow agent={agent} />}</For>
        </ul>
      </Show>
    </section>
  );
}
