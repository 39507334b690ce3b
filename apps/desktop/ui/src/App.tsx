import { createMemo, createSignal, Match, Show, Switch, type JSX } from 'solid-js';
import { DetectedAgentsPanel } from './agents/DetectedAgentsPanel';
import { ConfirmDialog } from './components/ConfirmDialog';
import { scrollRegion } from './components/scrollRegion';
import { GroupView } from './group/GroupView';
import { RepoView } from './repository/RepoView';
import { SettingsDialog } from './settings/SettingsDialog';
import { Sidebar } from './sidebar/Sidebar';
import { useWorkspace, WorkspaceProvider } from './workspace/WorkspaceProvider';

export { AGENTS_POLL_MS } from './workspace/WorkspaceProvider';

function Placeholder(): JSX.Element {
  return (
    <div class="placeholder">
      <h1>Brisenvolt</h1>
      <p>Multi-repo × multi-agent control tower.</p>
      <p class="placeholder__hint">
        Select a repository on the left, or add a new one with the + button.
      </p>
    </div>
  );
}

export function App(): JSX.Element {
  return (
    <WorkspaceProvider>
      <Layout />
    </WorkspaceProvider>
  );
}

function Layout(): JSX.Element {
  const workspace = useWorkspace();
  const [settingsOpen, setSettingsOpen] = createSignal(false);

  // Only a change of kind replaces the view; a move within one kind hands it the new entry.
  const viewKind = createMemo(() => {
    const entry = workspace.selected();
    if (!entry) return undefined;
    return entry.kind === 'group' ? 'group' : 'repo';
  });

  return (
    <>
      <div class="layout">
        <aside class="sidebar">
          <Sidebar onOpenSettings={() => setSettingsOpen(true)} />
        </aside>
        <main class="main" ref={(el) => scrollRegion(el, undefined, { fixedSize: true })}>
          <Switch fallback={<Placeholder />}>
            <Match when={viewKind() === 'group'}>
              <GroupView group={workspace.selected()!} />
            </Match>
            <Match when={viewKind() === 'repo'}>
              <RepoView repo={workspace.selected()!} />
            </Match>
          </Switch>
          <Show when={workspace.pageError() !== undefined}>
            <div class="banner banner--error">{workspace.pageError()}</div>
          </Show>
          <DetectedAgentsPanel />
        </main>
      </div>
      <ConfirmDialog request={workspace.confirmRequest()} onClose={workspace.closeConfirm} />
      <SettingsDialog open={settingsOpen()} onClose={() => setSettingsOpen(false)} />
    </>
  );
}
