import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RepoRef } from './commands';
import { mount } from './mount';
import { flush, installPageBridge, type FakeBridge } from './testing/fakeBridge';
import { agent, repo } from './testing/fixtures';

const alpha = repo('/w/alpha');
const beta = repo('/w/beta');
const group = repo('/w/group', 'group', 'group');

let bridge: FakeBridge;
let entries: RepoRef[];
let dispose: (() => void) | undefined;

function start() {
  document.body.innerHTML = '<div id="root"></div>';
  dispose = mount();
  return flush();
}

const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const row = (path: string) => $(`li[data-repo-path="${path}"]`)!;
const sameNodes = (a: Element[], b: Element[]) => a.length === b.length && a.every((n, i) => n === b[i]);
const names = () => $$('.repo-list__name').map((e) => e.textContent);
const pageError = () => $('.main > .banner.banner--error')?.textContent ?? null;
const addButton = () => $<HTMLButtonElement>('button[title="Add a repository"]')!;
// Adds /w/new through the picker: it is registered and listed before the group.
async function addNew() {
  bridge.handle('dialog|open', () => '/w/new');
  bridge.handle('register_repo', () => repo('/w/new'));
  entries = [alpha, beta, repo('/w/new'), group];
  addButton().click();
  await flush(10);
}
// The shown view's own loads are not the entry actions under test.
const background = new Set(['list_agents', 'get_preferences', 'list_custom_themes', 'repo_status', 'repo_diff']);
const sent = () => bridge.names().filter((n) => !background.has(n));

beforeEach(() => {
  entries = [alpha, beta, group];
  bridge = installPageBridge(() => entries);
});

afterEach(() => {
  dispose?.();
  dispose = undefined;
  bridge.uninstall();
  vi.useRealTimers();
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('style');
});

describe('sidebar list', () => {
  it('lists entries in reply order with the group mark and the remove buttons', async () => {
    await start();
    expect(names()).toEqual(['alpha', 'beta', '[Group] group']);
    // A name cut to fit keeps its whole text in the title.
    expect([...document.querySelectorAll('.repo-list__name')].map((n) => n.getAttribute('title'))).toEqual(names());
    const remove = row('/w/alpha').querySelector('.repo-list__remove')!;
    expect(remove.getAttribute('title')).toBe('Remove from Brisenvolt');
    expect(remove.getAttribute('data-remove-repo-path')).toBe('/w/alpha');
    expect(remove.textContent).toBe('×');
    expect($('button[title="Open settings"]')!.textContent).toBe('⚙');
  });

  it('names its controls after what they do, and marks the selected entry', async () => {
    bridge.handle('list_agents', () => [agent(1, { cwd: '/w/beta' })]);
    await start();
    expect($('button[title="Add a repository"]')!.getAttribute('aria-label')).toBe('Add a repository');
    expect($('button[title="Open settings"]')!.getAttribute('aria-label')).toBe('Open settings');
    expect($('.sidebar__header h2')!.getAttribute('title')).toBe('Repositories');
    const rows = () =>
      $$('.repo-list__item').map((li) => [
        li.getAttribute('aria-label'),
        li.getAttribute('aria-current'),
        li.querySelector('.repo-list__remove')!.getAttribute('aria-label'),
      ]);
    row('/w/beta').click();
    await flush();
    expect(rows()).toEqual([
      ['alpha', null, 'Remove alpha from the list'],
      ['beta, 1 agent', 'true', 'Remove beta from the list'],
      ['Group group', null, 'Remove group from the list'],
    ]);
  });

  it('shows the empty text while no list has arrived', async () => {
    bridge.handle('list_repos', () => {
      throw 'store broken';
    });
    await start();
    expect($('.sidebar > p.empty')!.textContent).toBe('No repos yet. Click + to add one.');
  });

  it('renders names as text, never as markup', async () => {
    entries = [repo('/w/x', 'repo', '<img src=x onerror=alert(1)>')];
    await start();
    expect($('.repo-list__name img')).toBeNull();
    expect(names()).toEqual(['<img src=x onerror=alert(1)>']);
  });

  it('keeps its rows across a reload, so the selection mark and focus stay', async () => {
    await start();
    const before = $$('.repo-list__item');
    row('/w/beta').click();
    await addNew();
    const after = $$('.repo-list__item');
    expect(after).toHaveLength(4);
    expect(sameNodes([after[0], after[1], after[3]], before)).toBe(true);
    expect(row('/w/beta').classList.contains('is-selected')).toBe(true);
    expect(row('/w/new').classList.contains('is-selected')).toBe(false);
  });
});

describe('agent badges', () => {
  it('counts repository agents by path or target, group agents by group target, and hides zero', async () => {
    bridge.handle('list_agents', () => [
      agent(1, { cwd: 'C:\\w\\alpha\\' }), // not alpha: different form of path
      agent(2, { cwd: '/w/alpha/src' }),
      agent(3, { cwd: '/elsewhere', targets: { repos: [alpha], groups: [] } }),
      agent(4, { cwd: '/w/group/child', targets: { repos: [], groups: [group] } }),
      agent(5, { cwd: '/w/alpha-2' }),
    ]);
    await start();
    const badge = (path: string) => row(path).querySelector('.repo-list__badge')?.textContent ?? null;
    expect([badge('/w/alpha'), badge('/w/beta'), badge('/w/group')]).toEqual(['2', null, '1']);
  });
});

describe('add', () => {
  it('opens the folder picker, registers, reloads and leaves the selection alone', async () => {
    await start();
    row('/w/alpha').click();
    await addNew();
    expect(bridge.of('dialog|open')[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Select a Git repository' },
    });
    expect(bridge.of('register_repo')[0].args).toEqual({ path: '/w/new' });
    expect(sent()).toEqual(['list_repos', 'dialog|open', 'register_repo', 'list_repos']);
    expect(names()).toContain('new');
    expect($('.is-selected')!.getAttribute('data-repo-path')).toBe('/w/alpha');
  });

  it.each([
    ['null', null],
    ['an empty text', ''],
    ['a non-text', 42],
  ])('a picker answer of %s sends nothing and shows nothing', async (_name, answer) => {
    await start();
    bridge.handle('dialog|open', () => answer);
    addButton().click();
    await flush(10);
    expect(sent()).toEqual(['list_repos', 'dialog|open']);
    expect(pageError()).toBeNull();
  });

  it('shows a failed add until the next add starts, across selection changes', async () => {
    await start();
    bridge.handle('dialog|open', () => '/nope');
    bridge.handle('register_repo', () => {
      throw 'path does not exist or is unsupported: /nope';
    });
    addButton().click();
    await flush(10);
    expect(pageError()).toBe('path does not exist or is unsupported: /nope');
    expect(sent()).toEqual(['list_repos', 'dialog|open', 'register_repo']);
    row('/w/beta').click();
    row('/w/group').click();
    await flush();
    expect(pageError()).toBe('path does not exist or is unsupported: /nope');
    bridge.handle('dialog|open', () => null);
    addButton().click();
    expect(pageError()).toBeNull();
  });

  it('a failed reload after a successful add is no failure of the add', async () => {
    await start();
    bridge.handle('dialog|open', () => '/w/new');
    bridge.handle('register_repo', () => repo('/w/new'));
    bridge.handle('list_repos', () => {
      throw 'database is locked';
    });
    addButton().click();
    await flush(10);
    expect(sent()).toEqual(['list_repos', 'dialog|open', 'register_repo', 'list_repos']);
    expect(pageError()).toBeNull();
    expect(names()).toEqual(['alpha', 'beta', '[Group] group']);
  });

  it('shows a picker failure as the page error', async () => {
    await start();
    bridge.handle('dialog|open', () => {
      throw 'Command dialog|open not allowed by ACL';
    });
    addButton().click();
    await flush(10);
    expect(pageError()).toBe('Command dialog|open not allowed by ACL');
  });
});

describe('remove', () => {
  const removeButton = (path: string) => row(path).querySelector<HTMLButtonElement>('.repo-list__remove')!;

  it('removing the selected entry shows the placeholder', async () => {
    await start();
    row('/w/alpha').click();
    await flush();
    expect($('.main > .placeholder')).toBeNull();
    bridge.handle('unregister_repo', () => true);
    entries = [beta, group];
    removeButton('/w/alpha').click();
    await flush(10);
    expect(bridge.of('unregister_repo')[0].args).toEqual({ id: '/w/alpha' });
    expect($('.main > .placeholder')).not.toBeNull();
    expect(names()).toEqual(['beta', '[Group] group']);
  });

  it('removing another entry keeps the selection and its view, and never selects its own row', async () => {
    await start();
    row('/w/alpha').click();
    await flush();
    const view = $('.main')!.firstElementChild;
    bridge.handle('unregister_repo', () => true);
    entries = [alpha, group];
    removeButton('/w/beta').click();
    await flush(10);
    expect($('.is-selected')!.getAttribute('data-repo-path')).toBe('/w/alpha');
    expect($('.main')!.firstElementChild).toBe(view);
  });

  it('a failed removal shows its text and changes nothing else', async () => {
    await start();
    row('/w/alpha').click();
    bridge.handle('unregister_repo', () => {
      throw 'database is locked';
    });
    removeButton('/w/alpha').click();
    await flush(10);
    expect(pageError()).toBe('database is locked');
    expect(sent()).toEqual(['list_repos', 'unregister_repo']);
    expect($('.is-selected')!.getAttribute('data-repo-path')).toBe('/w/alpha');
  });
});

describe('view identity', () => {
  it('keeps the view while moving within a kind and recreates it on a change of kind', async () => {
    await start();
    row('/w/alpha').click();
    await flush();
    const first = $('.main')!.firstElementChild;
    row('/w/beta').click();
    await flush();
    expect($('.main')!.firstElementChild).toBe(first);
    expect(first!.textContent).toContain('beta');
    row('/w/group').click();
    await flush();
    const groupView = $('.main')!.firstElementChild;
    expect(groupView).not.toBe(first);
    row('/w/alpha').click();
    await flush();
    expect($('.main')!.firstElementChild).not.toBe(first);
    expect($('.main')!.firstElementChild).not.toBe(groupView);
  });

  it('opens the settings dialog from the gear button', async () => {
    await start();
    expect($('[role="dialog"]')).toBeNull();
    $<HTMLButtonElement>('button[title="Open settings"]')!.click();
    await flush();
    expect($('[role="dialog"]')).not.toBeNull();
  });
});

describe('agents polling', () => {
  it('polls list_agents every 3000 ms from the mount and stops with the page', async () => {
    vi.useFakeTimers();
    await start();
    const polls = () => bridge.of('list_agents').length;
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(2999);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(2);
    await vi.advanceTimersByTimeAsync(6000);
    expect(polls()).toBe(4);
    dispose!();
    dispose = undefined;
    await vi.advanceTimersByTimeAsync(9000);
    expect(polls()).toBe(4);
  });

  it('a poll that repeats the agents keeps their rows', async () => {
    vi.useFakeTimers();
    bridge.handle('list_agents', () => [agent(7, { cwd: '/w/alpha' }), agent(9)]);
    await start();
    const before = $$('.agents__item');
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.of('list_agents')).toHaveLength(2);
    expect(sameNodes($$('.agents__item'), before)).toBe(true);
  });
});
