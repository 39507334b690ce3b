// The group view against a real folder of repositories.
import type { Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, settle, test, type Workspace } from '../support/fixtures';
import { addEntries, childCard, pageError, rowOf } from '../support/page';

/** A group folder with the named child repositories, each with one untracked file. */
function group(ws: Workspace, names: string[]): { root: string; children: string[] } {
  const root = ws.makeFolder('projects');
  const children = names.map((n) => {
    const repo = ws.makeRepo(path.join('projects', n));
    fs.writeFileSync(path.join(repo, 'wip.txt'), 'wip\n');
    return repo;
  });
  return { root, children };
}

async function openGroup(page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, root: string) {
  await addEntries(page, server, [root]);
  await page.click(rowOf(root));
  await expect(page.locator('.repo-view__header h1')).toHaveText('projects');
}

test('Track selected registers the ticked children in order and opens the last', async ({ page, server, workspace }) => {
  const { root, children } = group(workspace, ['a', 'b', 'c']);
  await page.goto(server.url);
  await openGroup(page, server, root);

  await expect(page.locator('article.diff-file')).toHaveCount(3);
  await expect(page.locator(`${childCard(children[0])} .diff-file__actions span`)).toHaveText('S:0 U:0 N:1 C:0');
  await expect(page.getByRole('button', { name: 'Track all' })).toBeVisible();
  await page.locator(childCard(children[0])).getByRole('checkbox').check();
  await page.locator(childCard(children[2])).getByRole('checkbox').check();
  await page.getByRole('button', { name: 'Track selected (2)' }).click();

  await expect(page.locator('.repo-view__header h1')).toHaveText('c');
  await expect(page.locator(rowOf(children[2]))).toHaveClass(/is-selected/);
  await expect(page.locator(rowOf(children[0]))).toBeVisible();
  await expect(page.locator(rowOf(children[1]))).toHaveCount(0);
  await expect(page.locator('.status-grid')).toBeVisible();

  await page.click(rowOf(root));
  await expect(page.locator('.diff-panel__actions > .agents__count').nth(1)).toHaveText('2 already tracked');
  await expect(page.locator('article.diff-file')).toHaveCount(1);
  await expect(page.getByRole('button', { name: 'Track all' })).toHaveCount(0);
  await page.getByRole('tab', { name: 'tracked', exact: true }).click();
  await expect(page.locator('article.diff-file .diff-file__title .agents__count')).toHaveText(['Tracked', 'Tracked']);
});

test('Track all stops at the first rejection and leaves the rest unsent', async ({ page, server, workspace }) => {
  const { root, children } = group(workspace, ['a', 'b', 'c']);
  await page.goto(server.url);
  await openGroup(page, server, root);

  const sent: string[] = [];
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string; args: { path?: string } };
    if (body.command === 'register_repo') {
      sent.push(body.args.path!);
      if (body.args.path === children[1]) return route.fulfill({ json: { ok: false, error: 'database is locked' } });
    }
    await route.continue();
  });
  await page.getByRole('button', { name: 'Track all' }).click();

  await expect(page.locator(pageError)).toHaveText('database is locked');
  await settle(page);
  expect(sent).toEqual([children[0], children[1]]);
  await expect(page.locator('.repo-view__header h1')).toHaveText('projects');
  // The first registration stands, but the list was not reloaded.
  await expect(page.locator(rowOf(children[0]))).toHaveCount(0);
  await expect(page.locator('article.diff-file')).toHaveCount(3);

  // The next successful Track reloads the list; the first child then counts as tracked.
  await page.locator(childCard(children[2])).getByRole('button', { name: 'Track' }).click();
  await expect(page.locator(pageError)).toHaveCount(0);
  await expect(page.locator(rowOf(children[0]))).toBeVisible();
  await expect(page.locator(rowOf(children[2]))).toHaveClass(/is-selected/);
});

test('clicking a child card opens it without registering it', async ({ page, server, workspace }) => {
  const { root, children } = group(workspace, ['a', 'b']);
  await page.goto(server.url);
  await openGroup(page, server, root);
  await page.locator(`${childCard(children[1])} .repo-view__path`).click();
  await expect(page.locator('.repo-view__header h1')).toHaveText('b');
  await expect(page.locator('[data-diff-group="untracked"] [data-file-path="wip.txt"]')).toBeVisible();
  await settle(page);
  await expect(page.locator('.repo-list__item.is-selected')).toHaveCount(0);
  await expect(page.locator(rowOf(children[1]))).toHaveCount(0);
});
