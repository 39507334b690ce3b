import { describe, expect, it } from 'vitest';
import type { AgentInfo, RepoRef } from './commands';
import { agentMapsToPath, pathWithin } from './paths';

describe('pathWithin', () => {
  const cases: [cwd: string, root: string, within: boolean, why: string][] = [
    ['C:\\work\\repo\\src', 'C:/work/repo/', true, 'separators and trailing slashes do not count'],
    ['/home/u/repo', '/home/u/repo', true, 'the root itself'],
    ['/home/u/repo///', '/home/u/repo', true, 'a run of trailing slashes is removed whole'],
    ['/home/u/repo/a/b', '/home/u/repo', true, 'a folder below'],
    ['C:/work/repo-2', 'C:/work/repo', false, 'a longer name is no sub-folder'],
    ['/home/u/repo', '/home/u/Repo', false, 'letter case counts'],
    ['/home/u/repo/../other', '/home/u/repo', true, 'dot segments are not resolved'],
    ['/home/u', '/home/u/repo', false, 'a parent is not within'],
    ['', '', true, 'empty root matches empty cwd'],
    ['/', '/', true, 'lone slashes normalise to empty'],
    ['\\', '', true, 'lone backslash normalises to empty'],
    ['/home', '/', false, 'an empty root matches nothing else'],
    ['/home', '\\', false, 'a lone backslash root matches nothing else'],
  ];
  it.each(cases)('%s within %s is %s (%s)', (cwd, root, within) => {
    expect(pathWithin(cwd, root)).toBe(within);
  });
});

describe('agentMapsToPath', () => {
  const repo = (path: string): RepoRef => ({ id: path, path, display_name: 'r', kind: 'repo' });
  const agent = (cwd: string | null, repos: string[] = []): AgentInfo => ({
    id: 'pid-1',
    kind: 'claude-code',
    display_name: 'Claude Code (pid 1)',
    pid: 1,
    cwd,
    command_line: '',
    targets: { repos: repos.map(repo), groups: [] },
    status: 'idle',
    parent_id: null,
  });
  const cases: [name: string, a: AgentInfo, path: string, maps: boolean][] = [
    ['cwd below the repo', agent('/w/repo/src'), '/w/repo', true],
    ['cwd with backslashes and trailing separator', agent('\\w\\repo\\'), '/w/repo', true],
    ['listed in targets while cwd lies elsewhere', agent('/elsewhere', ['/w/repo']), '/w/repo', true],
    ['target path must match exactly', agent(null, ['/w/repo/']), '/w/repo', false],
    ['null cwd and no target', agent(null), '/w/repo', false],
    ['sibling with a longer name', agent('/w/repo-2'), '/w/repo', false],
  ];
  it.each(cases)('%s', (_name, a, path, maps) => {
    expect(agentMapsToPath(a, path)).toBe(maps);
  });
});
