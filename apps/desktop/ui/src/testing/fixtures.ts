import type { AgentInfo, RepoRef } from '../commands';

export function repo(path: string, kind: RepoRef['kind'] = 'repo', name?: string): RepoRef {
  return { id: path, path, display_name: name ?? path.split('/').pop() ?? path, kind };
}

export function agent(pid: number, over: Partial<AgentInfo> = {}): AgentInfo {
  return {
    id: `pid-${pid}`,
    kind: 'claude-code',
    display_name: `Claude Code (pid ${pid})`,
    pid,
    cwd: null,
    command_line: 'node claude',
    targets: { repos: [], groups: [] },
    status: 'idle',
    parent_id: null,
    ...over,
  };
}
