import type { JSX } from 'solid-js';
import type { AgentInfo, RepoRef } from '../commands';

export interface GroupViewProps {
  group: RepoRef;
  agents: AgentInfo[];
  trackedRepoPaths: ReadonlySet<string>;
  onRegisterRepo(repo: RepoRef): Promise<void>;
  onRegisterRepos(repos: RepoRef[]): Promise<void>;
  onSelectRepo(repo: RepoRef): void;
}

// Placeholder until the group view lands.
export function GroupView(props: GroupViewProps): JSX.Element {
  return (
    <section class="group-view">
      <h1>{props.group.display_name}</h1>
    </section>
  );
}
