import { createSignal } from 'solid-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChangeCounts, GroupChild, GroupSnapshot, RepoRef } from '../commands';
import { flush, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { renderInWorkspace } from '../testing/workspace';
import { agent, repo } from '../testing/fixtures';
import { SWITCH_LINGER_MS } from '../loaded';
import { GroupView } from './GroupView';

const G = repo('/g', 'group', 'g');

function child(name: string, changes: Partial<ChangeCounts> = {}, branch: string | null = 'main'): GroupChild {
  const r = repo(`/g/${name}`);
  return {
    repo: r,
    status: { id: `${r.path}/`, branch, head_short: null, dirty: false, ahead: null, behind: null, upstream: null },
    changes: { staged: 0, unstaged: 0, untracked: 0, conflicted: 0, ...changes },
  };
}

function snapshot(repos: GroupChild[]): GroupSnapshot {
  const totals = { staged: 0, unstaged: 0, untracked: 0, conflicted: 0 };
  for (const c of repos) for (const k of Object.keys(totals) as (keyof ChangeCounts)[]) totals[k] += c.changes[k];
  const dirty = repos.filter((c) => Object.values(c.changes).some((n) => n > 0)).length;
  return { root: G, repos, totals, dirty_repos: dirty };
}

let bridge: FakeBridge;
let snap: GroupSnapshot | string;

beforeEach(() => {
  snap = snapshot([child('a', { staged: 1 }), child('b', {}, null), child('c', { untracked: 2 }), child('t')]);
  bridge = installFakeBridge({
    repo_group_snapshot: () => {
      if (typeof snap === 'string') throw snap;
      return snap;
    },
  });
});

afterEach(() => {
  bridge.uninstall();
  document.body.innerHTML = '';
});

async function setup(tracked: string[] = ['/g/t']) {
  const [trackedPaths, setTracked] = createSignal<ReadonlySet<string>>(new Set(tracked));
  const onRegisterRepo = vi.fn(async (_: RepoRef) => {});
  const onRegisterRepos = vi.fn(async (_: RepoRef[]) => {});
  const onSelectRepo = vi.fn((_: RepoRef) => {});
  const agents = [agent(1, { cwd: '/g/c', kind: 'codex' }), agent(2, { cwd: '/g/c/x' }), agent(3, { targets: { repos: [], groups: [G] } })];
  renderInWorkspace(() => <GroupView group={G} />, {
    agentList: () => agents,
    trackedRepoPaths: trackedPaths,
    registerRepo: onRegisterRepo,
    registerRepos: onRegisterRepos,
    selectRepo: onSelectRepo,
  });
  await flush();
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
  const listed = () => $$('.diff-group article.diff-file').map((a) => a.dataset.repoPath);
  const button = (text: string) => $$('.diff-panel__actions button').find((b) => b.textContent === text) as HTMLButtonElement | undefined;
  const filter = (list: string, value: string) =>
    $$(`[aria-label="${list}"] button`).find((b) => b.textContent === value)!.click();
  const card = (path: string) => $(`article[data-repo-path="${path}"]`)!;
  const tick = (path: string) => card(path).querySelector<HTMLInputElement>('input[type="checkbox"]')!.click();
  return { setTracked, onRegisterRepo, onRegisterRepos, onSelectRepo, $, $$, listed, button, filter, card, tick };
}

type Setup = Awaited<ReturnType<typeof setup>>;

describe('GroupView', () => {
  it('shows the totals, the group agents and the untracked children by default', async () => {
    const t = await setup();
    const cards = t.$$('.status-grid .card').map((c) => [c.querySelector('.card__label')!.textContent, c.querySelector('.card__value')!.textContent, c.className]);
    expect(cards).toEqual([
      ['Repos', '4', 'card'],
      ['Dirty repos', '2', 'card card--warn'],
      ['Staged files', '1', 'card'],
      ['Unstaged files', '0', 'card'],
      ['Untracked files', '2', 'card'],
      ['Agents', '1', 'card card--ok'],
    ]);
    expect(t.$('.target-agents h2')!.textContent).toBe('Agents in This Group');
    expect(t.listed()).toEqual(['/g/a', '/g/b', '/g/c']);
    const pills = t.$$('.diff-panel__actions > .agents__count').map((p) => p.textContent);
    expect(pills).toEqual(['3', '1 already tracked']);
    const tabs = t.$$('[aria-label="Child repository filters"] button');
    expect(tabs.map((b) => [b.textContent, b.getAttribute('aria-selected')])).toEqual([
      ['all', 'false'],
      ['untracked', 'true'],
      ['tracked', 'false'],
      ['dirty', 'false'],
    ]);
    expect(t.button('Track all')).toBeDefined();
  });

  it('child cards: branch or "(detached)", counts, agents pill and chips', async () => {
    const t = await setup();
    const b = t.card('/g/b');
    expect(b.querySelector('.diff-file__status')!.textContent).toBe('(detached)');
    expect(b.querySelector('.target-agents-inline')).toBeNull();
    const c = t.card('/g/c');
    expect(c.querySelector('.diff-file__actions span')!.textContent).toBe('S:0 U:0 N:2 C:0');
    expect(c.querySelector('.target-agents-inline .agents__count')!.textContent).toBe('2 agents');
    expect([...c.querySelectorAll('.target-agent-chip')].map((e) => e.textContent)).toEqual(['codex', 'claude-code']);
    expect(c.querySelector('.repo-view__path')!.textContent).toBe('/g/c');
    const name = c.querySelector('.group-child__name')!;
    expect([name.textContent, name.querySelector('[title]')!.getAttribute('title')]).toEqual(['c', 'c']);

    t.filter('Child repository filters', 'tracked');
    const tracked = t.card('/g/t');
    expect(tracked.querySelector('input')).toBeNull();
    expect(tracked.querySelector('.diff-file__title .agents__count')!.textContent).toBe('Tracked');
    expect([...tracked.querySelectorAll('button')].map((x) => x.textContent)).toEqual([]);
  });

  it('Track selected follows the ticks; a filter change prunes them for good', async () => {
    const t = await setup();
    t.tick('/g/a');
    t.tick('/g/c');
    expect(t.button('Track selected (2)')).toBeDefined();
    t.button('Track selected (2)')!.click();
    expect(t.onRegisterRepos.mock.calls[0][0].map((r) => r.path)).toEqual(['/g/a', '/g/c']);
    expect(t.onSelectRepo).not.toHaveBeenCalled();
    await flush();

    t.filter('Child repository filters', 'dirty'); // a and c are dirty: both stay
    expect(t.button('Track selected (2)')).toBeDefined();
    t.filter('Child repository filters', 'tracked');
    expect(t.button('Track selected (2)')).toBeUndefined();
    t.filter('Child repository filters', 'untracked');
    expect(t.$$('article input:checked')).toHaveLength(0);
    expect(t.$$('.diff-panel__actions button').some((b) => b.textContent!.startsWith('Track selected'))).toBe(false);
  });

  it('a child that becomes tracked leaves the selection', async () => {
    const t = await setup();
    t.tick('/g/a');
    t.tick('/g/b');
    t.setTracked(new Set(['/g/t', '/g/a']));
    await flush();
    expect(t.button('Track selected (1)')).toBeDefined();
  });

  it('Track all is offered from two listed untracked children on', async () => {
    const t = await setup();
    t.filter('Child repository agent filters', 'with-agents'); // only c
    expect(t.listed()).toEqual(['/g/c']);
    expect(t.button('Track all')).toBeUndefined();
    t.filter('Child repository agent filters', 'without-agents');
    expect(t.listed()).toEqual(['/g/a', '/g/b']);
    t.button('Track all')!.click();
    expect(t.onRegisterRepos.mock.calls[0][0].map((r) => r.path)).toEqual(['/g/a', '/g/b']);
  });

  it('a card click opens the child; checkbox and Track do not', async () => {
    const t = await setup();
    t.tick('/g/a');
    t.card('/g/a').querySelector<HTMLButtonElement>('.diff-file__actions button')!.click();
    expect(t.onRegisterRepo).toHaveBeenCalledWith(expect.objectContaining({ path: '/g/a' }));
    expect(t.onSelectRepo).not.toHaveBeenCalled();
    t.card('/g/a').querySelector<HTMLElement>('.repo-view__path')!.click();
    expect(t.onSelectRepo).toHaveBeenCalledWith(expect.objectContaining({ path: '/g/a' }));
  });

  it('an empty filter result and a failed first load', async () => {
    snap = snapshot([]);
    const t = await setup();
    expect(t.$('.diff-panel p.empty')!.textContent).toBe('No child repositories match this filter.');
    document.body.innerHTML = '';
    snap = 'not a directory';
    const u = await setup();
    expect(u.$('pre.banner.banner--error')!.textContent).toBe('Error: not a directory');
    expect(u.$('.status-grid')).toBeNull();
  });

  it('a poll keeps the card elements of the children it repeats', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const t = await setup();
      const before = t.card('/g/c');
      snap = snapshot([child('c', { untracked: 5 }), child('t')]);
      vi.advanceTimersByTime(5000);
      await flush();
      expect(t.card('/g/c')).toBe(before);
      expect(before.querySelector('.diff-file__actions span')!.textContent).toBe('S:0 U:0 N:5 C:0');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('GroupView: another group', () => {
  it("a switch to a group whose snapshot fails shows the failure, not the previous group's children", async () => {
    const H = repo('/h', 'group', 'h');
    const [group, setGroup] = createSignal(G);
    bridge.handle('repo_group_snapshot', (args) => {
      if (args.path === '/h') throw 'not a directory';
      return snap;
    });
    renderInWorkspace(() => <GroupView group={group()} />);
    await flush();
    expect(document.querySelectorAll('article.diff-file').length).toBeGreaterThan(0);
    setGroup(H);
    await flush();
    expect(document.querySelector('.repo-view__header h1')!.textContent).toBe('h');
    expect(document.querySelector('pre.banner.banner--error')!.textContent).toBe('Error: not a directory');
    expect(document.querySelectorAll('article.diff-file')).toHaveLength(0);
  });
});

describe('GroupView: what acts on the shown group', () => {
  const H = repo('/h', 'group', 'h');

  async function withSwitch() {
    const [group, setGroup] = createSignal(G);
    const onRegisterRepo = vi.fn(async (_: RepoRef) => {});
    const onSelectRepo = vi.fn((_: RepoRef) => {});
    renderInWorkspace(() => <GroupView group={group()} />, {
      trackedRepoPaths: () => new Set(['/g/t']),
      registerRepo: onRegisterRepo,
      registerRepos: async () => {},
      selectRepo: onSelectRepo,
    });
    await flush();
    let answer!: (s: GroupSnapshot) => void;
    bridge.handle('repo_group_snapshot', () => new Promise((r) => (answer = r)));
    setGroup(H);
    await flush();
    return { onRegisterRepo, onSelectRepo, answer: (s: GroupSnapshot) => answer(s) };
  }
  const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];

  it("the previous group's children, in the moment after a switch, neither register nor open", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const t = await withSwitch();
      expect(document.querySelector('.repo-view__header h1')!.textContent).toBe('h');
      const controls = $$('.repo-view button, .repo-view input[type="checkbox"]').filter(
        (c) => !c.classList.contains('filter-toggle__button'),
      ) as HTMLButtonElement[];
      expect(controls.length).toBeGreaterThan(0);
      expect(controls.every((c) => c.disabled)).toBe(true);
      $$('.diff-file__actions button').forEach((b) => b.click());
      $$('article.diff-file .repo-view__path').forEach((p) => p.click());
      expect(t.onRegisterRepo).not.toHaveBeenCalled();
      expect(t.onSelectRepo).not.toHaveBeenCalled();

      vi.advanceTimersByTime(SWITCH_LINGER_MS);
      expect($$('article.diff-file')).toHaveLength(0);
      expect(document.querySelector('.repo-view > p')!.textContent).toBe('Loading group…');

      t.answer(snapshot([child('x')]));
      await flush();
      expect($$('article.diff-file').map((a) => a.dataset.repoPath)).toEqual(['/g/x']);
      expect(($$('.diff-file__actions button') as HTMLButtonElement[]).map((b) => b.disabled)).toEqual([false]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('GroupView: a Track that runs', () => {
  it.each([
    { name: 'Track', click: (t: Setup) => t.card('/g/a').querySelector<HTMLButtonElement>('.diff-file__actions button')!, running: 'Tracking…' },
    {
      name: 'Track selected',
      click: (t: Setup) => {
        t.tick('/g/a');
        t.tick('/g/b');
        return t.button('Track selected (2)')!;
      },
      running: 'Tracking…',
    },
    { name: 'Track all', click: (t: Setup) => t.button('Track all')!, running: 'Tracking…' },
  ])('$name says so, blocks every Track control, and a second click sends nothing', async ({ click, running }) => {
    const t = await setup();
    let finish!: () => void;
    const held = () => new Promise<void>((r) => (finish = r));
    t.onRegisterRepo.mockImplementation(held);
    t.onRegisterRepos.mockImplementation(held);
    const button = click(t);
    button.click();
    button.click();
    await flush();
    expect(t.onRegisterRepo.mock.calls.length + t.onRegisterRepos.mock.calls.length).toBe(1);
    expect([button.textContent, button.disabled]).toEqual([running, true]);
    const track = t.$$('.diff-file__actions button, .diff-panel__actions > button') as HTMLButtonElement[];
    expect(track.every((b) => b.disabled)).toBe(true);
    finish();
    await flush();
    expect(button.disabled).toBe(false);
    expect(button.textContent).not.toBe(running);
  });
});

describe('GroupView: keyboard', () => {
  it.each([
    { name: 'Enter on the card opens it', key: 'Enter', on: 'card', opens: true },
    { name: 'Space on the card opens it', key: ' ', on: 'card', opens: true },
    { name: 'another key does nothing', key: 'a', on: 'card', opens: false },
    { name: 'Space on its checkbox is left to the checkbox', key: ' ', on: 'checkbox', opens: false },
    { name: 'Enter on its Track button is left to the button', key: 'Enter', on: 'track', opens: false },
  ])('$name', async ({ key, on, opens }) => {
    const t = await setup();
    const card = t.card('/g/a');
    expect(card.tabIndex).toBe(0);
    const target =
      on === 'card' ? card : on === 'checkbox' ? card.querySelector('input')! : card.querySelector('button')!;
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(t.onSelectRepo).toHaveBeenCalledTimes(opens ? 1 : 0);
    expect(event.defaultPrevented).toBe(opens);
  });
});

describe('GroupView: names and tabs', () => {
  it('names each checkbox and Track button after its child', async () => {
    const t = await setup();
    const card = t.card('/g/a');
    expect(card.getAttribute('aria-label')).toBe('a');
    expect(card.querySelector('input')!.getAttribute('aria-label')).toBe('Select a');
    expect(card.querySelector('button')!.getAttribute('aria-label')).toBe('Track a');
  });

  it.each([
    { key: 'ArrowRight', from: 'untracked', to: 'tracked' },
    { key: 'ArrowDown', from: 'untracked', to: 'tracked' },
    { key: 'ArrowLeft', from: 'untracked', to: 'all' },
    { key: 'ArrowLeft', from: 'all', to: 'dirty' },
    { key: 'ArrowRight', from: 'dirty', to: 'all' },
    { key: 'Home', from: 'dirty', to: 'all' },
    { key: 'End', from: 'all', to: 'dirty' },
    { key: 'a', from: 'untracked', to: 'untracked' },
  ])('$key on the $from tab selects $to and takes the focus there', async ({ key, from, to }) => {
    const t = await setup();
    const tabs = () => t.$$('[aria-label="Child repository filters"] [role="tab"]');
    const tab = (value: string) => tabs().find((b) => b.textContent === value)!;
    if (from !== 'untracked') t.filter('Child repository filters', from);
    tab(from).focus();
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    tab(from).dispatchEvent(event);
    await flush();
    expect(event.defaultPrevented).toBe(to !== from);
    expect(tabs().map((b) => [b.textContent, b.getAttribute('aria-selected'), b.tabIndex])).toEqual(
      ['all', 'untracked', 'tracked', 'dirty'].map((v) => [v, String(v === to), v === to ? 0 : -1]),
    );
    expect(document.activeElement).toBe(tab(to));
  });
});
