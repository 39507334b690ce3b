// What every view of the page shares: the registered entries, the agents, the selection, the page
// error, the one confirmation request and the notes kept per repository, with the actions on
// them. One provider holds it; views read it through useWorkspace instead of passing it down.
import { createContext, createMemo, createSignal, onCleanup, onMount, useContext, type JSX } from 'solid-js';
import * as commands from '../commands';
import type { AgentInfo, RepoRef } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { errorText, openDialog } from '../host';
import { createLoaded, type Loaded } from '../loaded';
import { createRepoNotes, type RepoNotesStore } from './repoNotes';

export const AGENTS_POLL_MS = 3000;

export interface Workspace {
  entries: Loaded<RepoRef[]>;
  agents: Loaded<AgentInfo[]>;
  /** The entries' value, empty while none has arrived. */
  entryList(): RepoRef[];
  /** The agents' value, empty while none has arrived. */
  agentList(): AgentInfo[];
  /** The path of every entry of kind "repo". */
  trackedRepoPaths(): ReadonlySet<string>;
  selected(): RepoRef | undefined;
  select(entry: RepoRef | undefined): void;
  pageError(): string | undefined;
  /** Drafts, outcomes and running commands of every repository, for the life of the page. */
  notes: RepoNotesStore;
  confirmRequest(): ConfirmRequest | undefined;
  /** Replaces the confirmation request: the page's one dialog shows it. */
  requestConfirm(request: ConfirmRequest): void;
  closeConfirm(): void;
  /** The sidebar's "+": picks a folder and registers it; the selection stays. */
  addEntry(): Promise<void>;
  /** The sidebar's "×", without confirmation. */
  removeEntry(entry: RepoRef): Promise<void>;
  /** A group child's "Track": registers it and shows it. */
  registerRepo(repo: RepoRef): Promise<void>;
  /** "Track selected" and "Track all": one at a time, stopping at the first failure. */
  registerRepos(repos: RepoRef[]): Promise<void>;
  /** Opens a group child: its registered entry when there is one, else the child itself. */
  selectRepo(repo: RepoRef): void;
}

// The selection keeps its own record, so a reload of the list never swaps it underneath a view.
function ownCopy(entry: RepoRef): RepoRef {
  return { id: entry.id, path: entry.path, display_name: entry.display_name, kind: entry.kind };
}

/** Call in a component: loads the entries and the agents at once and polls the agents from mount. */
export function createWorkspace(): Workspace {
  const entries = createLoaded(() => commands.listRepos());
  const agents = createLoaded(() => commands.listAgents());
  void entries.load();
  void agents.load();
  onMount(() => {
    const timer = setInterval(() => void agents.poll(), AGENTS_POLL_MS);
    onCleanup(() => clearInterval(timer));
  });
  return workspaceOf(entries, agents);
}

/** The workspace over two loaded values that someone else loads. */
export function workspaceOf(entries: Loaded<RepoRef[]>, agents: Loaded<AgentInfo[]>): Workspace {
  const [selected, setSelected] = createSignal<RepoRef | undefined>(undefined);
  const [pageError, setPageError] = createSignal<string | undefined>(undefined);
  const [confirmRequest, setConfirmRequest] = createSignal<ConfirmRequest | undefined>(undefined);
  const notes = createRepoNotes();

  const entryList = createMemo(() => entries.data() ?? []);
  const agentList = createMemo(() => agents.data() ?? []);
  const trackedRepoPaths = createMemo(
    () => new Set(entryList().filter((e) => e.kind === 'repo').map((e) => e.path)) as ReadonlySet<string>,
  );

  const select = (entry: RepoRef | undefined) => setSelected(entry ? ownCopy(entry) : undefined);

  // Each action clears the page error as it starts and shows its own rejection there; a reload
  // that fails afterwards is a failed load, never a failure of the action.
  async function attempt<T>(send: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
    try {
      return { ok: true, value: await send() };
    } catch (error) {
      setPageError(errorText(error));
      return { ok: false };
    }
  }

  async function addEntry() {
    setPageError(undefined);
    const done = await attempt(async () => {
      const path = await openDialog({ directory: true, multiple: false, title: 'Select a Git repository' });
      if (!path) return false;
      await commands.registerRepo(path);
      return true;
    });
    if (done.ok && done.value) await entries.load();
  }

  async function removeEntry(entry: RepoRef) {
    setPageError(undefined);
    if (!(await attempt(() => commands.unregisterRepo(entry.id))).ok) return;
    if (selected()?.id === entry.id) select(undefined);
    await entries.load();
  }

  async function registerRepo(repo: RepoRef) {
    setPageError(undefined);
    const stored = await attempt(() => commands.registerRepo(repo.path));
    if (!stored.ok) return;
    await entries.load();
    select(stored.value);
  }

  async function registerRepos(repos: RepoRef[]) {
    setPageError(undefined);
    let last: RepoRef | undefined;
    for (const repo of repos) {
      const stored = await attempt(() => commands.registerRepo(repo.path));
      if (!stored.ok) return;
      last = stored.value;
    }
    await entries.load();
    if (last) select(last);
  }

  return {
    entries,
    agents,
    entryList,
    agentList,
    trackedRepoPaths,
    selected,
    select,
    pageError,
    notes,
    confirmRequest,
    requestConfirm: (request) => setConfirmRequest(() => request),
    closeConfirm: () => setConfirmRequest(undefined),
    addEntry,
    removeEntry,
    registerRepo,
    registerRepos,
    selectRepo: (repo) => select(entryList().find((e) => e.path === repo.path) ?? repo),
  };
}

const WorkspaceContext = createContext<Workspace>();

/** Holds the page's workspace; `value` hands it one made elsewhere (tests stand in for parts). */
export function WorkspaceProvider(props: { value?: Workspace; children: JSX.Element }): JSX.Element {
  const workspace = props.value ?? createWorkspace();
  return <WorkspaceContext.Provider value={workspace}>{props.children}</WorkspaceContext.Provider>;
}

export function useWorkspace(): Workspace {
  const workspace = useContext(WorkspaceContext);
  if (!workspace) throw new Error('useWorkspace must be used inside <WorkspaceProvider>');
  return workspace;
}
