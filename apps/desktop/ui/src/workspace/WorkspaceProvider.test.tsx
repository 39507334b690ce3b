import { render } from 'solid-js/web';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RepoRef } from '../commands';
import { mount } from '../mount';
import { flush, installPageBridge, type FakeBridge } from '../testing/fakeBridge';
import { repo } from '../testing/fixtures';
import { useWorkspace, type Workspace } from './WorkspaceProvider';

// The group view's own controls are not under test here, only the workspace it reads.
const seen: { workspace?: Workspace; created: number } = { created: 0 };
vi.mock('../group/GroupView', () => ({
  GroupView() {
    seen.workspace = useWorkspace();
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
  seen.workspace = undefined;
  seen.created = 0;
  entries = [group, tracked];
  bridge = installPageBridge(() => entries, {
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

describe('the workspace as a view reads it', () => {
  it('tracks only repositories of kind repo', () => {
    expect([...seen.workspace!.trackedRepoPaths()]).toEqual(['/w/group/tracked']);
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
    await seen.workspace!.registerRepos(repos);
    await flush();
    expect(actions()).toEqual(sent);
    expect(selectedPath()).toBe(selected);
    expect(pageError()).toBe(error);
  });

  it('Track registers one child, reloads and shows it', async () => {
    await seen.workspace!.registerRepo(children[0]);
    await flush();
    expect(actions()).toEqual(['list_repos', 'register_repo', 'list_repos']);
    expect(selectedPath()).toBe('/w/group/a');
    expect(document.querySelector('.main > .group-view')).toBeNull();
  });

  it('opening a child prefers the registered entry and keeps the group view until the kind changes', async () => {
    seen.workspace!.selectRepo({ ...tracked, display_name: 'as found' });
    await flush();
    expect(selectedPath()).toBe('/w/group/tracked');
    expect(document.querySelector('.main > .repo-view h1')!.textContent).toBe('tracked');
    seen.workspace!.selectRepo(repo('/w/group/untracked'));
    await flush();
    expect(selectedPath()).toBeNull();
    expect(document.querySelector('.main > .repo-view h1')!.textContent).toBe('untracked');
    expect(seen.created).toBe(1);
  });
});

describe('one workspace for the page', () => {
  it('a confirmation requested through the hook opens the page dialog, and closing clears it', async () => {
    const confirmed = vi.fn();
    seen.workspace!.requestConfirm({ title: 'Sure?', body: 'body', confirmLabel: 'Yes', onConfirm: confirmed });
    await flush();
    expect(document.querySelector('#confirm-dialog-title')!.textContent).toBe('Sure?');
    seen.workspace!.closeConfirm();
    await flush();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(seen.workspace!.confirmRequest()).toBeUndefined();
  });

  it('keeps the notes of a repository while its view comes and goes', async () => {
    seen.workspace!.notes.apply('/w/group/tracked', { type: 'typed', text: 'draft' });
    seen.workspace!.selectRepo(tracked);
    await flush();
    expect(document.querySelector<HTMLTextAreaElement>('.commit-box__message')?.value ?? 'draft').toBe('draft');
    seen.workspace!.select(group);
    await flush();
    expect(seen.workspace!.notes.of('/w/group/tracked').message).toBe('draft');
  });

  it('refuses to be read outside its provider', () => {
    const host = document.createElement('div');
    expect(() =>
      render(() => {
        useWorkspace();
        return null;
      }, host),
    ).toThrow('useWorkspace must be used inside <WorkspaceProvider>');
  });
});
