// Views read the workspace from its provider; a test renders them inside one whose parts it may
// stand in for. The entries and agents are never loaded here: a test that needs them gives
// entryList or agentList. The view is made once, as a render root makes it: untracked.
import { render } from '@solidjs/testing-library';
import { untrack, type JSX } from 'solid-js';
import type { AgentInfo, RepoRef } from '../commands';
import { createLoaded } from '../loaded';
import { WorkspaceProvider, workspaceOf, type Workspace } from '../workspace/WorkspaceProvider';

export function renderInWorkspace(
  view: () => JSX.Element,
  over: Partial<Workspace> = {},
  options: { container?: HTMLElement } = {},
) {
  let workspace!: Workspace;
  const result = render(() => {
    const idle = <T,>() => createLoaded<T>(() => new Promise<T>(() => {}));
    workspace = { ...workspaceOf(idle<RepoRef[]>(), idle<AgentInfo[]>()), ...over };
    return <WorkspaceProvider value={workspace}>{untrack(view)}</WorkspaceProvider>;
  }, options);
  return { ...result, workspace };
}
