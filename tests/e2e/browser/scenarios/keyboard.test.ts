// Sidebar entries and group child cards are reached with Tab and opened with Enter or Space.
import type { Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from '../support/fixtures';
import { addButton, addEntries, header, rowOf } from '../support/page';

async function tabUntil(page: Page, selector: string, limit = 40) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

test('Tab reaches the entries; Enter and Space open them, with a visible focus ring', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  const b = workspace.makeRepo('beta');
  await page.goto(server.url);
  await addEntries(page, server, [a, b]);

  await page.locator('button[title="Open settings"]').focus();
  await page.keyboard.press('Tab');
  await expect(page.locator(rowOf(a))).toBeFocused();
  await expect(page.locator(rowOf(a))).toHaveCSS('outline-style', 'solid');
  await page.keyboard.press('Enter');
  await expect(page.locator(header)).toHaveText('alpha');
  await expect(page.locator(rowOf(a))).toHaveClass(/is-selected/);

  await page.keyboard.press('Tab'); // the entry's own remove button comes next
  await expect(page.locator(`${rowOf(a)} .repo-list__remove`)).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.locator(rowOf(b))).toBeFocused();
  await page.keyboard.press('Space');
  await expect(page.locator(header)).toHaveText('beta');
  await expect(page.locator(rowOf(a))).toBeVisible();
});

test('Tab reaches a group child card; Enter opens it', async ({ page, server, workspace }) => {
  const root = workspace.makeFolder('projects');
  const child = workspace.makeRepo(path.join('projects', 'kid'));
  fs.writeFileSync(path.join(child, 'wip.txt'), 'wip\n');
  await page.goto(server.url);
  await server.queuePicker([root]);
  await page.click(addButton);
  await page.locator(rowOf(root)).focus();
  await page.keyboard.press('Enter');
  await expect(page.locator(header)).toHaveText('projects');
  const card = `article.diff-file[data-repo-path="${child}"]`;
  await expect(page.locator(card)).toBeVisible();
  // Branch names are case-sensitive: "main" is not shown as "MAIN".
  const branch = page.locator(`${card} .diff-file__status`);
  expect(await branch.evaluate((e) => (e as HTMLElement).innerText)).toBe('main');

  await tabUntil(page, card);
  await expect(page.locator(card)).toHaveCSS('outline-style', 'solid');
  await page.keyboard.press('Enter');
  await expect(page.locator(header)).toHaveText('kid');
});
