// How the two dialogs close: only a press that both starts and ends on the backdrop closes
// them, and after a discard the focus lands where the user can go on.
import type { Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from '../support/fixtures';
import { addEntries, rowOf } from '../support/page';

async function openRepo(page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, repo: string) {
  await addEntries(page, server, [repo]);
  await page.click(rowOf(repo));
}

/** Presses on the window's corner (the backdrop) and releases on the middle of `target`. */
async function dragFromBackdropOnto(page: Page, target: { boundingBox(): Promise<{ x: number; y: number; width: number; height: number } | null> }) {
  const b = (await target.boundingBox())!;
  await page.mouse.move(6, 6);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
  await page.mouse.up();
}

test('a press on the backdrop released in the panel keeps either dialog open', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(a, 'README.md'), 'changed\n');
  await page.goto(server.url);
  await openRepo(page, server, a);

  await page.click('button[title="Open settings"]');
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await dragFromBackdropOnto(page, settings.locator('.settings-dialog__title'));
  await expect(settings).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(settings).toHaveCount(0);

  await page.locator('[data-file-path="README.md"]').getByRole('button', { name: 'Discard' }).click();
  const confirm = page.getByRole('dialog');
  await dragFromBackdropOnto(page, confirm.locator('.confirm-dialog__title'));
  await expect(confirm).toBeVisible();
  await page.mouse.click(6, 6);
  await expect(confirm).toHaveCount(0);
  expect(fs.readFileSync(path.join(a, 'README.md'), 'utf8')).toBe('changed\n');
});

test('after a failed discard "Close" has the focus; after a success the changes list has it', async ({
  page,
  server,
  workspace,
}) => {
  const a = workspace.makeRepo('alpha');
  for (const name of ['a.txt', 'b.txt']) fs.writeFileSync(path.join(a, name), 'x\n');
  await page.goto(server.url);
  await openRepo(page, server, a);
  await expect(page.locator('[data-diff-group="untracked"] .diff-file')).toHaveCount(2);

  let refuse = true;
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (refuse && body.command === 'discard_repo_files') {
      return route.fulfill({ json: { ok: false, error: 'could not find repository' } });
    }
    await route.fallback();
  });
  const dialog = page.getByRole('dialog');
  await page.locator('[data-file-path="a.txt"]').getByRole('button', { name: 'Discard' }).click();
  await dialog.getByRole('button', { name: 'Discard changes' }).click();
  await expect(dialog.getByRole('alert')).toHaveText('could not find repository');
  await expect(dialog.getByRole('button', { name: 'Close' })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('[data-file-path="a.txt"]').getByRole('button', { name: 'Discard' })).toBeFocused();

  refuse = false;
  await page.locator('[data-file-path="a.txt"]').getByRole('button', { name: 'Discard' }).click();
  await dialog.getByRole('button', { name: 'Discard changes' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.locator('[data-file-path="a.txt"]')).toHaveCount(0);
  await expect(page.locator('section.diff-panel')).toBeFocused();
  // From the list, the keyboard goes on to what is left in it.
  await page.keyboard.press('Tab');
  await expect(page.locator('[data-diff-group="untracked"] .diff-group__header-actions button')).toBeFocused();
});
