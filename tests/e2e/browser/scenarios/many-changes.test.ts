// A repository with thousands of changed files: only the cards near the view are in the page,
// and every file stays reachable by scrolling and by Tab, in order.
import type { Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, pauseClock, settle, test, type Workspace } from '../support/fixtures';
import { addEntries, rowOf } from '../support/page';
import { ALL_FILES_TEST_TIMEOUT, ALL_FILES_WAIT, repoWithManyChanges, type ManyChanges } from '../support/manyChanges';

const FILES = 3000;
const unstaged = '[data-diff-group="unstaged"]';
const card = (file: string) => `${unstaged} article.diff-file[data-file-path="${file}"]`;
// Three screens of the smallest cards would be some fifty; far fewer than the files listed.
const BOUND = 150;

test.describe.configure({ timeout: ALL_FILES_TEST_TIMEOUT });

async function open(page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, ws: Workspace, untracked = 0) {
  const many = repoWithManyChanges(ws, 'many', FILES, untracked);
  await addEntries(page, server, [many.repo]);
  await page.click(rowOf(many.repo));
  await expect(page.locator(`${unstaged} .diff-group__count`)).toHaveText(String(FILES), ALL_FILES_WAIT);
  return many;
}

const cardPaths = (page: Page) =>
  page.$$eval('article.diff-file', (cards) => cards.map((c) => (c as HTMLElement).dataset.filePath!));

/** The rendered cards are files in list order, one after the other. */
async function expectConsecutive(page: Page, many: ManyChanges) {
  const paths = await cardPaths(page);
  expect(paths.length).toBeGreaterThan(0);
  expect(paths.length).toBeLessThan(BOUND);
  const first = Array.from({ length: FILES }, (_, i) => many.modified(i)).indexOf(paths[0]);
  expect(paths).toEqual(paths.map((_, k) => many.modified(first + k)));
}

const scrollMainTo = (page: Page, where: 'end' | 'start') =>
  page.evaluate((w) => {
    const main = document.querySelector('main.main')!;
    main.scrollTop = w === 'end' ? main.scrollHeight : 0;
  }, where);

/** Scrolls down a screen at a time until the file's card is rendered, then puts it at the top. */
async function scrollToCard(page: Page, file: string) {
  const found = page.locator(`article.diff-file[data-file-path="${file}"]`);
  await expect(async () => {
    if ((await found.count()) === 0) {
      await page.evaluate(() => {
        const main = document.querySelector('main.main')!;
        main.scrollTop += main.clientHeight;
      });
    }
    await expect(found).toHaveCount(1, { timeout: 100 });
  }).toPass();
  await found.evaluate((el) => el.scrollIntoView({ block: 'start' }));
}

/** The card's distance from the top of the scroll container's view, once it holds still. */
async function stillTopOf(page: Page, file: string) {
  const top = () =>
    page.locator(`article.diff-file[data-file-path="${file}"]`).evaluate((el) => {
      return el.getBoundingClientRect().top - document.querySelector('main.main')!.getBoundingClientRect().top;
    });
  let last = Number.NaN;
  await expect
    .poll(async () => {
      const now = await top();
      const still = Math.abs(now - last) < 0.5;
      last = now;
      return still;
    })
    .toBe(true);
  return last;
}

/** Runs the repository's 5 s poll on the paused clock and waits until the page has its replies. */
async function poll(page: Page, server: { commands(): Promise<string[]> }) {
  const diffs = async () => (await server.commands()).filter((c) => c === 'repo_diff').length;
  const sent = await diffs();
  await page.clock.runFor(5000);
  await expect.poll(diffs).toBeGreaterThan(sent);
  await settle(page, ALL_FILES_WAIT);
}

/** Rewrites lines of a file of the repository. */
function rewrite(many: ManyChanges, i: number, lines: number[], text: (line: number) => string) {
  const full = path.join(many.repo, many.modified(i));
  const all = fs.readFileSync(full, 'utf8').split('\n');
  for (const line of lines) all[line] = text(line);
  fs.writeFileSync(full, all.join('\n'));
}

test('thousands of files: a few cards in the page, every file counted, the last and the first reached by scrolling', async ({
  page,
  server,
  workspace,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  const many = await open(page, server, workspace);
  await expect(page.locator('.diff-panel__header .agents__count')).toHaveText(String(FILES));
  await expect(page.locator(card(many.modified(0)))).toBeInViewport();
  await expectConsecutive(page, many);

  // Cards measured on the way may move the end: scroll again until it holds still.
  const last = page.locator(card(many.modified(FILES - 1)));
  await expect(async () => {
    await scrollMainTo(page, 'end');
    await expect(last).toBeInViewport({ timeout: 1000 });
    expect(await page.evaluate(() => {
      const main = document.querySelector('main.main')!;
      return main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
    })).toBe(true);
  }).toPass();
  await expect(last.locator('.diff-file__actions span')).toHaveText(many.counts(FILES - 1));
  await expect(last.locator('pre.diff-file__patch')).toContainText(`+${many.lineOf(FILES - 1, 4)}`);
  await expectConsecutive(page, many);
  await expect(page.locator(`${unstaged} .diff-group__count`)).toHaveText(String(FILES));

  await scrollMainTo(page, 'start');
  const first = page.locator(card(many.modified(0)));
  await expect(first).toBeInViewport();
  await expect(first.locator('.diff-file__actions span')).toHaveText(many.counts(0));
  await expect(first.locator('pre.diff-file__patch')).toContainText(`+${many.lineOf(0, 4)}`);
  await expect(page.locator('.repo-view__header h1')).toBeInViewport();
  await expectConsecutive(page, many);
});

test('a poll with the same files changes nothing in the page; a changed file changes only its card', async ({
  page,
  server,
  workspace,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await pauseClock(page);
  await page.goto(server.url);
  const many = await open(page, server, workspace);
  const file = many.modified(0);
  await expect(page.locator(card(file))).toBeInViewport();
  await settle(page);
  // Every change below the panel from now on, by the card it happened in ("" outside any).
  const watch = () =>
    page.evaluate(() => {
      const seen: string[] = [];
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          const at = r.target instanceof Element ? r.target : r.target.parentElement;
          seen.push(at?.closest<HTMLElement>('article.diff-file')?.dataset.filePath ?? '');
        }
      });
      observer.observe(document.querySelector('.diff-panel')!, { subtree: true, childList: true, characterData: true, attributes: true });
      (window as unknown as { stopWatch(): string[] }).stopWatch = () => {
        seen.push(...observer.takeRecords().map(() => '?'));
        observer.disconnect();
        return seen;
      };
    });
  const stopWatch = () => page.evaluate(() => (window as unknown as { stopWatch(): string[] }).stopWatch());

  await watch();
  await poll(page, server);
  expect(await stopWatch()).toEqual([]);

  // The same line edited again: the patch changes, its height does not.
  const edited = many.lineOf(0, 4).replace('changed', 'edited!');
  rewrite(many, 0, [4], () => edited);
  await watch();
  await poll(page, server);
  await expect(page.locator(`${card(file)} pre.diff-file__patch`)).toContainText(`+${edited}`);
  const changed = await stopWatch();
  expect(changed.length).toBeGreaterThan(0);
  expect([...new Set(changed)]).toEqual([file]);
});

test('Tab walks the buttons of one file after another, past the first screen, and each comes into view', async ({
  page,
  server,
  workspace,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  const many = await open(page, server, workspace);
  await page.locator(card(many.modified(0))).getByRole('button', { name: 'Stage' }).focus();

  // Chromium also stops at a patch that scrolls in its box: it comes after its card's buttons.
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      const file = el.closest<HTMLElement>('article.diff-file')?.dataset.filePath ?? '';
      return [file, el.matches('pre.diff-file__patch') ? 'patch' : el.textContent];
    });
  const steps = 2 * 60;
  const expected = Array.from({ length: steps }, (_, k) => {
    const i = Math.floor((k + 1) / 2);
    return [many.modified(i), k % 2 === 0 ? 'Discard' : 'Stage'];
  });
  const seen: (string | null)[][] = [];
  for (let presses = 0; seen.length < steps && presses < 3 * steps; presses++) {
    await page.keyboard.press('Tab');
    const [file, what] = await focused();
    if (what !== 'patch') seen.push([file, what]);
    else expect(seen.at(-1)).toEqual([file, 'Discard']);
  }
  expect(seen).toEqual(expected);
  await expect(page.locator(card(many.modified(60)))).toBeInViewport();
  await expect(page.locator(card(many.modified(0)))).not.toBeInViewport();
  expect((await cardPaths(page)).length).toBeLessThan(BOUND);

  const back: (string | null)[][] = [];
  while (back.length < 4) {
    await page.keyboard.press('Shift+Tab');
    const [file, what] = await focused();
    if (what !== 'patch') back.push([file, what]);
  }
  expect(back.at(-1)).toEqual([many.modified(58), 'Stage']);
  await expect(page.locator(card(many.modified(58)))).toBeInViewport();
});

test('cards above the view that change height leave the cards in view where they are', async ({ page, server, workspace }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await pauseClock(page);
  await page.goto(server.url);
  const many = await open(page, server, workspace);
  const shown = many.modified(40);
  await scrollToCard(page, shown);
  const before = await stillTopOf(page, shown);

  // Right above the view a card gets taller; far above, where no card is rendered, one shrinks.
  rewrite(many, 39, [12, 13, 14, 15, 16, 17, 18], (line) => `changed again line ${line}`);
  const lines = Array.from({ length: 30 }, (_, line) => line).filter((line) => line !== 4);
  rewrite(many, 3, lines, (line) => `line ${line} of file 3`);
  await poll(page, server);
  await expect(page.locator(`${card(many.modified(39))} .diff-file__actions span`)).toHaveText('+8 / -8');
  // Scroll offsets are whole pixels here: a pixel of rounding, never the height of a change.
  expect(Math.abs((await stillTopOf(page, shown)) - before)).toBeLessThan(2);
  await expect(page.locator(card(many.modified(3)))).toHaveCount(0);
});

test('a focused card stays while the view scrolls away; Shift+Tab from the next group comes back to the last card', async ({
  page,
  server,
  workspace,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  const many = await open(page, server, workspace, 3);
  const stage = page.locator(card(many.modified(2))).getByRole('button', { name: 'Stage' });
  await stage.focus();
  await scrollMainTo(page, 'end');
  await expect(page.locator('[data-diff-group="untracked"] .diff-group__header')).toBeInViewport();
  await expect(stage).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.locator(card(many.modified(2))).getByRole('button', { name: 'Discard' })).toBeFocused();
  await expect(page.locator(card(many.modified(2)))).toBeInViewport();

  await page.locator('[data-diff-group="untracked"] .diff-group__header-actions button').focus();
  await scrollMainTo(page, 'start');
  await page.keyboard.press('Shift+Tab');
  const at = await page.evaluate(() => document.activeElement!.closest<HTMLElement>('article.diff-file')?.dataset.filePath);
  expect(at).toBe(many.modified(FILES - 1));
});

test('Discard all on thousands of files names them all, and discards every one', async ({ page, server, workspace }) => {
  await page.goto(server.url);
  const many = await open(page, server, workspace);
  await page.locator(`${unstaged} .diff-group__header-actions`).getByRole('button', { name: 'Discard all' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('#confirm-dialog-title')).toHaveText(`Discard ${FILES} unstaged files?`);
  await expect(dialog.locator('.confirm-dialog__file-list code')).toHaveText(
    Array.from({ length: 6 }, (_, i) => many.modified(i)),
  );
  await expect(dialog.locator('.confirm-dialog__file-list span')).toHaveText(`… and ${FILES - 6} more`);
  await dialog.locator('.confirm-dialog__actions').getByRole('button', { name: 'Discard all' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0, ALL_FILES_WAIT);
  await expect(page.locator('.diff-panel > p.empty')).toHaveText('No working tree changes.', ALL_FILES_WAIT);
  expect(workspace.git(many.repo, 'status', '--porcelain')).toBe('');
});
