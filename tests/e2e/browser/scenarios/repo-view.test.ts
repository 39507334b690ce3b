// The repository view and its changes panel against real repositories and a local bare remote.
import type { Page, Route } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, settle, test } from '../support/fixtures';
import { addEntries, fileCard, message, primary, rowOf } from '../support/page';

/** Adds the repositories and opens the first. */
async function open(page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, repos: string[]) {
  await addEntries(page, server, repos);
  await page.click(rowOf(repos[0]));
}

test('stage all & commit, then push, against a bare remote', async ({ page, server, workspace }) => {
  const { repo, remote } = workspace.makeRepoWithRemote('alpha');
  fs.writeFileSync(path.join(repo, 'notes.txt'), 'hello\n');
  await page.goto(server.url);
  await open(page, server, [repo]);

  await expect(page.locator(primary)).toHaveText('Stage all & commit');
  await expect(page.locator(primary)).toBeDisabled();
  await expect(page.getByRole('button', { name: 'Commit staged', exact: true })).toBeDisabled();
  await page.fill(message, '   ');
  await expect(page.locator(primary)).toBeDisabled();
  await page.fill(message, 'Add notes');
  await expect(page.locator(primary)).toBeEnabled();
  await page.click(primary);

  const head = () => workspace.git(repo, 'rev-parse', 'HEAD');
  await expect(page.locator('.commit-box__result')).toHaveText(/^Committed [0-9a-f]{7}: Add notes$/);
  expect(await page.locator('.commit-box__result').textContent()).toBe(`Committed ${head().slice(0, 7)}: Add notes`);
  await expect(page.locator(message)).toHaveValue('');
  await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
  await expect(page.locator(primary)).toHaveText('Push ↑1');
  await expect(page.locator('.status-grid .card').nth(4).locator('.card__value')).toHaveText('↑1  ↓0');

  await page.click(primary);
  await expect(page.locator(primary)).toHaveText('Up to date');
  await expect(page.locator(primary)).toBeDisabled();
  // The commit's text gave way to the sync's summary.
  await expect(page.locator('.commit-box__result')).toHaveCount(1);
  await expect(page.locator('.commit-box__result')).not.toHaveText(/^Committed/);
  expect(workspace.git(remote, 'log', '-1', '--format=%s', 'main')).toBe('Add notes');
});

test('a branch without upstream offers "Publish branch", even without a message', async ({ page, server, workspace }) => {
  const { repo, remote } = workspace.makeRepoWithRemote('alpha');
  workspace.git(repo, 'checkout', '-q', '-b', 'feature');
  await page.goto(server.url);
  await open(page, server, [repo]);

  await expect(page.locator('.status-grid .card').nth(0).locator('.card__value')).toHaveText('feature');
  await expect(page.locator('.status-grid .card').nth(3).locator('.card__value')).toHaveText('(none)');
  await expect(page.locator(primary)).toHaveText('Publish branch');
  await expect(page.locator(primary)).toBeEnabled();
  await page.click(primary);
  await expect(page.locator(primary)).toHaveText('Up to date');
  await expect(page.locator('.status-grid .card').nth(3).locator('.card__value')).toHaveText('origin/feature');
  expect(workspace.git(remote, 'branch', '--list', 'feature')).toContain('feature');
});

test('stage and unstage move a file between groups; patches stay text', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  const evil = '<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2">';
  fs.writeFileSync(path.join(repo, 'README.md'), `# alpha\n${evil}\n`);
  await page.goto(server.url);
  await open(page, server, [repo]);

  const patch = page.locator(`${fileCard('unstaged', 'README.md')} pre.diff-file__patch`);
  await expect(patch).toContainText(`+${evil}`);
  await expect(page.locator('.diff-panel script, .diff-panel img')).toHaveCount(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  await expect(page.locator(`${fileCard('unstaged', 'README.md')} .diff-file__actions span`)).toHaveText('+1 / -0');

  await page.locator(fileCard('unstaged', 'README.md')).getByRole('button', { name: 'Stage' }).click();
  await expect(page.locator(fileCard('staged', 'README.md'))).toBeVisible();
  await expect(page.locator('[data-diff-group="unstaged"]')).toHaveCount(0);
  await expect(page.locator(primary)).toHaveText('Commit staged (1)');
  expect(workspace.git(repo, 'diff', '--cached', '--name-only')).toBe('README.md');

  await page.locator(fileCard('staged', 'README.md')).getByRole('button', { name: 'Unstage' }).click();
  await expect(page.locator(fileCard('unstaged', 'README.md'))).toBeVisible();
  await expect(page.locator('[data-diff-group="staged"]')).toHaveCount(0);
  expect(workspace.git(repo, 'diff', '--cached', '--name-only')).toBe('');
});

test('discard asks first: Cancel has the focus, Escape keeps the file, confirming restores it', async ({
  page,
  server,
  workspace,
}) => {
  const repo = workspace.makeRepo('alpha');
  const readme = path.join(repo, 'README.md');
  fs.writeFileSync(readme, 'changed\n');
  await page.goto(server.url);
  await open(page, server, [repo]);

  const card = page.locator(fileCard('unstaged', 'README.md'));
  await card.getByRole('button', { name: 'Discard' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('#confirm-dialog-title')).toHaveText('Discard changes?');
  await expect(dialog.locator('code.confirm-dialog__path')).toHaveText('README.md');
  await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await settle(page);
  expect(fs.readFileSync(readme, 'utf8')).toBe('changed\n');

  await card.getByRole('button', { name: 'Discard' }).click();
  await page.getByRole('button', { name: 'Discard changes' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.');
  expect(fs.readFileSync(readme, 'utf8')).toBe('# alpha\n');
});

test('a discard that fails for some files lists them line by line, after the reload', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  for (const name of ['a.txt', 'b.txt']) fs.writeFileSync(path.join(repo, name), 'x\n');
  await page.goto(server.url);
  await open(page, server, [repo]);
  await expect(page.locator('[data-diff-group="untracked"] .diff-file')).toHaveCount(2);

  // The backend discards a.txt for real; the reply claims b.txt failed, as a locked file would.
  await page.route('**/__bridge', async (route: Route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (body.command !== 'discard_repo_files') return route.continue();
    const reply = await route.fetch({ postData: JSON.stringify({ command: 'discard_repo_files', args: { path: repo, relativePaths: ['a.txt'] } }) });
    const real = (await reply.json()) as { value: { discarded: string[] } };
    await route.fulfill({
      json: { ok: true, value: { discarded: real.value.discarded, failed: [['b.txt', 'Permission denied (os error 13)']] } },
    });
  });
  await page.getByRole('button', { name: 'Discard all' }).click();
  await expect(page.locator('#confirm-dialog-title')).toHaveText('Discard 2 untracked files?');
  await page.locator('.confirm-dialog__actions').getByRole('button', { name: 'Discard all' }).click();

  const alert = page.getByRole('alert');
  await expect(alert).toHaveText('Failed to discard 1 of 2 files:\nb.txt: Permission denied (os error 13)', { useInnerText: true });
  await expect(alert).toHaveCSS('white-space', 'pre-wrap');
  await expect(page.locator('[data-diff-group="untracked"] .diff-file')).toHaveCount(1);
  await expect(page.locator('.confirm-dialog__actions button')).toHaveText(['Close']);
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
});

test("switching A → B shows nothing of A, offers no action until B answers, and keeps A's message for A", async ({
  page,
  server,
  workspace,
}) => {
  const a = workspace.makeRepo('alpha');
  const b = workspace.makeRepo('beta');
  workspace.git(b, 'checkout', '-q', '-b', 'dev');
  fs.writeFileSync(path.join(a, 'a.txt'), 'a\n');
  fs.writeFileSync(path.join(b, 'b.txt'), 'b\n');
  await page.goto(server.url);
  await open(page, server, [a, b]);
  await expect(page.locator('.status-grid .card').first().locator('.card__value')).toHaveText('main');
  await page.fill(message, 'typed for A');
  await expect(page.locator(primary)).toBeEnabled();

  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string; args: { path?: string } };
    if (body.args?.path === b && (body.command === 'repo_status' || body.command === 'repo_diff')) await held;
    await route.continue();
  });
  await page.click(rowOf(b));

  await expect(page.locator('.repo-view__header h1')).toHaveText('beta');
  await expect(page.locator('.repo-view > p')).toHaveText('Loading status…');
  await expect(page.locator(fileCard('untracked', 'a.txt'))).toHaveCount(0);
  // A message typed for A is never committed to B: no commit box and no action until B answers.
  await expect(page.locator(message)).toHaveCount(0);
  await expect(page.locator('.repo-view button')).toHaveCount(0);

  release();
  await expect(page.locator('.status-grid .card').first().locator('.card__value')).toHaveText('dev');
  await expect(page.locator(fileCard('untracked', 'b.txt'))).toBeVisible();
  await expect(page.locator(message)).toHaveValue('');
  await page.fill(message, 'typed for B');
  await expect(page.locator(primary)).toBeEnabled();
  await expect(page.getByRole('button', { name: 'Stage all + commit' })).toBeEnabled();

  await page.click(rowOf(a));
  await expect(page.locator(fileCard('untracked', 'a.txt'))).toBeVisible();
  await expect(page.locator(message)).toHaveValue('typed for A');
});

test('a status load that fails shows the banner, and a later poll recovers', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  let failing = true;
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (failing && body.command === 'repo_status') return route.fulfill({ json: { ok: false, error: 'index is locked' } });
    await route.continue();
  });
  await page.goto(server.url);
  await open(page, server, [repo]);

  await expect(page.locator('.repo-view > pre.banner.banner--error')).toHaveText('Error: index is locked');
  await expect(page.locator('.diff-panel')).toBeVisible();
  failing = false;
  await expect(page.locator('.status-grid')).toBeVisible();
  await expect(page.locator('.repo-view > pre.banner')).toHaveCount(0);
});

test('a rejected stage shows its text in the changes panel until the next action there', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(repo, 'README.md'), 'changed\n');
  await page.goto(server.url);
  await open(page, server, [repo]);

  let refuse = true;
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (refuse && body.command === 'stage_repo_file') {
      return route.fulfill({ json: { ok: false, error: "failed to lock file '.git/index.lock' for writing" } });
    }
    await route.continue();
  });
  const stage = page.locator(fileCard('unstaged', 'README.md')).getByRole('button', { name: 'Stage' });
  await stage.click();
  const banner = page.locator('.diff-panel > .banner.banner--error');
  await expect(banner).toHaveText("failed to lock file '.git/index.lock' for writing");
  await expect(page.locator(fileCard('unstaged', 'README.md'))).toBeVisible();

  refuse = false;
  await stage.click();
  await expect(banner).toHaveCount(0);
  await expect(page.locator(fileCard('staged', 'README.md'))).toBeVisible();
});
