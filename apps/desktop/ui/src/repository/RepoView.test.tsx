import { createSignal } from 'solid-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentInfo, FileChange, RepoDiff, RepoRef, RepoStatus } from '../commands';
import { flush, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { renderInWorkspace } from '../testing/workspace';
import { agent, repo } from '../testing/fixtures';
import { SWITCH_LINGER_MS } from '../loaded';
import { REPO_POLL_MS, RepoView } from './RepoView';
import { createRepoNotes } from '../workspace/repoNotes';

const A = repo('/w/a');
const B = repo('/w/b');

function status(over: Partial<RepoStatus> = {}): RepoStatus {
  return { id: '/w/a/', branch: 'main', head_short: 'abc1234', dirty: false, ahead: 0, behind: 0, upstream: 'origin/main', ...over };
}
const change = (path: string): FileChange => ({ path, status: 'modified', additions: 1, deletions: 0, patch: '' });
const noChanges: RepoDiff = { staged: [], unstaged: [], untracked: [], conflicted: [] };

let bridge: FakeBridge;
let statuses: Record<string, RepoStatus | string>;
let diffs: Record<string, RepoDiff>;

beforeEach(() => {
  statuses = { '/w/a': status() };
  diffs = {};
  bridge = installFakeBridge({
    repo_status: (args) => {
      const s = statuses[args.path as string];
      if (typeof s === 'string') throw s;
      return s;
    },
    repo_diff: (args) => diffs[args.path as string] ?? noChanges,
  });
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

async function setup(initial: RepoRef = A, agents: AgentInfo[] = []) {
  const [entry, setEntry] = createSignal(initial);
  renderInWorkspace(() => <RepoView repo={entry()} />, { agentList: () => agents });
  await flush();
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === text);
  const primary = () => $<HTMLButtonElement>('.primary-action-bar button')!;
  const cards = () =>
    [...document.querySelectorAll('.status-grid .card')].map((c) => ({
      label: c.querySelector('.card__label')!.textContent,
      value: c.querySelector('.card__value')!.textContent,
      class: c.className,
      mono: c.querySelector('.card__value')!.classList.contains('card__value--mono'),
    }));
  const type = (text: string) => {
    const box = $<HTMLTextAreaElement>('.commit-box__message')!;
    box.value = text;
    box.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const $$count = (sel: string) => document.querySelectorAll(sel).length;
  return { setEntry, $, $$count, button, primary, cards, type };
}

describe('status cards', () => {
  it.each([
    {
      name: 'a branch with upstream, clean',
      status: status({ ahead: 2, behind: 0 }),
      agents: [] as AgentInfo[],
      values: ['main', 'abc1234', 'clean', 'origin/main', '↑2  ↓0', '0'],
      tones: ['card', 'card', 'card card--ok', 'card', 'card', 'card'],
    },
    {
      name: 'detached, no commit yet, dirty, one agent',
      status: status({ branch: null, head_short: null, upstream: null, ahead: null, behind: null, dirty: true }),
      agents: [agent(7, { cwd: '/w/a/src' })],
      values: ['(detached)', '—', 'dirty', '(none)', '—', '1'],
      tones: ['card', 'card', 'card card--warn', 'card', 'card', 'card card--ok'],
    },
    {
      name: 'one count missing shows the dash',
      status: status({ ahead: 3, behind: null }),
      agents: [agent(8, { cwd: '/elsewhere', targets: { repos: [A], groups: [] } }), agent(9, { cwd: '/w/ab' })],
      values: ['main', 'abc1234', 'clean', 'origin/main', '—', '1'],
      tones: ['card', 'card', 'card card--ok', 'card', 'card', 'card card--ok'],
    },
  ])('$name', async ({ status: s, agents, values, tones }) => {
    statuses['/w/a'] = s;
    const t = await setup(A, agents);
    const cards = t.cards();
    expect(cards.map((c) => c.label)).toEqual(['Branch', 'HEAD', 'Working tree', 'Upstream', 'Ahead / Behind', 'Agents']);
    expect(cards.map((c) => c.value)).toEqual(values);
    expect(cards.map((c) => c.class)).toEqual(tones);
    expect(cards.map((c) => c.mono)).toEqual([false, true, false, true, false, false]);
    expect(t.$('.target-agents h2')!.textContent).toBe('Agents in This Repo');
    expect(t.$$count('.target-agents .agents__item')).toBe(agents.filter((a) => a.cwd !== '/w/ab').length);
  });
});

describe('loading and failures', () => {
  it('a failed first load shows the error banner; the next poll replaces it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    statuses['/w/a'] = 'could not find repository at /w/a';
    const t = await setup();
    const banner = t.$('pre.banner.banner--error')!;
    expect(banner.textContent).toBe('Error: could not find repository at /w/a');
    expect(t.$('.diff-panel')).not.toBeNull();

    statuses['/w/a'] = status();
    vi.advanceTimersByTime(REPO_POLL_MS);
    await flush();
    expect(t.$('pre.banner')).toBeNull();
    expect(t.cards()).toHaveLength(6);

    statuses['/w/a'] = 'transient';
    vi.advanceTimersByTime(REPO_POLL_MS);
    await flush();
    expect(t.$('pre.banner')).toBeNull(); // the last status stays
    expect(bridge.names().filter((n) => n === 'repo_status')).toHaveLength(3);
  });

  it.each([
    { name: 'both answered: the tick sends both, status first', hold: [] as string[], sent: ['repo_status', 'repo_diff'] },
    { name: 'the status still on its way: only the changes', hold: ['repo_status'], sent: ['repo_diff'] },
    { name: 'the changes still on their way: only the status', hold: ['repo_diff'], sent: ['repo_status'] },
    { name: 'both on their way: nothing', hold: ['repo_status', 'repo_diff'], sent: [] },
  ])('a tick never overtakes a request of the same repository: $name', async ({ hold, sent }) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    for (const command of hold) bridge.handle(command, () => new Promise(() => {}));
    await setup();
    const before = bridge.calls.length;
    vi.advanceTimersByTime(REPO_POLL_MS);
    expect(bridge.names().slice(before)).toEqual(sent);
  });

  it('changes slower than the timer still arrive; until then they read as loading', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    statuses['/w/a'] = status({ upstream: null });
    const slow: ((v: unknown) => void)[] = [];
    bridge.handle('repo_diff', () => new Promise((r) => slow.push(r)));
    const t = await setup();
    expect(t.$('.diff-panel > p.empty')!.textContent).toBe('Loading changes…');
    // Without changes the primary action cannot know what to offer.
    expect(t.primary().textContent).toBe('Publish branch');
    expect(t.primary().disabled).toBe(true);
    for (let i = 0; i < 3; i++) vi.advanceTimersByTime(REPO_POLL_MS);
    await flush();
    expect(slow).toHaveLength(1);
    slow[0]({ ...noChanges, untracked: [change('n.txt')] });
    await flush();
    expect(t.$('[data-file-path="n.txt"]')).not.toBeNull();
    expect(t.primary().textContent).toBe('Stage all & commit');
  });
});

describe('commit box', () => {
  beforeEach(() => {
    statuses['/w/a'] = status({ dirty: true });
    diffs['/w/a'] = { ...noChanges, staged: [change('s.txt'), change('t.txt')], untracked: [change('n.txt')] };
  });

  it('buttons need a message with a non-blank character', async () => {
    const t = await setup();
    expect(t.primary().textContent).toBe('Commit staged (2)');
    const disabled = () => [t.primary().disabled, t.button('Commit staged')!.disabled, t.button('Stage all + commit')!.disabled];
    expect(disabled()).toEqual([true, true, true]);
    t.type('   ');
    expect(disabled()).toEqual([true, true, true]);
    t.type(' fix ');
    expect(disabled()).toEqual([false, false, false]);
  });

  it('a commit sends the message as typed, shows the result, clears the message, then reloads in order', async () => {
    const t = await setup();
    let reply!: (v: unknown) => void;
    bridge.handle('commit_repo', () => new Promise((r) => (reply = r)));
    t.type('  fix the thing\n');
    t.button('Commit staged')!.click();
    await flush();
    expect(bridge.of('commit_repo')[0].args).toEqual({ path: '/w/a', message: '  fix the thing\n' });

    bridge.handle('repo_status', () => new Promise(() => {})); // hold the reload's status
    const before = bridge.calls.length;
    reply({ oid: '0123456789abcdef', summary: 'fix the thing' });
    await flush();
    expect(t.$('.commit-box__result')!.textContent).toBe('Committed 0123456: fix the thing');
    expect(t.$<HTMLTextAreaElement>('.commit-box__message')!.value).toBe('');
    // The changes reload waits for the status reload.
    expect(bridge.names().slice(before)).toEqual(['repo_status']);
  });

  it('a rejected commit shows its text, keeps the message and reloads nothing', async () => {
    const t = await setup();
    bridge.handle('commit_all_repo', () => {
      throw 'no changes to commit';
    });
    t.type('msg');
    const before = bridge.calls.length;
    t.button('Stage all + commit')!.click();
    await flush();
    expect(t.$('.commit-box .banner.banner--error')!.textContent).toBe('no changes to commit');
    expect(t.$<HTMLTextAreaElement>('.commit-box__message')!.value).toBe('msg');
    expect(bridge.names().slice(before)).toEqual(['commit_all_repo']);
  });
});

describe('primary action', () => {
  it.each([
    { name: 'push', status: status({ ahead: 1 }), label: 'Push ↑1', command: 'sync_repo_changes' },
    { name: 'pull', status: status({ behind: 2 }), label: 'Pull ↓2', command: 'sync_repo_changes' },
    { name: 'sync', status: status({ ahead: 1, behind: 2 }), label: 'Sync changes ↓2 ↑1', command: 'sync_repo_changes' },
    { name: 'publish', status: status({ upstream: null }), label: 'Publish branch', command: 'publish_repo_branch' },
  ])('$name runs $command and shows its summary until the next action', async ({ status: s, label, command }) => {
    statuses['/w/a'] = s;
    const t = await setup();
    bridge.handle(command, () => ({ summary: 'Pushed main to origin' }));
    expect(t.primary().textContent).toBe(label);
    expect(t.primary().disabled).toBe(false);
    t.primary().click();
    await flush(10);
    expect(bridge.of(command)[0].args).toEqual({ path: '/w/a' });
    expect(t.$('.commit-box__result')!.textContent).toBe('Pushed main to origin');
    expect(bridge.names().slice(-2)).toEqual(['repo_status', 'repo_diff']);

    bridge.handle(command, () => {
      throw 'fatal: no remote';
    });
    t.primary().click();
    await flush();
    expect(t.$('.commit-box__result')).toBeNull();
    expect(t.$('.commit-box .banner--error')!.textContent).toBe('fatal: no remote');
  });

  it('up to date is disabled', async () => {
    const t = await setup();
    expect(t.primary().textContent).toBe('Up to date');
    expect(t.primary().disabled).toBe(true);
  });
});

/** From now on the loads wait; their answers go, in the order sent, to the returned list. */
function holdLoads() {
  const pending: ((v: unknown) => void)[] = [];
  bridge.handle('repo_status', () => new Promise((r) => pending.push(r)));
  bridge.handle('repo_diff', () => new Promise((r) => pending.push(r)));
  return pending;
}

describe('switching repositories', () => {
  it('shows the new header at once, keeps the old data a moment and disables actions until the new data lands', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    statuses['/w/a'] = status({ ahead: 1, dirty: true });
    diffs['/w/a'] = { ...noChanges, staged: [change('a.txt')] };
    const t = await setup();
    const pending = holdLoads();

    t.setEntry(B);
    await flush();
    expect(t.$('.repo-view__header h1')!.textContent).toBe('b');
    expect(t.$('.repo-view__path')!.textContent).toBe('/w/b');
    expect(t.cards()[0].value).toBe('main');
    expect(t.$('[data-file-path="a.txt"]')).not.toBeNull();
    const disabled = () => [t.primary().disabled, t.button('Commit staged')!.disabled, t.button('Stage all + commit')!.disabled];
    expect(disabled()).toEqual([true, true, true]);

    pending[0](status({ id: '/w/b/', branch: 'dev', dirty: true })); // status for B, changes still A's
    await flush();
    expect(t.cards()[0].value).toBe('dev');
    expect(disabled()).toEqual([true, true, true]);

    pending[1]({ ...noChanges, staged: [change('b.txt')] });
    await flush();
    t.type('for B');
    expect(disabled()).toEqual([false, false, false]);
    expect(t.$('[data-file-path="b.txt"]')).not.toBeNull();
  });

  it("after the moment of a switch, the loading texts stand in for the previous repository's values", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    statuses['/w/a'] = status({ ahead: 1 });
    diffs['/w/a'] = { ...noChanges, staged: [change('a.txt')] };
    const t = await setup();
    const pending = holdLoads();
    t.setEntry(B);
    await flush();
    vi.advanceTimersByTime(SWITCH_LINGER_MS - 1);
    expect(t.cards()).toHaveLength(6);
    vi.advanceTimersByTime(1);
    expect(t.$('.repo-view > p')!.textContent).toBe('Loading status…');
    expect(t.$('.diff-panel > p.empty')!.textContent).toBe('Loading changes…');
    expect(t.$('[data-file-path="a.txt"]')).toBeNull();
    expect(t.$$count('.repo-view button')).toBe(0);

    // B's status first: its cards, and a primary action that knows nothing of A's files.
    pending[0](status({ id: '/w/b/', branch: 'dev', upstream: null }));
    await flush();
    expect(t.cards()[0].value).toBe('dev');
    expect(t.primary().textContent).toBe('Publish branch');
    expect(t.primary().disabled).toBe(true);
    expect(t.$('.diff-panel > p.empty')!.textContent).toBe('Loading changes…');
  });
});

describe('a switch to a repository whose load fails', () => {
  it("shows the failure instead of the previous repository's status, and offers no action", async () => {
    statuses['/w/a'] = status({ dirty: true });
    diffs['/w/a'] = { ...noChanges, unstaged: [change('a.txt')] };
    statuses['/w/b'] = 'could not find repository at /w/b';
    bridge.handle('repo_diff', (args) => {
      if (args.path === '/w/b') throw 'could not find repository at /w/b';
      return diffs['/w/a'];
    });
    const t = await setup();
    t.setEntry(B);
    await flush();
    expect(t.$('.repo-view__header h1')!.textContent).toBe('b');
    expect(t.$('.repo-view > pre.banner.banner--error')!.textContent).toBe('Error: could not find repository at /w/b');
    expect(t.cards()).toHaveLength(0);
    expect(t.$('.primary-action-bar')).toBeNull();
    expect(t.$('.commit-box')).toBeNull();
    expect(t.$('[data-file-path="a.txt"]')).toBeNull();
    expect(t.$$count('.diff-panel button')).toBe(0);
  });
});

/** What the commit box shows. */
function screen(t: { $: (sel: string) => HTMLElement | null }) {
  return {
    message: (t.$('.commit-box__message') as HTMLTextAreaElement).value,
    error: t.$('.commit-box .banner--error')?.textContent ?? null,
    result: t.$('.commit-box__result')?.textContent ?? null,
  };
}

describe('state of one repository stays with it', () => {
  beforeEach(() => {
    statuses['/w/a'] = status({ dirty: true, ahead: 1 });
    statuses['/w/b'] = status({ id: '/w/b/', dirty: true });
    diffs['/w/a'] = { ...noChanges, staged: [change('s.txt')] };
  });

  it.each([
    {
      name: 'a typed message',
      make: async (t: Awaited<ReturnType<typeof setup>>) => t.type('for A only'),
    },
    {
      name: 'a commit failure',
      make: async (t: Awaited<ReturnType<typeof setup>>) => {
        bridge.handle('commit_repo', () => {
          throw 'no staged changes to commit';
        });
        t.type('x');
        t.button('Commit staged')!.click();
        await flush();
        expect(t.$('.commit-box .banner--error')).not.toBeNull();
      },
    },
    {
      name: 'a git failure of a push',
      diff: noChanges,
      make: async (t: Awaited<ReturnType<typeof setup>>) => {
        bridge.handle('sync_repo_changes', () => {
          throw 'fatal: unable to access remote';
        });
        expect(t.primary().textContent).toBe('Push ↑1');
        t.primary().click();
        await flush();
        expect(t.$('.commit-box .banner--error')).not.toBeNull();
      },
    },
    {
      name: 'a commit result',
      make: async (t: Awaited<ReturnType<typeof setup>>) => {
        bridge.handle('commit_repo', () => ({ oid: 'abcdef0123', summary: 'x' }));
        t.type('x');
        t.button('Commit staged')!.click();
        await flush(10);
        expect(t.$('.commit-box__result')).not.toBeNull();
      },
    },
  ] as { name: string; diff?: RepoDiff; make(t: Awaited<ReturnType<typeof setup>>): Promise<void> }[])(
    '$name is not shown under B, and is back with A',
    async ({ diff, make }) => {
      if (diff) diffs['/w/a'] = diff;
      const t = await setup();
      await make(t);
      const before = screen(t);
      t.setEntry(B);
      await flush();
      expect(screen(t)).toEqual({ message: '', error: null, result: null });
      t.setEntry(A);
      await flush();
      expect(screen(t)).toEqual(before);
    },
  );

  it.each([
    { name: 'success', outcome: 'ok' as const, inA: { message: '', error: null, result: 'Pushed' } },
    { name: 'failure', outcome: 'fail' as const, inA: { message: '', error: 'fatal: x', result: null } },
  ])('an outcome ($name) that lands after a switch is kept for its repository only', async ({ outcome, inA }) => {
    diffs['/w/a'] = noChanges;
    const t = await setup();
    let settle!: (ok: boolean) => void;
    bridge.handle(
      'sync_repo_changes',
      () => new Promise((resolve, reject) => (settle = (ok) => (ok ? resolve({ summary: 'Pushed' }) : reject('fatal: x')))),
    );
    t.primary().click();
    t.setEntry(B);
    await flush();
    t.type('typed for B');
    const loadsBefore = bridge.of('repo_status').length;
    settle(outcome === 'ok');
    await flush(10);
    expect(screen(t)).toEqual({ message: 'typed for B', error: null, result: null });
    // B's loads are its own; A's come with its next visit.
    expect(bridge.of('repo_status')).toHaveLength(loadsBefore);

    t.setEntry(A);
    await flush(10);
    expect(screen(t)).toEqual(inA);
    expect(t.primary().textContent).toBe('Push ↑1');
    expect(t.primary().disabled).toBe(false);
  });

  it('an action that ends after its view is gone keeps its outcome and loads nothing', async () => {
    diffs['/w/a'] = noChanges;
    const notes = createRepoNotes();
    const view = renderInWorkspace(() => <RepoView repo={A} />, { notes });
    await flush();
    let finish!: (v: unknown) => void;
    bridge.handle('sync_repo_changes', () => new Promise((r) => (finish = r)));
    document.querySelector<HTMLButtonElement>('.primary-action-bar button')!.click();
    view.unmount();
    const before = bridge.calls.length;
    finish({ summary: 'Pushed main' });
    await flush(10);
    expect(bridge.calls.length).toBe(before);
    expect(notes.of('/w/a').summary).toBe('Pushed main');
    expect(notes.of('/w/a').running).toBeUndefined();
  });

  it('what a repository holds outlives its view, in the page-wide notes', async () => {
    const notes = createRepoNotes();
    const first = renderInWorkspace(() => <RepoView repo={A} />, { notes });
    await flush();
    const box = () => document.querySelector<HTMLTextAreaElement>('.commit-box__message')!;
    box().value = 'kept';
    box().dispatchEvent(new Event('input', { bubbles: true }));
    first.unmount();
    renderInWorkspace(() => <RepoView repo={A} />, { notes });
    await flush();
    expect(box().value).toBe('kept');
  });
});

describe('a running action', () => {
  type T = Awaited<ReturnType<typeof setup>>;
  it.each([
    {
      name: 'Commit staged',
      status: status({ dirty: true }),
      diff: { ...noChanges, staged: [change('s.txt')] },
      command: 'commit_repo',
      button: (t: T) => t.button('Commit staged') ?? t.button('Committing…')!,
      running: 'Committing…',
    },
    {
      name: 'Stage all + commit',
      status: status({ dirty: true }),
      diff: { ...noChanges, untracked: [change('n.txt')] },
      command: 'commit_all_repo',
      button: (t: T) => t.button('Stage all + commit') ?? t.button('Committing…')!,
      running: 'Committing…',
    },
    {
      name: 'the primary commit',
      status: status({ dirty: true }),
      diff: { ...noChanges, staged: [change('s.txt')] },
      command: 'commit_repo',
      button: (t: T) => t.primary(),
      running: 'Committing…',
    },
    { name: 'push', status: status({ ahead: 1 }), diff: noChanges, command: 'sync_repo_changes', button: (t: T) => t.primary(), running: 'Pushing…' },
    { name: 'pull', status: status({ behind: 1 }), diff: noChanges, command: 'sync_repo_changes', button: (t: T) => t.primary(), running: 'Pulling…' },
    {
      name: 'sync',
      status: status({ ahead: 1, behind: 1 }),
      diff: noChanges,
      command: 'sync_repo_changes',
      button: (t: T) => t.primary(),
      running: 'Syncing…',
    },
    {
      name: 'publish',
      status: status({ upstream: null }),
      diff: noChanges,
      command: 'publish_repo_branch',
      button: (t: T) => t.primary(),
      running: 'Publishing…',
    },
  ])('$name: says so, blocks every action, and a double click sends one command', async (c) => {
    statuses['/w/a'] = c.status;
    diffs['/w/a'] = c.diff;
    const t = await setup();
    t.type('msg');
    let finish!: (v: unknown) => void;
    bridge.handle(c.command, () => new Promise((r) => (finish = r)));
    const button = c.button(t);
    const label = button.textContent;
    button.click();
    button.click();
    await flush();
    expect(bridge.of(c.command)).toHaveLength(1);
    expect(button.textContent).toBe(c.running);
    const all = () => [t.primary(), t.button('Commit staged') ?? null, t.button('Stage all + commit') ?? null];
    expect(all().map((b) => b?.disabled ?? true)).toEqual([true, true, true]);

    finish(c.command.startsWith('commit') ? { oid: '0123456789', summary: 'msg' } : { summary: 'done' });
    await flush(10);
    expect(button.textContent).not.toBe(c.running);
    if (!c.command.startsWith('commit')) expect(button.textContent).toBe(label);
    expect(bridge.of(c.command)).toHaveLength(1);
  });
});

describe('a running action and the switch', () => {
  it("runs on in its repository: B's buttons are free, and back in A it still says it runs", async () => {
    statuses['/w/a'] = status({ ahead: 1 });
    statuses['/w/b'] = status({ id: '/w/b/', ahead: 2 });
    const t = await setup();
    let finish!: (v: unknown) => void;
    bridge.handle('sync_repo_changes', () => new Promise((r) => (finish = r)));
    t.primary().click();
    t.setEntry(B);
    await flush();
    expect(t.primary().textContent).toBe('Push ↑2');
    expect(t.primary().disabled).toBe(false);
    t.setEntry(A);
    await flush();
    expect(t.primary().textContent).toBe('Pushing…');
    expect(t.primary().disabled).toBe(true);
    t.primary().click();
    finish({ summary: 'Pushed' });
    await flush(10);
    expect(bridge.of('sync_repo_changes')).toHaveLength(1);
    expect(t.primary().textContent).toBe('Push ↑1');
  });

  it('while the commit command runs the message box is read-only; its success empties it', async () => {
    statuses['/w/a'] = status({ dirty: true });
    diffs['/w/a'] = { ...noChanges, staged: [change('s.txt')] };
    const t = await setup();
    t.type('fix');
    let finish!: (v: unknown) => void;
    bridge.handle('commit_repo', () => new Promise((r) => (finish = r)));
    t.button('Commit staged')!.click();
    await flush();
    const box = t.$<HTMLTextAreaElement>('.commit-box__message')!;
    expect(box.readOnly).toBe(true);
    t.type('fix and more'); // an input that gets through anyway is undone
    expect(box.value).toBe('fix');
    finish({ oid: '0123456789', summary: 'fix' });
    await flush(10);
    expect(box.readOnly).toBe(false);
    expect(box.value).toBe('');
  });
});
