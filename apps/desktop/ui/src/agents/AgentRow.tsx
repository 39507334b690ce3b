import { For, Show, type JSX } from 'solid-js';
import type { AgentInfo } from '../commands';
import './agents.css';

export function AgentRow(props: { agent: AgentInfo }): JSX.Element {
  const status = () => props.agent.status || 'idle';
  return (
    <li
      class="agents__item"
      classList={{ 'agents__item--subprocess': !!props.agent.parent_id }}
    >
      <div class="agents__name">
        <span
          class={`agent-status agent-status--${status()}`}
          role="img"
          aria-label={status()}
          title={status()}
        />
        {props.agent.display_name}
      </div>
      <div class="agents__meta">
        <Show when={props.agent.parent_id}>
          {(parent) => (
            <span class="agents__subprocess" title={`subprocess of ${parent()}`}>
              ↳ subprocess
            </span>
          )}
        </Show>
        <span class="agents__kind">{props.agent.kind}</span>
        <Show when={props.agent.targets.repos.length > 0}>
          <span class="agents__repos">
            <For each={props.agent.targets.repos}>
              {(repo) => (
                <span class="agents__repo" title={repo.display_name}>
                  {repo.display_name}
                </span>
              )}
            </For>
          </span>
        </Show>
        <Show when={props.agent.cwd}>
          {(cwd) => (
            <code class="agents__cwd" title={cwd()}>
              {cwd()}
            </code>
          )}
        </Show>
      </div>
    </li>
  );
}
