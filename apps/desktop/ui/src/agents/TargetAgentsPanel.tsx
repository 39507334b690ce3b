import { For, Show, type JSX } from 'solid-js';
import type { AgentInfo } from '../commands';
import { AgentRow } from './AgentRow';

export interface TargetAgentsPanelProps {
  title: string;
  agents: AgentInfo[];
  empty: string;
}

/** The agents of the shown repository or group, in the order given. */
export function TargetAgentsPanel(props: TargetAgentsPanelProps): JSX.Element {
  return (
    <section class="agents target-agents">
      <header class="agents__header">
        <h2>{props.title}</h2>
        <span class="agents__count">{props.agents.length}</span>
      </header>
      <Show when={props.agents.length > 0} fallback={<p class="empty">{props.empty}</p>}>
        <ul class="agents__list">
          <For each={props.agents}>{(agent) => <AgentRow agent={agent} />}</For>
        </ul>
      </Show>
    </section>
  );
}
