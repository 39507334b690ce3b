// Whether an agent works in a repository, by plain text comparison of paths.
import type { AgentInfo } from './commands';

function normalize(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

/** True when `cwd` names `root` or a folder below it. Case and "." / ".." count as written. */
export function pathWithin(cwd: string, root: string): boolean {
  const dir = normalize(cwd);
  const base = normalize(root);
  if (base === '') return dir === '';
  return dir === base || dir.startsWith(`${base}/`);
}

export function agentMapsToPath(agent: AgentInfo, repoPath: string): boolean {
  if (agent.targets.repos.some((repo) => repo.path === repoPath)) return true;
  return agent.cwd !== null && agent.cwd !== undefined && pathWithin(agent.cwd, repoPath);
}
