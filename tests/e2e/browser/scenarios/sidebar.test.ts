import fs from 'node:fs';
import path from 'node:path';
import { expect, pauseClock, settle, test } from '../support/fixtures';
import { addButton, pageError, rowOf } from '../support/page';

// The agents poll, the picker call and the test's own pings are left out: only what the user's
// action sent counts.
async function actionCommands(commands: () => Promise<string[]>) {
  return (await commands()).filter((c) => c !== 'list_agents' && c !== 'dialog|open' && c !== 'ping');
}

test('add through the picker lists the entry without selecting it; a cancel sends nothing', async ({
  page,
  server,
  workspace,
}) => {
  const alpha = workspace.makeRepo('alpha');
  const group = workspace.makeFolder('group');
  await pauseClock(page);
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');

  await server.queuePicker([alpha, group]);
  await page.click(addButton);
  await expect(page.locator(rowOf(alpha))).toBeVisible();
  await expect(page.locator(rowOf(alpha))).not.toHaveClass(/is-selected/);
  await expect(page.locator(`${rowOf(alpha)} .repo-list__name`)).toHaveText('alpha');
  await page.click(addButton);
  await expect(page.locator(`${rowOf(group)} .repo-list__name`)).toHaveText('[Group] group');
  await expect(page.locator('main.main > .placeholder')).toBeVisible();

  const before = await actionCommands(server.commands);
  expect(before).toEqual([
    'list_repos', 'get_preferences', 'list_custom_themes',
    'register_repo', 'list_repos', 'register_repo', 'list_repos',
  ]);
  await page.click(addButton); // the queue is empty now: the picker answers null
  await expect.poll(async () => (await server.commands()).filter((c) => c === 'dialog|open').length).toBe(3);
  await settle(page);
  expect(await actionCommands(server.commands)).toEqual(before);
  await expect(page.locator(pageError)).toHaveCount(0);
});

test('a failed add shows its error across selection changes until the next add', async ({ page, server, workspace }) => {
  const alpha = workspace.makeRepo('alpha');
  const beta = workspace.makeRepo('beta');
  const missing = path.join(workspace.dir, 'does-not-exist');
  await page.goto(server.url);
  await server.queuePicker([alpha, beta, missing]);
  await page.click(addButton);
  await expect(page.locator(rowOf(alpha))).toBeVisible();
  await page.click(addButton);
  await expect(page.locator(rowOf(beta))).toBeVisible();

  await page.click(addButton);
  await expect(page.locator(pageError)).toHaveText(`path does not exist or is unsupported: ${missing}`);
  await page.click(rowOf(alpha));
  await expect(page.locator(rowOf(alpha))).toHaveClass(/is-selected/);
  await page.click(rowOf(beta));
  await expect(page.locator(pageError)).toHaveText(`path does not exist or is unsupported: ${missing}`);

  await page.click(addButton); // cancelled, but the add has started
  await expect(page.locator(pageError)).toHaveCount(0);
});

test('removing the selected entry shows the placeholder; removing another keeps the selection', async ({
  page,
  server,
  workspace,
}) => {
  const alpha = workspace.makeRepo('alpha');
  const beta = workspace.makeRepo('beta');
  // The clock stands still, so that no poll of the selected entry comes between the removals.
  await pauseClock(page);
  await page.goto(server.url);
  await server.queuePicker([alpha, beta]);
  await page.click(addButton);
  await expect(page.locator(rowOf(alpha))).toBeVisible();
  await page.click(addButton);
  await expect(page.locator(rowOf(beta))).toBeVisible();

  await page.click(rowOf(alpha));
  await expect(page.locator('main.main > .placeholder')).toHaveCount(0);
  await page.click(`${rowOf(beta)} .repo-list__remove`);
  await expect(page.locator(rowOf(beta))).toHaveCount(0);
  await expect(page.locator(rowOf(alpha))).toHaveClass(/is-selected/);

  await page.click(`${rowOf(alpha)} button[title="Remove from Brisenvolt"]`);
  await expect(page.locator(rowOf(alpha))).toHaveCount(0);
  await expect(page.locator('main.main > .placeholder')).toBeVisible();
  await expect(page.locator('.sidebar p.empty')).toHaveText('No repos yet. Click + to add one.');
  const sent = await actionCommands(server.commands);
  expect(sent.slice(-4)).toEqual(['unregister_repo', 'list_repos', 'unregister_repo', 'list_repos']);
});

test('a failed add stays in sight below a long view, however it is scrolled', async ({ page, server, workspace }) => {
  const alpha = workspace.makeRepo('alpha');
  for (let i = 0; i < 40; i++) fs.writeFileSync(path.join(alpha, `f${i}.txt`), Array.from({ length: 6 }, (_, j) => `${i}.${j}\n`).join(''));
  const missing = path.join(workspace.dir, 'does-not-exist');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  await server.queuePicker([alpha, missing]);
  await page.click(addButton);
  await page.click(rowOf(alpha));
  // Only the cards near the view are in the page; the group counts them all.
  await expect(page.locator('[data-diff-group="untracked"] .diff-group__count')).toHaveText('40');

  await page.click(addButton);
  const banner = page.locator(pageError);
  await expect(banner).toHaveText(`path does not exist or is unsupported: ${missing}`);
  await expect(banner).toHaveCSS('white-space', 'pre-wrap'); // git's texts span lines
  for (const top of [0, 1500, 1e6]) {
    await page.locator('main.main').evaluate((main, y) => main.scrollTo(0, y), top);
    await expect(banner).toBeInViewport({ ratio: 1 });
  }
});
