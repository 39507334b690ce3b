import { describe, expect, it } from 'vitest';
import type { ChangeCounts, GroupChild } from '../commands';
import { agent, repo } from '../testing/fixtures';
import {
  listChildren,
  listedUntracked,
  pruneSelection,
  showTrackAll,
  type AgentFilter,
  type StatusFilter,
} from './groupFilters';

function child(name: string, changes: Partial<ChangeCounts> = {}): GroupChild {
  const r = repo(`/g/${name}`);
  return {
    repo: r,
    status: { id: `${r.path}/`, branch: 'main', head_short: null, dirty: false, ahead: null, behind: null, upstream: null },
    changes: { staged: 0, unstaged: 0, untracked: 0, conflicted: 0, ...changes },
  };
}

// a: tracked, clean, with an agent; b: untracked, dirty (conflicts only); c: untracked, clean;
// d: tracked, dirty.
const children = [child('a'), child('b', { conflicted: 1 }), child('c'), child('d', { untracked: 2 })];
const tracked = new Set(['/g/a', '/g/d']);
const agents = [agent(1, { cwd: '/g/a/src' }), agent(2, { targets: { repos: [repo('/g/c')], groups: [] } })];

const names = (list: GroupChild[]) => list.map((c) => c.repo.display_name);

describe('listChildren', () => {
  it.each<{ statusFilter: StatusFilter; agentFilter: AgentFilter; want: string[] }>([
    { statusFilter: 'all', agentFilter: 'all', want: ['a', 'b', 'c', 'd'] },
    { statusFilter: 'untracked', agentFilter: 'all', want: ['b', 'c'] },
    { statusFilter: 'tracked', agentFilter: 'all', want: ['a', 'd'] },
    { statusFilter: 'dirty', agentFilter: 'all', want: ['b', 'd'] },
    { statusFilter: 'all', agentFilter: 'with-agents', want: ['a', 'c'] },
    { statusFilter: 'all', agentFilter: 'without-agents', want: ['b', 'd'] },
    { statusFilter: 'untracked', agentFilter: 'with-agents', want: ['c'] },
    { statusFilter: 'dirty', agentFilter: 'with-agents', want: [] },
  ])('$statusFilter + $agentFilter', ({ statusFilter, agentFilter, want }) => {
    expect(names(listChildren({ children, tracked, agents, statusFilter, agentFilter }))).toEqual(want);
  });

  it('lists nothing as tracked while the entries have not loaded', () => {
    const listed = listChildren({ children, tracked: new Set(), agents, statusFilter: 'untracked', agentFilter: 'all' });
    expect(names(listed)).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('selection pruning', () => {
  const untrackedOf = (statusFilter: StatusFilter) =>
    listedUntracked(listChildren({ children, tracked, agents, statusFilter, agentFilter: 'all' }), tracked);

  it.each<{ name: string; selection: string[]; statusFilter: StatusFilter; want: string[] }>([
    { name: 'untracked keeps listed untracked paths', selection: ['/g/b', '/g/c'], statusFilter: 'untracked', want: ['/g/b', '/g/c'] },
    { name: 'tracked empties it', selection: ['/g/b', '/g/c'], statusFilter: 'tracked', want: [] },
    { name: 'dirty keeps only the dirty untracked child', selection: ['/g/b', '/g/c'], statusFilter: 'dirty', want: ['/g/b'] },
    { name: 'a path that is gone from the snapshot leaves', selection: ['/g/x', '/g/c'], statusFilter: 'all', want: ['/g/c'] },
  ])('$name', ({ selection, statusFilter, want }) => {
    expect([...pruneSelection(new Set(selection), untrackedOf(statusFilter))]).toEqual(want);
  });

  it('returns the same set when nothing leaves, so no update fires', () => {
    const selection = new Set(['/g/b']);
    expect(pruneSelection(selection, untrackedOf('untracked'))).toBe(selection);
  });
});

describe('Track all threshold', () => {
  it.each([
    { untracked: 0, shown: false },
    { untracked: 1, shown: false },
    { untracked: 2, shown: true },
    { untracked: 5, shown: true },
  ])('$untracked listed untracked → $shown', ({ untracked, shown }) => {
    expect(showTrackAll(untracked)).toBe(shown);
  });
});
