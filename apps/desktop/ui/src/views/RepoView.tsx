import type { JSX } from 'solid-js';
import type { AgentInfo, RepoRef } from '../commands';
import type { ConfirmRequest } from '../components/confirm';

export interface RepoViewProps {
  repo: RepoRef;
  agents: AgentInfo[];
  requestConfirm(request: ConfirmRequest): void;
}

// Placeholder until the repository view lands.
export function RepoView(props: RepoViewProps): JSX.Element {
  return (
    <section class="repo-view">
      <h1>{props.repo.display_name}</h1>
    </section>
  );
}
