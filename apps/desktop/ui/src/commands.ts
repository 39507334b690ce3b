// One typed function per backend command; views call these and never name commands themselves.
import { invoke, invokeUnless } from './host';

export type RepoKind = 'repo' | 'group';

export interface RepoRef {
  id: string;
  path: string;
  display_name: string;
  kind: RepoKind;
}

export interface RepoStatus {
  id: string;
  branch: string | null;
  head_short: string | null;
  dirty: boolean;
  ahead: number | null;
  behind: number | null;
  upstream: string | null;
}

export interface FileChange {
  path: string;
  status: string;
  additions: number;
  deletions: number;
  patch: string;
}

export interface RepoDiff {
  staged: FileChange[];
  unstaged: FileChange[];
  untracked: FileChange[];
  conflicted: FileChange[];
}

export interface ChangeCounts {
  staged: number;
  unstaged: number;
  untracked: number;
  conflicted: number;
}

export interface GroupChild {
  repo: RepoRef;
  status: RepoStatus;
  changes: ChangeCounts;
}

export interface GroupSnapshot {
  root: RepoRef;
  repos: GroupChild[];
  totals: ChangeCounts;
  dirty_repos: number;
}

export interface CommitResult {
  oid: string;
  summary: string;
}

export interface OperationSummary {
  summary: string;
}

export interface DiscardResult {
  discarded: string[];
  /** Pairs of a path and its failure message. */
  failed: [string, string][];
}

export type ColorScheme = 'light' | 'dark' | 'system';

export interface FontPref {
  family: string;
  sizePx: number;
}

export interface Preferences {
  themeId: string;
  colorScheme: ColorScheme;
  uiFont: FontPref;
  monoFont: FontPref;
}

/** Token name to CSS value. */
export type ThemeTokens = Record<string, string>;

export interface ThemeModes {
  light: ThemeTokens;
  dark: ThemeTokens;
}

export interface Theme {
  id: string;
  name: string;
  modes: ThemeModes;
}

export type AgentKind =
  | 'claude-code'
  | 'open-code'
  | 'codex'
  | 'gemini-cli'
  | 'aider'
  | 'copilot-cli'
  | 'unknown';

export type AgentStatus = 'idle' | 'generating';

export interface AgentTargets {
  repos: RepoRef[];
  groups: RepoRef[];
}

export interface AgentInfo {
  id: string;
  kind: AgentKind;
  display_name: string;
  pid: number;
  cwd: string | null;
  command_line: string;
  targets: AgentTargets;
  status: AgentStatus;
  parent_id: string | null;
}

export interface PingResponse {
  message: string;
  core_version: string;
}

export const ping = (name?: string | null) =>
  invoke<PingResponse>('ping', name === undefined ? {} : { name });

export const registerRepo = (path: string) => invoke<RepoRef>('register_repo', { path });
export const unregisterRepo = (id: string) => invoke<boolean>('unregister_repo', { id });
export const listRepos = () => invoke<RepoRef[]>('list_repos', {});

export const repoStatus = (path: string) => invoke<RepoStatus>('repo_status', { path });
export const repoDiff = (path: string) => invoke<RepoDiff>('repo_diff', { path });
/** As repoDiff, sent with the tag of the changes shown, which then come back as the tag alone. */
export const repoDiffUnless = (path: string, shownTag: string | undefined) =>
  invokeUnless<RepoDiff>('repo_diff', { path }, shownTag);

export const stageRepoFile = (path: string, relativePath: string) =>
  invoke<null>('stage_repo_file', { path, relativePath });
export const unstageRepoFile = (path: string, relativePath: string) =>
  invoke<null>('unstage_repo_file', { path, relativePath });
export const discardRepoFiles = (path: string, relativePaths: string[]) =>
  invoke<DiscardResult>('discard_repo_files', { path, relativePaths });

export const commitRepo = (path: string, message: string) =>
  invoke<CommitResult>('commit_repo', { path, message });
export const commitAllRepo = (path: string, message: string) =>
  invoke<CommitResult>('commit_all_repo', { path, message });
export const syncRepoChanges = (path: string) =>
  invoke<OperationSummary>('sync_repo_changes', { path });
export const publishRepoBranch = (path: string) =>
  invoke<OperationSummary>('publish_repo_branch', { path });

export const repoGroupSnapshot = (path: string) =>
  invoke<GroupSnapshot>('repo_group_snapshot', { path });

export const listAgents = () => invoke<AgentInfo[]>('list_agents', {});

export const getPreferences = () => invoke<Preferences>('get_preferences', {});
export const setPreferences = (preferences: Preferences) =>
  invoke<null>('set_preferences', { preferences });

export const listCustomThemes = () => invoke<Theme[]>('list_custom_themes', {});
export const importThemeFile = (path: string) => invoke<Theme>('import_theme_file', { path });
export const removeCustomTheme = (id: string) => invoke<boolean>('remove_custom_theme', { id });
