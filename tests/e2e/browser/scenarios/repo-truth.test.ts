// The repository view shows only what belongs to the selected repository, and acts on nothing
// else: a switch to an entry that fails, a backend slower than the poll, actions that run.
import fs from 'node:fs';
import path from 'node:path';
import { expect, pauseClock, settle, test } from '../support/fixtures';
import { addEntries as register, fileCard, primary, rowOf } from '../support/page';

test('a switch to an entry whose folder is gone shows its failure and leaves nothing of A to act on', async ({
  page,
  server,
  workspace,
}) => {
  const a = workspace.makeRepo('alpha');
  const b = workspace.makeRepo('beta');
  for (let i = 0; i < 15; i++) fs.writeFileSync(path.join(a, `f${i}.txt`), `${i}\n`);
  await page.goto(server.url);
  await register(page, server, [a, b]);
  fs.rmSync(b, { recursive: true, force: true });

  await page.click(rowOf(a));
  await expect(page.locator('[data-diff-group="untracked"] .diff-file')).toHaveCount(15);
  await page.click(rowOf(b));

  await expect(page.locator('.repo-view__header h1')).toHaveText('beta');
  const statusBanner = page.locator('.repo-view > pre.banner.banner--error');
  await expect(statusBanner).toHaveText(/^Error: \S/);
  await expect(page.locator('.diff-panel > pre.banner.banner--error')).toHaveText(/^Error: \S/);
  await expect(page.locator('.status-grid')).toHaveCount(0);
  await expect(page.locator('.diff-file')).toHaveCount(0);
  await expect(page.locator('.repo-view button')).toHaveCount(0);

  // Polls go on failing; nothing of A comes back.
  const statusLoads = async () => (await server.commands()).filter((c) => c === 'repo_status').length;
  const loaded = await statusLoads();
  await expect.poll(statusLoads, { message: 'the next poll of beta' }).toBeGreaterThan(loaded);
  await settle(page);
  await expect(statusBanner).toBeVisible();
  await expect(page.locator('.diff-file')).toHaveCount(0);
});

test('the discard dialog names the repository it acts on; a long path keeps its file name', async ({
  page,
  server,
  workspace,
}) => {
  const a = workspace.makeRepo('alpha');
  const deep = `${'very-long-folder-name/'.repeat(12)}Important.tsx`;
  fs.mkdirSync(path.join(a, path.dirname(deep)), { recursive: true });
  fs.writeFileSync(path.join(a, deep), 'x\n');
  workspace.git(a, 'add', '.');
  fs.writeFileSync(path.join(a, 'README.md'), 'changed\n');
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.goto(server.url);
  await register(page, server, [a]);
  await page.click(rowOf(a));

  const code = page.locator(`${fileCard('staged', deep)} code.file-path`);
  await expect(code).toHaveAttribute('title', deep);
  await expect(code).toHaveText(deep);
  const name = await code.locator('.file-path__name').boundingBox();
  const shown = await code.boundingBox();
  expect(name!.x + name!.width).toBeLessThanOrEqual(shown!.x + shown!.width + 0.5);
  expect(name!.width).toBeGreaterThan(40);
  await page.locator(fileCard('unstaged', 'README.md')).getByRole('button', { name: 'Discard' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('.confirm-dialog__repo')).toHaveText(`Repository: ${a}`);
  await expect(dialog.locator('code.confirm-dialog__path')).toHaveText('README.md');
});

test('changes slower than the poll still arrive, and read as loading until then', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(a, 'slow.txt'), 'slow\n');
  await pauseClock(page);
  await page.goto(server.url);
  await register(page, server, [a]);

  // Every changes reply of this repository is held until the 5 s poll has ticked.
  let sent = 0;
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string; args: { path?: string } };
    if (body.command !== 'repo_diff' || body.args?.path !== a) return route.continue();
    sent += 1;
    const reply = await route.fetch();
    await held;
    await route.fulfill({ response: reply });
  });
  await page.click(rowOf(a));

  await expect(page.locator('.diff-panel > p.empty')).toHaveText('Loading changes…');
  await expect(page.locator('.diff-panel__header .agents__count')).toHaveCount(0);
  await expect(page.locator(primary)).toBeDisabled();
  await expect.poll(() => sent, { message: 'the first changes request' }).toBe(1);
  await page.clock.runFor(5000);
  release();
  await expect(page.locator(fileCard('untracked', 'slow.txt'))).toBeVisible();
  await expect(page.locator('.diff-panel__header .agents__count')).toHaveText('1');
  // The tick found the first request still on its way and sent nothing.
  await settle(page);
  expect(sent).toBe(1);
});

test('a push says it runs, and a double click sends it once', async ({ page, server, workspace }) => {
  const { repo: a } = workspace.makeRepoWithRemote('alpha');
  workspace.git(a, 'commit', '-q', '--allow-empty', '-m', 'second');
  await page.goto(server.url);
  await register(page, server, [a]);
  await page.click(rowOf(a));
  await expect(page.locator(primary)).toHaveText('Push ↑1');
  const counts = page.locator('.status-grid .card').nth(4).locator('.card__value');
  expect(await counts.evaluate((e) => (e as HTMLElement).innerText)).toBe('↑1  ↓0');

  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (body.command === 'sync_repo_changes') await held;
    await route.continue();
  });
  await page.locator(primary).dblclick();
  await expect(page.locator(primary)).toHaveText('Pushing…');
  await expect(page.locator(primary)).toBeDisabled();
  release();
  await expect(page.locator(primary)).toHaveText('Up to date');
  await settle(page);
  const syncs = (await server.commands()).filter((c) => c === 'sync_repo_changes');
  expect(syncs).toHaveLength(1);
});
