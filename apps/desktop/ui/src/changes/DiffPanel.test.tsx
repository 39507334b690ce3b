import { render } from '@solidjs/testing-library';
import { createSignal, type JSX } from 'solid-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../commands';
import type { FileChange, RepoDiff } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { createLoaded } from '../loaded';
import { discardAllCases, numberedPaths } from '../testing/discardAll';
import { flush, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { renderInWorkspace } from '../testing/workspace';
import { DiffPanel } from './DiffPanel';

const change = (path: string, over: Partial<FileChange> = {}): FileChange => ({
  path,
  status: 'modified',
  additions: 0,
  deletions: 0,
  patch: '',
  ...over,
});
const empty: RepoDiff = { staged: [], unstaged: [], untracked: [], conflicted: [] };

let bridge: FakeBridge;
let diffs: Record<string, RepoDiff>;

beforeEach(() => {
  diffs = {};
  bridge = installFakeBridge({ repo_diff: (args) => diffs[args.path as string] ?? empty });
});

afterEach(() => {
  bridge.uninstall();
  document.body.innerHTML = '';
});

async function setup(path = '/w/a') {
  const [repoPath, setRepoPath] = createSignal(path);
  const requests: ConfirmRequest[] = [];
  const onChange = vi.fn(async () => {});
  let changes!: ReturnType<typeof createLoaded<RepoDiff, string>>;
  renderInWorkspace(
    () => {
      changes = createLoaded<RepoDiff, string>((p) => commands.repoDiff(p), { itemKey: 'path' });
      void changes.load(path);
      return <DiffPanel repoPath={repoPath()} diff={changes} onChange={onChange} />;
    },
    { requestConfirm: (r) => void requests.push(r) },
  );
  await flush();
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
  const fileButton = (file: string, label: string) =>
    [...$(`[data-file-path="${file}"]`)!.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label)!;
  return { changes, requests, onChange, setRepoPath, $, $$, fileButton };
}

/** Renders a request's body on its own, as the dialog would. */
function bodyOf(request: ConfirmRequest): HTMLElement {
  const host = document.createElement('div');
  render(() => request.body as JSX.Element, { container: host });
  return host;
}

/** The part of a discard body after the line that names the repository. */
function filesOf(request: ConfirmRequest): Element {
  const body = bodyOf(request);
  expect(body.firstElementChild!.className).toBe('confirm-dialog__repo');
  return body.children[1];
}

describe('DiffPanel layout', () => {
  it('without changes: count 0 and the empty text', async () => {
    const t = await setup();
    expect(t.$('.diff-panel__header h2')!.textContent).toBe('Changes');
    expect(t.$('.diff-panel__header .agents__count')!.textContent).toBe('0');
    expect(t.$('.diff-panel p.empty')!.textContent).toBe('No working tree changes.');
    expect(t.$('.diff-group')).toBeNull();
  });

  it('groups in fixed order, empty groups left out, with their buttons', async () => {
    diffs['/w/a'] = {
      staged: [change('s.txt', { status: 'added', additions: 12, deletions: 3, patch: '@@ -0,0 +1 @@\n+x\n' })],
      unstaged: [],
      untracked: [change('n1.txt', { status: 'untracked' }), change('n2.txt', { status: 'untracked' })],
      conflicted: [change('c.txt', { status: 'conflicted' })],
    };
    const t = await setup();
    expect(t.$('.diff-panel__header .agents__count')!.textContent).toBe('4');
    expect(t.$$('.diff-group').map((g) => g.dataset.diffGroup)).toEqual(['conflicted', 'staged', 'untracked']);
    const buttons = (group: string) =>
      t.$$(`[data-diff-group="${group}"] button`).map((b) => b.textContent);
    expect(buttons('conflicted')).toEqual([]);
    expect(buttons('staged')).toEqual(['Unstage']);
    expect(buttons('untracked')).toEqual(['Discard all', 'Stage', 'Discard', 'Stage', 'Discard']);
    expect(t.$('[data-diff-group="conflicted"] .diff-group__count')!.className).toBe(
      'diff-group__count diff-group__count--warn',
    );

    const staged = t.$('[data-file-path="s.txt"]')!;
    expect(staged.querySelector('.diff-file__title code')!.textContent).toBe('s.txt');
    expect(staged.querySelector('.diff-file__status')!.textContent).toBe('added');
    expect(staged.querySelector('.diff-file__actions span')!.textContent).toBe('+12 / -3');
    expect(staged.querySelector('pre.diff-file__patch')!.textContent).toBe('@@ -0,0 +1 @@\n+x\n');
    const untracked = t.$('[data-file-path="n1.txt"]')!;
    expect(untracked.querySelector('pre')).toBeNull();
    expect(untracked.querySelector('.diff-file__actions span')!.textContent).toBe('+0 / -0');
  });

  it('names each button after what it does and the file or group it acts on', async () => {
    diffs['/w/a'] = {
      ...empty,
      staged: [change('src/app.ts')],
      unstaged: [change('README.md')],
      untracked: [change('new dir/')],
    };
    const t = await setup();
    const names = () =>
      t.$$('.diff-group button').map((b) => [b.textContent, b.getAttribute('aria-label')]);
    expect(names()).toEqual([
      ['Unstage', 'Unstage src/app.ts'],
      ['Discard all', 'Discard all unstaged files'],
      ['Stage', 'Stage README.md'],
      ['Discard', 'Discard README.md'],
      ['Discard all', 'Discard all untracked files'],
      ['Stage', 'Stage new dir/'],
      ['Discard', 'Discard new dir/'],
    ]);
    bridge.handle('stage_repo_file', () => new Promise(() => {}));
    t.fileButton('README.md', 'Stage').click();
    await flush();
    expect(t.fileButton('README.md', 'Staging…').getAttribute('aria-label')).toBe('Staging… README.md');
  });

  it('patch text and paths stay text, never markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>';
    diffs['/w/a'] = { ...empty, unstaged: [change('<b>x</b>.html', { patch: `+${evil}\n` })] };
    const t = await setup();
    const file = t.$('.diff-file')!;
    expect(file.querySelector('img, script, b')).toBeNull();
    expect(file.querySelector('pre')!.textContent).toBe(`+${evil}\n`);
    expect(file.querySelector('code')!.textContent).toBe('<b>x</b>.html');
  });

  it('in a scroll container without layout, as a hidden view has, every card is rendered', async () => {
    const paths = Array.from({ length: 300 }, (_, i) => `f${String(i).padStart(3, '0')}.txt`);
    diffs['/w/a'] = { ...empty, unstaged: paths.map((p) => change(p, { patch: `+${p}\n` })) };
    const main = document.createElement('main');
    main.style.overflowY = 'auto';
    document.body.append(main);
    renderInWorkspace(
      () => {
        const changes = createLoaded<RepoDiff, string>((p) => commands.repoDiff(p), { itemKey: 'path' });
        void changes.load('/w/a');
        return <DiffPanel repoPath="/w/a" diff={changes} onChange={async () => {}} />;
      },
      {},
      { container: main },
    );
    await flush();
    expect([...main.querySelectorAll<HTMLElement>('article.diff-file')].map((a) => a.dataset.filePath)).toEqual(paths);
    expect(main.querySelector('.diff-group__spacer')).toBeNull();
  });

  it('a poll that repeats a file keeps its element', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt'), change('b.txt')] };
    const t = await setup();
    const before = t.$('[data-file-path="b.txt"]');
    diffs['/w/a'] = { ...empty, unstaged: [change('b.txt', { additions: 2 })] };
    await t.changes.load('/w/a');
    expect(t.$('[data-file-path="b.txt"]')).toBe(before);
    expect(before!.querySelector('.diff-file__actions span')!.textContent).toBe('+2 / -0');
  });
});

describe('polls', () => {
  const patch = (n: number) => `@@ -1 +1 @@\n-old ${n}\n+new ${n}\n`;
  const full = (): RepoDiff => ({
    conflicted: [change('c.txt', { status: 'conflicted' })],
    staged: [change('s.txt', { status: 'added', additions: 1, patch: patch(1) })],
    unstaged: [change('u1.txt', { additions: 1, deletions: 1, patch: patch(2) }), change('u2.txt', { patch: patch(3) })],
    untracked: [change('n.txt', { status: 'untracked' })],
  });

  /** Each element is the very node it was, in the same order (toEqual would compare markup). */
  const expectSameNodes = (now: Element[], before: Element[]) => {
    expect(now).toHaveLength(before.length);
    now.forEach((el, i) => expect(el).toBe(before[i]));
  };

  /** Records every DOM change in the panel from now on. */
  function watch() {
    const observer = new MutationObserver(() => {});
    observer.observe(document.querySelector('.diff-panel')!, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    return () => {
      const records = observer.takeRecords();
      observer.disconnect();
      return records;
    };
  }

  it('an identical reply, as fresh objects, leaves every element and text in place', async () => {
    diffs['/w/a'] = full();
    const t = await setup();
    const before = t.$$('.diff-panel *');
    const mutations = watch();
    diffs['/w/a'] = structuredClone(full());
    await t.changes.load('/w/a');
    expect(mutations()).toEqual([]);
    expectSameNodes(t.$$('.diff-panel *'), before);
  });

  const u1 = '[data-file-path="u1.txt"]';
  it.each([
    {
      name: 'new line counts',
      edit: (d: RepoDiff) => void Object.assign(d.unstaged[0], { additions: 7, deletions: 2 }),
      check: (file: HTMLElement) => expect(file.querySelector('.diff-file__actions span')!.textContent).toBe('+7 / -2'),
    },
    {
      name: 'a new status label',
      edit: (d: RepoDiff) => void (d.unstaged[0].status = 'typechange'),
      check: (file: HTMLElement) => expect(file.querySelector('.diff-file__status')!.textContent).toBe('typechange'),
    },
    {
      name: 'new patch text',
      edit: (d: RepoDiff) => void (d.unstaged[0].patch = patch(9)),
      check: (file: HTMLElement) => expect(file.querySelector('pre.diff-file__patch')!.textContent).toBe(patch(9)),
    },
    {
      name: 'the patch gone',
      edit: (d: RepoDiff) => void (d.unstaged[0].patch = ''),
      check: (file: HTMLElement) => expect(file.querySelector('pre')).toBeNull(),
    },
  ])('a record with $name updates its own element in place', async ({ edit, check }) => {
    diffs['/w/a'] = full();
    const t = await setup();
    const others = t.$$('article.diff-file').filter((a) => a.dataset.filePath !== 'u1.txt');
    const othersInside = others.flatMap((a) => [...a.querySelectorAll('*')]);
    const file = t.$(u1)!;
    const next = full();
    edit(next);
    diffs['/w/a'] = next;
    await t.changes.load('/w/a');
    expect(t.$(u1)).toBe(file);
    check(file);
    expectSameNodes(
      t.$$('article.diff-file').filter((a) => a.dataset.filePath !== 'u1.txt'),
      others,
    );
    expectSameNodes(
      others.flatMap((a) => [...a.querySelectorAll('*')]),
      othersInside,
    );
  });

  it('files added, removed or moved to another group leave the other rows in place', async () => {
    diffs['/w/a'] = full();
    const t = await setup();
    const kept = ['c.txt', 'u2.txt', 'n.txt'].map((p) => t.$(`[data-file-path="${p}"]`));
    const next = full();
    next.staged = [next.unstaged[0], change('s.txt', { status: 'added', additions: 1, patch: patch(1) })];
    next.unstaged = [next.unstaged[1]];
    next.untracked = [change('first.txt', { status: 'untracked' }), ...next.untracked];
    diffs['/w/a'] = next;
    await t.changes.load('/w/a');
    expectSameNodes(
      ['c.txt', 'u2.txt', 'n.txt'].map((p) => t.$(`[data-file-path="${p}"]`)!),
      kept.map((el) => el!),
    );
    const paths = (group: string) => t.$$(`[data-diff-group="${group}"] article`).map((a) => a.dataset.filePath);
    expect([paths('staged'), paths('unstaged'), paths('untracked')]).toEqual([
      ['u1.txt', 's.txt'],
      ['u2.txt'],
      ['first.txt', 'n.txt'],
    ]);
  });
});

describe('stage and unstage', () => {
  beforeEach(() => {
    diffs['/w/a'] = { ...empty, staged: [change('s.txt')], unstaged: [change('u.txt')] };
  });

  it.each([
    { label: 'Stage', file: 'u.txt', command: 'stage_repo_file' },
    { label: 'Unstage', file: 's.txt', command: 'unstage_repo_file' },
  ])('$label sends $command and then reloads', async ({ label, file, command }) => {
    const t = await setup();
    bridge.handle(command, () => null);
    t.fileButton(file, label).click();
    await flush();
    expect(bridge.of(command).map((c) => c.args)).toEqual([{ path: '/w/a', relativePath: file }]);
    expect(t.onChange).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      label: 'Stage',
      file: 'u.txt',
      command: 'stage_repo_file',
      running: 'Staging…',
      // The file's Discard and its group's Discard all wait too; the other file's button does not.
      others: { Unstage: false, 'Discard all': true, Discard: true },
    },
    {
      label: 'Unstage',
      file: 's.txt',
      command: 'unstage_repo_file',
      running: 'Unstaging…',
      others: { 'Discard all': false, Stage: false, Discard: false },
    },
  ])('$label says so until its reload is done, and a second click sends nothing', async ({ label, file, command, running, others }) => {
    const t = await setup();
    let reply!: () => void;
    bridge.handle(command, () => new Promise<null>((r) => (reply = () => r(null))));
    let reloaded!: () => void;
    t.onChange.mockImplementation(() => new Promise<void>((r) => (reloaded = r)));
    const button = t.fileButton(file, label);
    button.click();
    button.click();
    await flush();
    expect(bridge.of(command)).toHaveLength(1);
    expect([button.textContent, button.disabled]).toEqual([running, true]);
    const rest = (t.$$('.diff-panel button') as HTMLButtonElement[]).filter((b) => b !== button);
    expect(Object.fromEntries(rest.map((b) => [b.textContent, b.disabled]))).toEqual(others);
    reply();
    await flush();
    expect(button.textContent).toBe(running); // until the reload shows where the file went
    reloaded();
    await flush();
    expect([button.textContent, button.disabled]).toEqual([label, false]);
  });

  it('a rejection is shown in the panel until the next action, and nothing reloads', async () => {
    const t = await setup();
    bridge.handle('stage_repo_file', () => {
      throw "pathspec 'u.txt' did not match";
    });
    t.fileButton('u.txt', 'Stage').click();
    await flush();
    const banner = t.$('.diff-panel .banner.banner--error')!;
    expect(banner.textContent).toBe("pathspec 'u.txt' did not match");
    expect(t.onChange).not.toHaveBeenCalled();

    await t.changes.load('/w/a'); // a poll does not clear it
    expect(t.$('.diff-panel .banner--error')).not.toBeNull();

    bridge.handle('unstage_repo_file', () => null);
    t.fileButton('s.txt', 'Unstage').click();
    await flush();
    expect(t.$('.diff-panel .banner--error')).toBeNull();
  });
});

describe('discard', () => {
  it.each(discardAllCases)('Discard all on $n $group files asks "$title"', async ({ n, group, title, listed, more }) => {
    diffs['/w/a'] = { ...empty, [group]: numberedPaths(n).map((p) => change(p)) };
    const t = await setup();
    t.$<HTMLButtonElement>(`[data-diff-group="${group}"] .diff-group__header-actions button`)!.click();
    const [request] = t.requests;
    expect(request.title).toBe(title);
    expect(request.confirmLabel).toBe('Discard all');
    expect(request.confirmTone).toBe('danger');
    const body = filesOf(request);
    expect(body.className).toBe('confirm-dialog__file-list');
    expect([...body.querySelectorAll('code')].map((c) => c.textContent)).toEqual(numberedPaths(n).slice(0, listed));
    expect(body.querySelector('span')?.textContent ?? null).toBe(more);
  });

  it('Discard on one file asks about that path', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt'), change('b.txt')] };
    const t = await setup();
    t.fileButton('b.txt', 'Discard').click();
    const [request] = t.requests;
    expect(request.title).toBe('Discard changes?');
    expect(request.confirmLabel).toBe('Discard changes');
    expect(request.confirmTone).toBe('danger');
    const code = filesOf(request);
    expect(code.tagName).toBe('CODE');
    expect(code.className).toBe('confirm-dialog__path');
    expect(code.textContent).toBe('b.txt');
  });

  it('confirming sends the paths fixed at the click, then reloads; partial failure fails with the text', async () => {
    diffs['/w/a'] = { ...empty, untracked: [change('a.txt'), change('b.txt'), change('c.txt')] };
    const t = await setup();
    t.$<HTMLButtonElement>('[data-diff-group="untracked"] .diff-group__header-actions button')!.click();
    diffs['/w/a'] = { ...empty, untracked: [change('a.txt')] };
    await t.changes.load('/w/a');

    bridge.handle('discard_repo_files', () => ({ discarded: ['a.txt', 'b.txt'], failed: [['c.txt', 'busy']] }));
    await expect(t.requests[0].onConfirm()).rejects.toThrow('Failed to discard 1 of 3 files:\nc.txt: busy');
    expect(bridge.of('discard_repo_files')[0].args).toEqual({ path: '/w/a', relativePaths: ['a.txt', 'b.txt', 'c.txt'] });
    expect(t.onChange).toHaveBeenCalledTimes(1);
  });

  it('while a discard runs its files say so and take no other command', async () => {
    diffs['/w/a'] = { ...empty, untracked: [change('a.txt'), change('b.txt')] };
    const t = await setup();
    t.$<HTMLButtonElement>('[data-diff-group="untracked"] .diff-group__header-actions button')!.click();
    const [request] = t.requests;
    expect(request.busyLabel).toBe('Discarding…');
    let reply!: (v: unknown) => void;
    bridge.handle('discard_repo_files', () => new Promise((r) => (reply = r)));
    const done = request.onConfirm();
    await flush();
    const all = t.$<HTMLButtonElement>('[data-diff-group="untracked"] .diff-group__header-actions button')!;
    expect([all.textContent, all.disabled]).toEqual(['Discarding…', true]);
    expect([t.fileButton('a.txt', 'Discarding…').disabled, t.fileButton('b.txt', 'Stage').disabled]).toEqual([true, true]);
    t.fileButton('b.txt', 'Stage').click();
    await flush();
    expect(bridge.of('stage_repo_file')).toHaveLength(0);
    reply({ discarded: ['a.txt', 'b.txt'], failed: [] });
    await done;
    expect([all.textContent, all.disabled]).toEqual(['Discard all', false]);
  });

  it.each([
    { name: 'one untracked folder', files: [change('ud/', { status: 'untracked' })], button: 'file', warning: 'All untracked files in this folder will be deleted.' },
    {
      name: 'Discard all with one folder',
      files: [change('a.txt', { status: 'untracked' }), change('ud/', { status: 'untracked' })],
      button: 'all',
      warning: 'All untracked files in the folder ud/ will be deleted.',
    },
    { name: 'plain files', files: [change('a.txt', { status: 'untracked' })], button: 'file', warning: null },
  ])('the discard of $name warns: $warning', async ({ files, button, warning }) => {
    diffs['/w/a'] = { ...empty, untracked: files };
    const t = await setup();
    if (button === 'all') t.$<HTMLButtonElement>('[data-diff-group="untracked"] .diff-group__header-actions button')!.click();
    else t.fileButton(files[0].path, 'Discard').click();
    const body = bodyOf(t.requests[0]);
    expect(body.querySelector('.confirm-dialog__warning')?.textContent ?? null).toBe(warning);
  });

  it('a discard hands the focus to the changes list after it', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt')] };
    const t = await setup();
    t.fileButton('a.txt', 'Discard').click();
    expect(t.requests[0].focusAfter!()).toBe(t.$('section.diff-panel'));
    expect(t.$('section.diff-panel')!.tabIndex).toBe(-1);
  });

  it('a rejected discard is passed on unchanged without a reload', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt')] };
    const t = await setup();
    t.fileButton('a.txt', 'Discard').click();
    bridge.handle('discard_repo_files', () => {
      throw 'could not find repository';
    });
    await expect(t.requests[0].onConfirm()).rejects.toBe('could not find repository');
    expect(t.onChange).not.toHaveBeenCalled();
  });

  it('names the repository it acts on, and cannot confirm once another one is selected', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt')] };
    const t = await setup('/w/a');
    t.fileButton('a.txt', 'Discard').click();
    const [request] = t.requests;
    const line = bodyOf(request).querySelector('.confirm-dialog__repo')!;
    expect(line.textContent).toBe('Repository: /w/a');
    expect(line.querySelector('code')!.textContent).toBe('/w/a');
    expect(request.confirmDisabled!()).toBe(false);
    t.setRepoPath('/w/b');
    expect(request.confirmDisabled!()).toBe(true);
  });
});

describe('data of another repository', () => {
  it('after a switch the previous files stay listed, and nothing acts on them', async () => {
    diffs['/w/a'] = { ...empty, staged: [change('s.txt')], unstaged: [change('a.txt')] };
    const t = await setup('/w/a');
    let answer!: (diff: RepoDiff) => void;
    bridge.handle('repo_diff', () => new Promise((r) => (answer = r)));
    t.setRepoPath('/w/b'); // the new repository's changes have not arrived
    const loadB = t.changes.load('/w/b');
    expect(t.$('[data-file-path="a.txt"]')).not.toBeNull();
    const buttons = t.$$('.diff-panel button') as HTMLButtonElement[];
    expect(buttons.map((b) => b.textContent)).toEqual(['Unstage', 'Discard all', 'Stage', 'Discard']);
    expect(buttons.map((b) => b.disabled)).toEqual([true, true, true, true]);
    buttons.forEach((b) => b.click());
    await flush();
    expect(bridge.names().filter((n) => n !== 'repo_diff')).toEqual([]);
    expect(t.requests).toHaveLength(0);

    answer(empty);
    await loadB;
    expect(t.$('[data-file-path="a.txt"]')).toBeNull();
    expect(t.$('.diff-panel p.empty')!.textContent).toBe('No working tree changes.');
  });

  it.each([
    {
      name: 'before the first reply: loading, no count, no claim of no changes',
      reply: 'hold' as const,
      text: 'Loading changes…',
      selector: '.diff-panel > p.empty',
    },
    {
      name: 'a failed first load: the failure',
      reply: 'fail' as const,
      text: 'Error: could not find repository at /w/a',
      selector: '.diff-panel > pre.banner.banner--error',
    },
  ])('$name', async ({ reply, text, selector }) => {
    bridge.handle('repo_diff', () => {
      if (reply === 'fail') throw 'could not find repository at /w/a';
      return new Promise(() => {});
    });
    const t = await setup('/w/a');
    expect(t.$(selector)!.textContent).toBe(text);
    expect(t.$('.diff-panel__header .agents__count')).toBeNull();
    expect(t.$$('.diff-panel p.empty').map((p) => p.textContent)).not.toContain('No working tree changes.');
  });

  it("a failed load of the selected repository replaces the previous one's files", async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt')] };
    const t = await setup('/w/a');
    bridge.handle('repo_diff', () => {
      throw 'could not find repository at /w/gone';
    });
    t.setRepoPath('/w/gone');
    await t.changes.load('/w/gone');
    expect(t.$('[data-file-path="a.txt"]')).toBeNull();
    expect(t.$('.diff-panel > pre.banner--error')!.textContent).toBe('Error: could not find repository at /w/gone');
  });

  it('a stage failure of one repository is not shown under the next', async () => {
    diffs['/w/a'] = { ...empty, unstaged: [change('a.txt')] };
    const t = await setup('/w/a');
    bridge.handle('stage_repo_file', () => {
      throw 'index is locked';
    });
    t.fileButton('a.txt', 'Stage').click();
    await flush();
    expect(t.$('.diff-panel .banner--error')!.textContent).toBe('index is locked');
    t.setRepoPath('/w/b');
    expect(t.$('.diff-panel .banner--error')).toBeNull();
    t.setRepoPath('/w/a');
    expect(t.$('.diff-panel .banner--error')!.textContent).toBe('index is locked');
  });
});
