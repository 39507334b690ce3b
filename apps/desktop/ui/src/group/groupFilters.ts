// Which children of a group are listed, and what the Track controls act on.
import type { AgentInfo, GroupChild } from '../commands';
import { agentMapsToPath } from '../paths';

export const statusFilters = ['all', 'untracked', 'tracked', 'dirty'] as const;
export const agentFilters = ['all', 'with-agents', 'without-agents'] as const;
export type StatusFilter = (typeof statusFilters)[number];
export type AgentFilter = (typeof agentFilters)[number];

export const DEFAULT_STATUS_FILTER: StatusFilter = 'untracked';
export const DEFAULT_AGENT_FILTER: AgentFilter = 'all';

export function isDirtyChild(child: GroupChild): boolean {
  const c = child.changes;
  return c.staged + c.unstaged + c.untracked + c.conflicted > 0;
}

export function childAgents(child: GroupChild, agents: readonly AgentInfo[]): AgentInfo[] {
  return agents.filter((a) => agentMapsToPath(a, child.repo.path));
}

export interface ListingInput {
  children: readonly GroupChild[];
  tracked: ReadonlySet<string>;
  agents: readonly AgentInfo[];
  statusFilter: StatusFilter;
  agentFilter: AgentFilter;
}

export function listChildren(input: ListingInput): GroupChild[] {
  const { tracked, agents } = input;
  return input.children.filter((child) => {
    const isTracked = tracked.has(child.repo.path);
    switch (input.statusFilter) {
      case 'tracked':
        if (!isTracked) return false;
        break;
      case 'untracked':
        if (isTracked) return false;
        break;
      case 'dirty':
        if (!isDirtyChild(child)) return false;
        break;
    }
    if (input.agentFilter === 'all') return true;
    const has = childAgents(child, agents).length > 0;
    return input.agentFilter === 'with-agents' ? has : !has;
  });
}

export function listedUntracked(listed: readonly GroupChild[], tracked: ReadonlySet<string>): GroupChild[] {
  return listed.filter((child) => !tracked.has(child.repo.path));
}

/** Drops every selected path that is not a listed untracked child; keeps the set when nothing left. */
export function pruneSelection(selection: ReadonlySet<string>, untracked: readonly GroupChild[]): ReadonlySet<string> {
  const listed = new Set(untracked.map((c) => c.repo.path));
  const kept = [...selection].filter((p) => listed.has(p));
  return kept.length === selection.size ? selection : new Set(kept);
}

/** One listed untracked child has its own "Track"; "Track all" starts at two. */
export const showTrackAll = (untrackedCount: number) => untrackedCount > 1;

export const agentCountText = (n: number) => `${n} agent${n === 1 ? '' : 's'}`;
