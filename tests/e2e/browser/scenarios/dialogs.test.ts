// Both modal dialogs keep the keyboard inside, hand the focus back, and survive a drag that
// ends on the backdrop.
import type { Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from '../support/fixtures';
import { addEntries, rowOf } from '../support/page';

const focusIn = (page: Page, selector: string) =>
  page.evaluate((s) => document.activeElement?.closest(s) !== null, selector);

const withEntry = (page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, repo: string) =>
  addEntries(page, server, [repo]);

test('Tab never leaves the settings dialog, and Escape gives the focus back to ⚙', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  await page.goto(server.url);
  await withEntry(page, server, a);
  const gear = page.locator('button[title="Open settings"]');
  await gear.focus();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('button', { name: 'Close settings' })).toBeFocused();

  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    expect(await focusIn(page, '.settings-dialog__panel')).toBe(true);
  }
  await page.getByRole('button', { name: 'Close settings' }).focus();
  await page.keyboard.press('Shift+Tab');
  expect(await focusIn(page, '.settings-dialog__panel')).toBe(true);
  await page.keyboard.press('Enter'); // whatever has the focus, it is not the sidebar's remove button
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(gear).toBeFocused();
  await expect(page.locator(rowOf(a))).toBeVisible();
});

test('Tab cycles between the discard dialog buttons; closing focuses Discard again', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(a, 'README.md'), 'changed\n');
  await page.goto(server.url);
  await withEntry(page, server, a);
  await page.click(rowOf(a));
  const discard = page.locator('[data-file-path="README.md"]').getByRole('button', { name: 'Discard' });
  await discard.click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('button', { name: 'Discard changes' })).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(dialog.getByRole('button', { name: 'Discard changes' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(discard).toBeFocused();
});

test('a press in the settings dialog released on the backdrop keeps it; a click on the backdrop closes it', async ({
  page,
  server,
}) => {
  await page.goto(server.url);
  await page.click('button[title="Open settings"]');
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  const input = page.getByRole('spinbutton', { name: 'UI font size' });
  const box = (await input.boundingBox())!;
  await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(6, 6, { steps: 5 }); // the backdrop covers the window's corner
  await page.mouse.up();
  await expect(dialog).toBeVisible();

  await page.mouse.click(6, 6);
  await expect(dialog).toHaveCount(0);
});

test('the same drag keeps the discard dialog', async ({ page, server, workspace }) => {
  const a = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(a, 'README.md'), 'changed\n');
  await page.goto(server.url);
  await withEntry(page, server, a);
  await page.click(rowOf(a));
  await page.locator('[data-file-path="README.md"]').getByRole('button', { name: 'Discard' }).click();
  const dialog = page.getByRole('dialog');
  const body = (await dialog.locator('.confirm-dialog__body').boundingBox())!;
  await page.mouse.move(body.x + 2, body.y + body.height / 2);
  await page.mouse.down();
  await page.mouse.move(6, 6, { steps: 5 });
  await page.mouse.up();
  await expect(dialog).toBeVisible();
  await page.mouse.click(6, 6);
  await expect(dialog).toHaveCount(0);
  expect(fs.readFileSync(path.join(a, 'README.md'), 'utf8')).toBe('changed\n');
});
