import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RepoRef } from './commands';
import { mount } from './mount';
import { flush, installFakeBridge, type FakeBridge } from './testing/fakeBridge';
import { repo } from './testing/fixtures';
import type { GroupViewProps } from './group/GroupView';

// The group view's own controls are not under test here, only the App functions it is given.
const seen: { props?: GroupViewProps; created: number } = { created: 0 };
vi.mock('./group/GroupView', () => ({
  GroupView(props: GroupViewProps) {
    seen.props = props;
    seen.created++;
    const el = document.createElement('section');
    el.className = 'group-view';
    return el;
  },
}));

const group = repo('/w/group', 'group');
const tracked = repo('/w/group/tracked');
const children = ['/w/group/a', '/w/group/b', '/w/group/c'].map((p) => repo(p));

let bridge: FakeBridge;
let entries: RepoRef[];
let dispose: (() => void) | undefined;

beforeEach(async () => {
  seen.props = undefined;
  seen.created = 0;
  entries = [group, tracked];
  bridge = installFakeBridge({
    list_repos: () => entries.map((e) => ({ ...e })),
    list_agents: () => [],
    get_preferences: () => {
      throw 'no store';
    },
    list_custom_themes: () => [],
    register_repo: (args) => {
      const path = args.path as string;
      if (path.endsWith('/b')) throw `failed to register ${path}`;
      const stored = repo(path);
      entries = [...entries, stored];
      return stored;
    },
  });
  document.body.innerHTML = '<div id="root"></div>';
  dispose = mount();
  await flush();
  document.querySelector<HTMLElement>('li[data-repo-path="/w/group"]')!.click();
  await flush();
});

afterEach(() => {
  dispose?.();
  bridge.uninstall();
  document.body.innerHTML = '';
});

const actions = () => bridge.names().filter((n) => n === 'register_repo' || n === 'list_repos');
const selectedPath = () => document.querySelector('.is-selected')?.getAttribute('data-repo-path') ?? null;
const pageError = () => document.querySelector('.main > .banner--error')?.textContent ?? null;

describe('App functions handed to the group view', () => {
  it('tracks only repositories of kind repo', () => {
    expect([...seen.props!.trackedRepoPaths]).toEqual(['/w/group/tracked']);
  });

  it.each([
    {
      name: 'Track all succeeds: one reload, the last reply selected',
      repos: [children[0], children[2]],
      sent: ['list_repos', 'register_repo', 'register_repo', 'list_repos'],
      selected: '/w/group/c',
      error: null,
    },
    {
      name: 'a failure stops the sequence without a reload or a selection change',
      repos: children,
      sent: ['list_repos', 'register_repo', 'register_repo'],
      selected: '/w/group',
      error: 'failed to register /w/group/b',
    },
    {
      name: 'an empty list reloads and keeps the selection',
      repos: [],
      sent: ['list_repos', 'list_repos'],
      selected: '/w/group',
      error: null,
    },
  ])('$name', async ({ repos, sent, selected, error }) => {
    await seen.props!.onRegisterRepos(repos);
    await flush();
    expect(actions()).toEqual(sent);
    expect(selectedPath()).toBe(selected);
    expect(pageError()).toBe(error);
  });

  it('Track registers one child, reloads and shows it', async () => {
    await seen.props!.onRegisterRepo(children[0]);
    await flush();
    expect(actions()).toEqual(['list_repos', 'register_repo', 'list_repos']);
    expect(selectedPath()).toBe('/w/group/a');
    expect(document.querySelector('.main > .group-view')).toBeNull();
  });

  it('opening a child prefers the registered entry and keeps the group view until the kind changes', async () => {
    seen.props!.onSelectRepo({ ...tracked, display_name: 'as found' });
    await flush();
    expect(selectedPath()).toBe('/w/group/tracked');
    expect(document.querySelector('.main > .repo-view h1')!.textContent).toBe('tracked');
    seen.props!.onSelectRepo(repo('/w/group/untracked'));
    await flush();
    expect(selectedPath()).toBeNull();
    expect(document.querySelector('.main > .repo-view h1')!.textContent).toBe('untracked');
    expect(seen.created).toBe(1);
  });
});
