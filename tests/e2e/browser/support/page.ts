// The parts of the page that the scenarios find, and the step most of them begin with.
import type { Page } from '@playwright/test';
import { expect } from './fixtures';
import type { DevServer } from './devserver';

export const addButton = 'button[title="Add a repository"]';
export const rowOf = (p: string) => `li.repo-list__item[data-repo-path="${p}"]`;
export const childCard = (p: string) => `article.diff-file[data-repo-path="${p}"]`;
export const fileCard = (group: string, file: string) => `[data-diff-group="${group}"] [data-file-path="${file}"]`;
export const header = '.repo-view__header h1';
export const primary = '.primary-action-bar button';
export const message = '.commit-box__message';
export const pageError = 'main.main > .banner.banner--error';

/** Adds the entries through the folder picker, one at a time, each listed before the next. */
export async function addEntries(page: Page, server: Pick<DevServer, 'queuePicker'>, entries: string[]) {
  await server.queuePicker(entries);
  for (const e of entries) {
    await page.click(addButton);
    await expect(page.locator(rowOf(e))).toBeVisible();
  }
}
