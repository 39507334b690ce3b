import { For, Show, type JSX } from 'solid-js';
import type { AgentInfo, RepoRef } from '../commands';
import { activateOnKey } from '../components/keys';
import { TailText } from '../components/TailText';
import { agentMapsToPath } from '../paths';
import { useWorkspace } from '../workspace/WorkspaceProvider';
import './sidebar.css';

export interface SidebarProps {
  onOpenSettings(): void;
}

const GROUP_MARK = '[Group] ';

export function agentCount(entry: RepoRef, agents: readonly AgentInfo[]): number {
  if (entry.kind === 'group') {
    return agents.filter((a) => a.targets.groups.some((g) => g.path === entry.path)).length;
  }
  return agents.filter((a) => agentMapsToPath(a, entry.path)).length;
}

/** What an entry's row is called: its name, its kind when a group, and its agents. */
export function entryName(entry: RepoRef, agents: number): string {
  const name = entry.kind === 'group' ? `Group ${entry.display_name}` : entry.display_name;
  if (agents === 0) return name;
  return `${name}, ${agents} ${agents === 1 ? 'agent' : 'agents'}`;
}

export function Sidebar(props: SidebarProps): JSX.Element {
  const workspace = useWorkspace();
  return (
    <>
      <div class="sidebar__header">
        <h2 title="Repositories">Repositories</h2>
        <button
          type="button"
          class="btn btn--small"
          title="Add a repository"
          aria-label="Add a repository"
          onClick={() => void workspace.addEntry()}
        >
          +
        </button>
        <button
          type="button"
          class="btn btn--small"
          title="Open settings"
          aria-label="Open settings"
          onClick={() => props.onOpenSettings()}
        >
          ⚙
        </button>
      </div>
      <Show
        when={workspace.entryList().length > 0}
        fallback={<p class="empty">No repos yet. Click + to add one.</p>}
      >
        <ul class="repo-list">
          <For each={workspace.entryList()}>
            {(entry) => {
              const count = () => agentCount(entry, workspace.agentList());
              const isSelected = () => workspace.selected()?.id === entry.id;
              return (
                <li
                  class="repo-list__item"
                  classList={{ 'is-selected': isSelected() }}
                  aria-current={isSelected() ? 'true' : undefined}
                  aria-label={entryName(entry, count())}
                  data-repo-path={entry.path}
                  tabIndex={0}
                  onClick={() => workspace.select(entry)}
                  onKeyDown={activateOnKey(() => workspace.select(entry))}
                >
                  <span
                    class="repo-list__name"
                    title={`${entry.kind === 'group' ? GROUP_MARK : ''}${entry.display_name}`}
                  >
                    <Show when={entry.kind === 'group'}>
                      <span class="repo-list__kind">{GROUP_MARK}</span>
                    </Show>
                    <TailText text={entry.display_name} titled={false} />
                  </span>
                  <Show when={count() > 0}>
                    <span class="repo-list__badge">{count()}</span>
                  </Show>
                  <button
                    type="button"
                    class="repo-list__remove"
                    title="Remove from Brisenvolt"
                    aria-label={`Remove ${entry.display_name} from the list`}
                    data-remove-repo-path={entry.path}
                    onClick={(event) => {
                      event.stopPropagation();
                      void workspace.removeEntry(entry);
                    }}
                  >
                    ×
                  </button>
                </li>
              );
            }}
          </For>
        </ul>
      </Show>
    </>
  );
}
