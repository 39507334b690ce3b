// Every text belongs to its own repository or group, and every action shows that it runs and
// sends once: against real repositories, with chosen replies held back by the test.
import type { Page, Route } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test, type Workspace } from '../support/fixtures';
import { addEntries as add, childCard, fileCard, header, message, primary, rowOf } from '../support/page';


type Server = { queuePicker(a: (string | null)[]): Promise<void>; commands(): Promise<string[]> };
interface Body {
  command: string;
  args: { path?: string };
}

/**
 * Holds back the bridge calls that `match` picks until `release`; a held call then goes on to
 * the backend, or gets `reply` when one is given.
 */
async function hold(page: Page, match: (body: Body) => boolean, reply?: (body: Body) => object) {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  let held = 0;
  let answered = 0;
  await page.route('**/__bridge', async (route: Route) => {
    const body = route.request().postDataJSON() as Body;
    if (!match(body)) return route.fallback();
    held += 1;
    await gate;
    if (reply) await route.fulfill({ json: reply(body) });
    else await route.fallback();
    answered += 1;
  });
  return { release, held: () => held, answered: () => answered };
}

const count = async (server: Server, command: string) => (await server.commands()).filter((c) => c === command).length;

/** A group folder holding the named repositories, each with one untracked file. */
function groupOf(ws: Workspace, folder: string, names: string[]) {
  const root = ws.makeFolder(folder);
  const children = names.map((n) => {
    const repo = ws.makeRepo(path.join(folder, n));
    fs.writeFileSync(path.join(repo, 'wip.txt'), 'wip\n');
    return repo;
  });
  return { root, children };
}

test.describe('one repository or group never shows under another', () => {
  test("a group switch shows the loading text, not the previous group's children, until its own snapshot", async ({
    page,
    server,
    workspace,
  }) => {
    const g2 = groupOf(workspace, 'g2', ['one', 'two']);
    const g30 = groupOf(workspace, 'group30', ['three']);
    await page.goto(server.url);
    await add(page, server, [g2.root, g30.root]);
    await page.click(rowOf(g2.root));
    await expect(page.locator('article.diff-file')).toHaveCount(2);

    const snapshot = await hold(page, (b) => b.command === 'repo_group_snapshot' && b.args.path === g30.root);
    await page.click(rowOf(g30.root));
    await expect(page.locator(header)).toHaveText('group30');
    await expect(page.locator('.repo-view > p')).toHaveText('Loading group…');
    await expect(page.locator('article.diff-file')).toHaveCount(0);
    await expect(page.getByRole('button', { name: /^Track/ })).toHaveCount(0);
    await expect(page.locator('.status-grid')).toHaveCount(0);

    snapshot.release();
    await expect(page.locator('article.diff-file')).toHaveCount(1);
    await expect(page.locator(childCard(g30.children[0]))).toBeVisible();
    expect(await count(server, 'register_repo')).toBe(2); // the two groups only
  });

  test("a repository switch shows the loading texts, not the previous repository's values, until its own replies", async ({
    page,
    server,
    workspace,
  }) => {
    const a = workspace.makeRepo('alpha');
    const b = workspace.makeRepo('beta');
    workspace.git(b, 'checkout', '-q', '-b', 'dev');
    fs.writeFileSync(path.join(a, 'a.txt'), 'a\n');
    await page.goto(server.url);
    await add(page, server, [a, b]);
    await page.click(rowOf(a));
    await expect(page.locator(fileCard('untracked', 'a.txt'))).toBeVisible();

    const loads = await hold(page, (x) => x.args.path === b && ['repo_status', 'repo_diff'].includes(x.command));
    await page.click(rowOf(b));
    await expect(page.locator(header)).toHaveText('beta');
    await expect(page.locator('.repo-view > p')).toHaveText('Loading status…');
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('Loading changes…');
    await expect(page.locator('.status-grid')).toHaveCount(0);
    await expect(page.locator('.diff-file')).toHaveCount(0);
    await expect(page.locator('.repo-view button')).toHaveCount(0);

    loads.release();
    await expect(page.locator('.status-grid .card').first().locator('.card__value')).toHaveText('dev');
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
  });
});

test.describe('drafts and outcomes stay with their repository', () => {
  test('a message typed in A is still there after visits to B and to a group, and never shows under B', async ({
    page,
    server,
    workspace,
  }) => {
    const a = workspace.makeRepo('alpha');
    const b = workspace.makeRepo('beta');
    const group = groupOf(workspace, 'projects', ['kid']);
    fs.writeFileSync(path.join(a, 'a.txt'), 'a\n');
    fs.writeFileSync(path.join(b, 'b.txt'), 'b\n');
    await page.goto(server.url);
    await add(page, server, [a, b, group.root]);
    await page.click(rowOf(a));
    await page.fill(message, 'half a thought for A');

    await page.click(rowOf(b));
    await expect(page.locator(fileCard('untracked', 'b.txt'))).toBeVisible();
    await expect(page.locator(message)).toHaveValue('');
    await page.fill(message, 'for B');

    await page.click(rowOf(group.root));
    await expect(page.locator(childCard(group.children[0]))).toBeVisible();
    await page.click(rowOf(a));
    await expect(page.locator(fileCard('untracked', 'a.txt'))).toBeVisible();
    await expect(page.locator(message)).toHaveValue('half a thought for A');
    await page.click(rowOf(b));
    await expect(page.locator(fileCard('untracked', 'b.txt'))).toBeVisible();
    await expect(page.locator(message)).toHaveValue('for B');
  });

  test('a push that fails after a switch reports its failure in A, never in B', async ({ page, server, workspace }) => {
    const { repo: a } = workspace.makeRepoWithRemote('alpha');
    workspace.git(a, 'commit', '-q', '--allow-empty', '-m', 'second');
    const b = workspace.makeRepo('beta');
    await page.goto(server.url);
    await add(page, server, [a, b]);
    await page.click(rowOf(a));
    await expect(page.locator(primary)).toHaveText('Push ↑1');

    const push = await hold(
      page,
      (x) => x.command === 'sync_repo_changes',
      () => ({ ok: false, error: "fatal: could not read from remote repository 'origin'" }),
    );
    await page.click(primary);
    await expect(page.locator(primary)).toHaveText('Pushing…');
    // The backend answers one command at a time: B's loads wait behind the push, and meanwhile
    // nothing of A stands under B's name.
    await page.click(rowOf(b));
    await expect(page.locator(header)).toHaveText('beta');
    await expect(page.locator('.repo-view > p')).toHaveText('Loading status…');
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('Loading changes…');
    await expect(page.locator('.status-grid')).toHaveCount(0);
    push.release();
    await expect.poll(push.answered).toBe(1);
    // The failure lands while B is shown: nothing of it shows here.
    await expect(page.locator('.status-grid .card').nth(3).locator('.card__value')).toHaveText('(none)');
    await expect(page.locator(primary)).toHaveText('Publish branch');
    await expect(page.locator('.commit-box .banner--error')).toHaveCount(0);

    await page.click(rowOf(a));
    await expect(page.locator('.commit-box .banner--error')).toHaveText(
      "fatal: could not read from remote repository 'origin'",
    );
    await expect(page.locator(primary)).toHaveText('Push ↑1');
    await expect(page.locator(primary)).toBeEnabled();
    await page.click(rowOf(b));
    await expect(page.locator(primary)).toHaveText('Publish branch');
    await expect(page.locator('.commit-box .banner--error')).toHaveCount(0);
  });

  test('a commit that succeeds after a switch shows its result back in A, and empties only A\'s message', async ({
    page,
    server,
    workspace,
  }) => {
    const a = workspace.makeRepo('alpha');
    const b = workspace.makeRepo('beta');
    fs.writeFileSync(path.join(a, 'a.txt'), 'a\n');
    await page.goto(server.url);
    await add(page, server, [a, b]);
    await page.click(rowOf(b));
    await page.fill(message, 'draft for B');
    await page.click(rowOf(a));
    await expect(page.locator(fileCard('untracked', 'a.txt'))).toBeVisible();
    await page.fill(message, 'Add a');

    const commit = await hold(page, (x) => x.command === 'commit_all_repo');
    await page.getByRole('button', { name: 'Stage all + commit' }).click();
    await expect.poll(commit.held).toBe(1);
    await page.click(rowOf(b));
    await expect(page.locator('.repo-view > p')).toHaveText('Loading status…');
    commit.release();
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
    expect(workspace.git(a, 'log', '-1', '--format=%s')).toBe('Add a');
    await expect(page.locator('.commit-box__result')).toHaveCount(0);
    await expect(page.locator(message)).toHaveValue('draft for B');

    await page.click(rowOf(a));
    const head = workspace.git(a, 'rev-parse', 'HEAD').slice(0, 7);
    await expect(page.locator('.commit-box__result')).toHaveText(`Committed ${head}: Add a`);
    await expect(page.locator(message)).toHaveValue('');
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
  });
});

test.describe('every action shows that it runs, and sends once', () => {
  test('Stage and Unstage: a double click sends one command, and the button says so until the file moves', async ({
    page,
    server,
    workspace,
  }) => {
    const repo = workspace.makeRepo('alpha');
    fs.writeFileSync(path.join(repo, 'README.md'), 'changed\n');
    await page.goto(server.url);
    await add(page, server, [repo]);
    await page.click(rowOf(repo));

    for (const [from, to, label, running, command] of [
      ['unstaged', 'staged', 'Stage', 'Staging…', 'stage_repo_file'],
      ['staged', 'unstaged', 'Unstage', 'Unstaging…', 'unstage_repo_file'],
    ] as const) {
      const gate = await hold(page, (x) => x.command === command);
      const card = page.locator(fileCard(from, 'README.md'));
      await card.getByRole('button', { name: `${label} README.md`, exact: true }).dblclick();
      const button = card.getByRole('button', { name: running });
      await expect(button).toBeDisabled();
      await expect(card.getByRole('button', { name: running })).toHaveCount(1);
      gate.release();
      await expect(page.locator(fileCard(to, 'README.md'))).toBeVisible();
      expect(await count(server, command)).toBe(1);
      await page.unroute('**/__bridge');
    }
  });

  test('Discard and Discard all: the confirm button says it runs, and a double click discards once', async ({
    page,
    server,
    workspace,
  }) => {
    const repo = workspace.makeRepo('alpha');
    for (const name of ['a.txt', 'b.txt', 'c.txt']) fs.writeFileSync(path.join(repo, name), 'x\n');
    await page.goto(server.url);
    await add(page, server, [repo]);
    await page.click(rowOf(repo));

    let gate = await hold(page, (x) => x.command === 'discard_repo_files');
    await page.locator(fileCard('untracked', 'a.txt')).getByRole('button', { name: 'Discard' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Discard changes' }).dblclick();
    await expect(dialog.getByRole('button', { name: 'Discarding…' })).toBeDisabled();
    await expect(page.locator(fileCard('untracked', 'a.txt')).getByRole('button', { name: 'Discarding…' })).toBeDisabled();
    gate.release();
    await expect(dialog).toHaveCount(0);
    await expect(page.locator(fileCard('untracked', 'a.txt'))).toHaveCount(0);
    expect(await count(server, 'discard_repo_files')).toBe(1);
    await page.unroute('**/__bridge');

    gate = await hold(page, (x) => x.command === 'discard_repo_files');
    await page.locator('[data-diff-group="untracked"] .diff-group__header-actions button').click();
    await dialog.getByRole('button', { name: 'Discard all' }).dblclick();
    await expect(dialog.getByRole('button', { name: 'Discarding…' })).toBeDisabled();
    await expect(page.locator('[data-diff-group="untracked"] .diff-group__header-actions button')).toHaveText('Discarding…');
    gate.release();
    await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
    expect(await count(server, 'discard_repo_files')).toBe(2);
  });

  test('Track, Track selected and Track all: a double click registers once, and the button says so', async ({
    page,
    server,
    workspace,
  }) => {
    const g = groupOf(workspace, 'projects', ['a', 'b', 'c', 'd']);
    await page.goto(server.url);
    await add(page, server, [g.root]);
    const registered = () => count(server, 'register_repo');
    const openGroup = async (cards: number) => {
      await page.click(rowOf(g.root));
      await expect(page.locator(header)).toHaveText('projects');
      await expect(page.locator('article.diff-file')).toHaveCount(cards);
    };
    await openGroup(4);
    const before = await registered();

    let gate = await hold(page, (x) => x.command === 'register_repo');
    const track = page.locator(childCard(g.children[0])).getByRole('button', { name: 'Track a', exact: true });
    await track.dblclick();
    await expect(page.locator(childCard(g.children[0])).getByRole('button', { name: 'Tracking…' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Track all' })).toBeDisabled();
    gate.release();
    await expect(page.locator(header)).toHaveText('a');
    expect(await registered()).toBe(before + 1);
    await page.unroute('**/__bridge');

    await openGroup(3);
    await page.locator(childCard(g.children[1])).getByRole('checkbox').check();
    await page.locator(childCard(g.children[2])).getByRole('checkbox').check();
    gate = await hold(page, (x) => x.command === 'register_repo');
    await page.getByRole('button', { name: 'Track selected (2)' }).dblclick();
    await expect(page.getByRole('button', { name: 'Tracking…' })).toBeDisabled();
    await expect.poll(gate.held).toBe(1);
    gate.release();
    await expect(page.locator(header)).toHaveText('c');
    expect(await registered()).toBe(before + 3);
    await page.unroute('**/__bridge');

    // One left untracked: Track all needs two, so register another folder under the group first.
    const e = workspace.makeRepo(path.join('projects', 'e'));
    fs.writeFileSync(path.join(e, 'wip.txt'), 'wip\n');
    await openGroup(2);
    gate = await hold(page, (x) => x.command === 'register_repo');
    await page.getByRole('button', { name: 'Track all' }).dblclick();
    await expect(page.getByRole('button', { name: 'Tracking…' })).toBeDisabled();
    await expect.poll(gate.held).toBe(1);
    gate.release();
    await expect(page.locator(header)).toHaveText('e');
    expect(await registered()).toBe(before + 5);
  });

  test('while a commit runs its message box is read-only, so nothing typed meanwhile is emptied', async ({
    page,
    server,
    workspace,
  }) => {
    const repo = workspace.makeRepo('alpha');
    fs.writeFileSync(path.join(repo, 'a.txt'), 'a\n');
    await page.goto(server.url);
    await add(page, server, [repo]);
    await page.click(rowOf(repo));
    await page.fill(message, 'Add a');

    const gate = await hold(page, (x) => x.command === 'commit_all_repo');
    await page.getByRole('button', { name: 'Stage all + commit' }).click();
    await expect(page.getByRole('button', { name: 'Committing…' })).toBeDisabled();
    await expect(page.locator(message)).not.toBeEditable();
    await page.locator(message).press('End');
    await page.keyboard.type(' and more');
    await expect(page.locator(message)).toHaveValue('Add a');
    gate.release();
    await expect(page.locator('.commit-box__result')).toHaveText(/^Committed [0-9a-f]{7}: Add a$/);
    await expect(page.locator(message)).toHaveValue('');
    await expect(page.locator(message)).toBeEditable();
  });
});
