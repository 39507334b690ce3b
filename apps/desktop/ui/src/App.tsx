import { createMemo, createSignal, Match, onCleanup, onMount, Show, Switch, type JSX } from 'solid-js';
import * as commands from './commands';
import type { RepoRef } from './commands';
import { ConfirmDialog } from './components/ConfirmDialog';
import type { ConfirmRequest } from './components/confirm';
import { errorText, openDialog } from './host';
import { createLoaded } from './loaded';
import { DetectedAgentsPanel } from './agents/DetectedAgentsPanel';
import { GroupView } from './group/GroupView';
import { RepoView } from './repository/RepoView';
import { createRepoNotes } from './workspace/repoNotes';
import { SettingsDialog } from './settings/SettingsDialog';
import { Sidebar } from './sidebar/Sidebar';

export const AGENTS_POLL_MS = 3000;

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

// The selection keeps its own record, so a reload of the list never swaps it underneath a view.
function ownCopy(entry: RepoRef): RepoRef {
  return { id: entry.id, path: entry.path, display_name: entry.display_name, kind: entry.kind };
}

export function App(): JSX.Element {
  const entries = createLoaded(() => commands.listRepos());
  const agents = createLoaded(() => commands.listAgents());
  void entries.load();
  void agents.load();

  const [selected, setSelected] = createSignal<RepoRef | undefined>(undefined);
  const [pageError, setPageError] = createSignal<string | undefined>(undefined);
  const [confirmRequest, setConfirmRequest] = createSignal<ConfirmRequest | undefined>(undefined);
  const [settingsOpen, setSettingsOpen] = createSignal(false);
  // Drafts and outcomes of every repository, for as long as the page lives.
  const repoNotes = createRepoNotes();

  onMount(() => {
    const timer = setInterval(() => void agents.poll(), AGENTS_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });

  const entryList = createMemo(() => entries.data() ?? []);
  const agentList = createMemo(() => agents.data() ?? []);
  const trackedRepoPaths = createMemo(
    () => new Set(entryList().filter((e) => e.kind === 'repo').map((e) => e.path)),
  );

  // Only a change of kind replaces the view; a move within one kind hands it the new entry.
  const viewKind = createMemo(() => {
    const entry = selected();
    if (!entry) return undefined;
    return entry.kind === 'group' ? 'group' : 'repo';
  });

  const select = (entry: RepoRef | undefined) => setSelected(entry ? ownCopy(entry) : undefined);

  async function addEntry() {
    setPageError(undefined);
    try {
      const path = await openDialog({
        directory: true,
        multiple: false,
        title: 'Select a Git repository',
      });
      if (!path) return;
      await commands.registerRepo(path);
    } catch (error) {
      setPageError(errorText(error));
      return;
    }
    await entries.load();
  }

  async function removeEntry(entry: RepoRef) {
    setPageError(undefined);
    try {
      await commands.unregisterRepo(entry.id);
    } catch (error) {
      setPageError(errorText(error));
      return;
    }
    if (selected()?.id === entry.id) select(undefined);
    await entries.load();
  }

  async function registerRepo(repo: RepoRef) {
    setPageError(undefined);
    let stored: RepoRef;
    try {
      stored = await commands.registerRepo(repo.path);
    } catch (error) {
      setPageError(errorText(error));
      return;
    }
    await entries.load();
    select(stored);
  }

  async function registerRepos(repos: RepoRef[]) {
    setPageError(undefined);
    let last: RepoRef | undefined;
    for (const repo of repos) {
      try {
        last = await commands.registerRepo(repo.path);
      } catch (error) {
        setPageError(errorText(error));
        return;
      }
    }
    await entries.load();
    if (last) select(last);
  }

  function selectRepo(repo: RepoRef) {
    select(entryList().find((e) => e.path === repo.path) ?? repo);
  }

  return (
    <>
      <div class="layout">
        <aside class="sidebar">
          <Sidebar
            entries={entryList()}
            agents={agentList()}
            selectedId={selected()?.id}
            onSelect={select}
            onAdd={() => void addEntry()}
            onRemove={(entry) => void removeEntry(entry)}
            onOpenSettings={() => setSettingsOpen(true)}
          />
        </aside>
        <main class="main">
          <Switch fallback={<Placeholder />}>
            <Match when={viewKind() === 'group'}>
              <GroupView
                group={selected()!}
                agents={agentList()}
                trackedRepoPaths={trackedRepoPaths()}
                onRegisterRepo={registerRepo}
                onRegisterRepos={registerRepos}
                onSelectRepo={selectRepo}
              />
            </Match>
            <Match when={viewKind() === 'repo'}>
              <RepoView
                repo={selected()!}
                agents={agentList()}
                requestConfirm={(request) => setConfirmRequest(() => request)}
                notes={repoNotes}
              />
            </Match>
          </Switch>
          <Show when={pageError() !== undefined}>
            <div class="banner banner--error">{pageError()}</div>
          </Show>
          <DetectedAgentsPanel agents={agents} />
        </main>
      </div>
      <ConfirmDialog request={confirmRequest()} onClose={() => setConfirmRequest(undefined)} />
      <SettingsDialog open={settingsOpen()} onClose={() => setSettingsOpen(false)} />
    </>
  );
}
