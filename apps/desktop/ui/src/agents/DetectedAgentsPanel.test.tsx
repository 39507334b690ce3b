import { render } from 'solid-js/web';
import { afterEach, describe, expect, it } from 'vitest';
import type { AgentInfo, RepoRef } from '../commands';
import { TargetAgentsPanel } from './TargetAgentsPanel';
import { createLoaded } from '../loaded';
import { agent, repo } from '../testing/fixtures';
import { WorkspaceProvider, workspaceOf } from '../workspace/WorkspaceProvider';
import { DetectedAgentsPanel } from './DetectedAgentsPanel';

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = '';
});

const tracked = { repos: [repo('/w/a')], groups: [] };
const inGroup = { repos: [], groups: [repo('/w/g', 'group')] };

async function showDetected(reply: () => Promise<AgentInfo[]>) {
  const host = document.createElement('div');
  document.body.append(host);
  dispose = render(() => {
    const loaded = createLoaded(reply);
    void loaded.load();
    const workspace = workspaceOf(createLoaded<RepoRef[]>(() => new Promise(() => {})), loaded);
    return (
      <WorkspaceProvider value={workspace}>
        <DetectedAgentsPanel />
      </WorkspaceProvider>
    );
  }, host);
  await new Promise((r) => setTimeout(r, 0));
  return host;
}

const EMPTY =
  'No coding agents currently running. Start Claude Code, OpenCode, Codex, Gemini CLI, or Aider in any terminal.';

describe('DetectedAgentsPanel', () => {
  it.each([
    { name: 'no agents', agents: [], count: '0', banner: null },
    { name: 'one outside', agents: [agent(1)], count: '1', banner: '1 agent outside tracked repos/groups.' },
    {
      name: 'three outside among tracked ones',
      agents: [agent(1), agent(2, { targets: tracked }), agent(3), agent(4, { targets: inGroup }), agent(5)],
      count: '5',
      banner: '3 agents outside tracked repos/groups.',
    },
    { name: 'a group-only agent is not outside', agents: [agent(4, { targets: inGroup })], count: '1', banner: null },
  ])('$name', async ({ agents, count, banner }) => {
    const host = await showDetected(async () => agents);
    expect(host.querySelector('section.agents > header.agents__header > h2')!.textContent).toBe('Detected agents');
    expect(host.querySelector('.agents__count')!.textContent).toBe(count);
    expect(host.querySelector('.banner.banner--warn')?.textContent ?? null).toBe(banner);
    expect(host.querySelectorAll('.agents__list > li')).toHaveLength(agents.length);
    expect(host.querySelector('p.empty')?.textContent ?? null).toBe(agents.length ? null : EMPTY);
  });

  it('shows the empty form while the first load fails', async () => {
    const host = await showDetected(() => Promise.reject('store broken'));
    expect(host.querySelector('.agents__count')!.textContent).toBe('0');
    expect(host.querySelector('p.empty')!.textContent).toBe(EMPTY);
    expect(host.querySelector('.banner')).toBeNull();
  });
});

describe('AgentRow', () => {
  async function rowOf(a: AgentInfo) {
    const host = await showDetected(async () => [a]);
    return host.querySelector('li')!;
  }

  it('shows a generating subprocess with its chips and working directory', async () => {
    const li = await rowOf(
      agent(42, {
        status: 'generating',
        kind: 'gemini-cli',
        display_name: 'Gemini CLI (pid 42)',
        parent_id: 'pid-7',
        cwd: '/w/a/src',
        targets: { repos: [repo('/w/a', 'repo', 'alpha'), repo('/w/b', 'repo', 'beta')], groups: [repo('/w/g', 'group')] },
      }),
    );
    expect(li.className).toBe('agents__item agents__item--subprocess');
    const dot = li.querySelector('.agents__name > span')!;
    expect(dot.className).toBe('agent-status agent-status--generating');
    expect([dot.getAttribute('aria-label'), dot.getAttribute('title')]).toEqual(['generating', 'generating']);
    expect(li.querySelector('.agents__name')!.textContent).toBe('Gemini CLI (pid 42)');
    const meta = [...li.querySelector('.agents__meta')!.children].map((e) => e.className);
    expect(meta).toEqual(['agents__subprocess', 'agents__kind', 'agents__repos', 'agents__cwd']);
    const mark = li.querySelector('.agents__subprocess')!;
    expect([mark.textContent, mark.getAttribute('title')]).toEqual(['↳ subprocess', 'subprocess of pid-7']);
    expect(li.querySelector('.agents__kind')!.textContent).toBe('gemini-cli');
    expect([...li.querySelectorAll('.agents__repo')].map((e) => e.textContent)).toEqual(['alpha', 'beta']);
    expect(li.querySelector('code.agents__cwd')!.textContent).toBe('/w/a/src');
  });

  it.each([
    ['a null cwd', { cwd: null }],
    ['an empty cwd', { cwd: '' }],
  ])('an idle top-level agent with %s shows only its kind', async (_name, over) => {
    const li = await rowOf(agent(1, over));
    expect(li.className).toBe('agents__item');
    expect(li.querySelector('.agent-status')!.className).toBe('agent-status agent-status--idle');
    expect([...li.querySelector('.agents__meta')!.children].map((e) => e.className)).toEqual(['agents__kind']);
  });

  it('a record without a status reads idle', async () => {
    const li = await rowOf({ ...agent(1), status: undefined } as unknown as AgentInfo);
    expect(li.querySelector('.agent-status')!.getAttribute('title')).toBe('idle');
  });

  it('renders the working directory as text, never as markup', async () => {
    const li = await rowOf(agent(1, { cwd: '/tmp/<b>x</b>' }));
    expect(li.querySelector('.agents__cwd b')).toBeNull();
    expect(li.querySelector('.agents__cwd')!.textContent).toBe('/tmp/<b>x</b>');
  });
});

describe('TargetAgentsPanel', () => {
  it.each([
    { agents: [], count: '0', empty: 'No detected agents mapped to this repository.' },
    { agents: [agent(1), agent(2, { parent_id: 'pid-1' })], count: '2', empty: null },
  ])('shows $count agents', ({ agents, count, empty }) => {
    const host = document.createElement('div');
    dispose = render(
      () => (
        <TargetAgentsPanel
          title="Agents in This Repo"
          agents={agents}
          empty="No detected agents mapped to this repository."
        />
      ),
      host,
    );
    expect(host.querySelector('section')!.className).toBe('agents target-agents');
    expect(host.querySelector('h2')!.textContent).toBe('Agents in This Repo');
    expect(host.querySelector('.agents__count')!.textContent).toBe(count);
    expect(host.querySelector('p.empty')?.textContent ?? null).toBe(empty);
    expect(host.querySelectorAll('ul.agents__list > li.agents__item')).toHaveLength(agents.length);
  });
});
