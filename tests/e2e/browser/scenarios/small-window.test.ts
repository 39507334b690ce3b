// At 800×600: long names keep their end in sight, paths in confirmations are never clipped,
// number fields show their whole value, and the commit row wraps as a whole.
import type { Locator, Page } from '@playwright/test';
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from '../support/fixtures';
import { addEntries, rowOf } from '../support/page';

const longName = 'a-repository-whose-name-goes-on-and-on-and-ends-in-final-part';

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 800, height: 600 });
});

const add = (page: Page, server: { queuePicker(a: (string | null)[]): Promise<void> }, entry: string) =>
  addEntries(page, server, [entry]);

/** Whether the last character of the element's text is drawn inside the element's box. */
const endInSight = (locator: Locator) =>
  locator.evaluate((el) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let last: Text | undefined;
    while (walker.nextNode()) last = walker.currentNode as Text;
    const range = document.createRange();
    range.setStart(last!, last!.length - 1);
    range.setEnd(last!, last!.length);
    const glyph = range.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    return glyph.width > 0 && glyph.left >= box.left - 0.5 && glyph.right <= box.right + 0.5;
  });

const box = async (locator: Locator) => (await locator.boundingBox())!;

test('a long child name gives way to its counts and its branch, and keeps its end and a title', async ({
  page,
  server,
  workspace,
}) => {
  const root = workspace.makeFolder('projects');
  const child = workspace.makeRepo(path.join('projects', longName));
  await page.goto(server.url);
  await add(page, server, root);
  await page.click(rowOf(root));
  const card = page.locator(`article.diff-file[data-repo-path="${child}"]`);
  await expect(card).toBeVisible();

  const name = card.locator('.group-child__name');
  await expect(name).toHaveText(longName);
  await expect(name.locator(`[title="${longName}"]`)).toHaveCount(1);
  expect(await endInSight(name)).toBe(true);
  const branch = card.locator('.group-child__branch');
  expect((await box(branch)).width).toBeGreaterThan(20);
  expect(await endInSight(branch)).toBe(true); // "main" whole
  const counts = card.locator('.diff-file__actions');
  expect((await box(name)).x + (await box(name)).width).toBeLessThanOrEqual((await box(branch)).x + 0.5);
  expect((await box(branch)).x + (await box(branch)).width).toBeLessThanOrEqual((await box(counts)).x + 0.5);
  // Its path, too, keeps its last part.
  const where = card.locator('.repo-view__path');
  await expect(where.locator(`[title="${child}"]`)).toHaveCount(1);
  expect(await where.evaluate((e) => e.scrollWidth > e.clientWidth || e.firstElementChild!.scrollWidth > e.clientWidth)).toBe(true);
  expect(await endInSight(where)).toBe(true);
});

test('a long sidebar name keeps its end and has its whole text in a title', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo(longName);
  await page.goto(server.url);
  await add(page, server, repo);
  const name = page.locator(`${rowOf(repo)} .repo-list__name`);
  await expect(name).toHaveAttribute('title', longName);
  expect(await endInSight(name)).toBe(true);
  expect((await box(name)).width).toBeLessThan(260);
});

test('paths in the discard confirmations wrap inside the dialog and are never clipped', async ({
  page,
  server,
  workspace,
}) => {
  const repo = workspace.makeRepo('alpha');
  const deep = (i: number) => `${'SomeRatherLongFolderName/'.repeat(6)}File${i}.txt`;
  fs.mkdirSync(path.join(repo, path.dirname(deep(0))), { recursive: true });
  for (let i = 0; i < 4; i++) fs.writeFileSync(path.join(repo, deep(i)), 'x\n');
  await page.goto(server.url);
  await add(page, server, repo);
  await page.click(rowOf(repo));
  // One untracked folder entry: the dialog warns about everything in it.
  const folder = `${deep(0).split('/')[0]}/`;
  const card = page.locator(`[data-diff-group="untracked"] [data-file-path="${folder}"]`);
  await card.getByRole('button', { name: 'Discard' }).click();

  const dialog = page.getByRole('dialog');
  const panel = await box(dialog);
  const inside = async (locator: Locator) => {
    const b = await box(locator);
    expect(b.x).toBeGreaterThanOrEqual(panel.x);
    expect(b.x + b.width).toBeLessThanOrEqual(panel.x + panel.width + 0.5);
    expect(await locator.evaluate((e) => e.scrollWidth <= e.clientWidth + 1)).toBe(true);
  };
  await inside(dialog.locator('.confirm-dialog__repo code'));
  await expect(dialog.locator('.confirm-dialog__warning')).toHaveText('All untracked files in this folder will be deleted.');
  await page.keyboard.press('Escape');

  // The files themselves, as unstaged changes of tracked files.
  workspace.git(repo, 'add', '.');
  workspace.git(repo, 'commit', '-q', '-m', 'deep');
  for (let i = 0; i < 4; i++) fs.writeFileSync(path.join(repo, deep(i)), 'changed\n');
  await expect(page.locator('[data-diff-group="unstaged"] .diff-group__count')).toHaveText('4');
  // The last card is rendered once the view comes near it.
  await page.locator('main.main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
  await page.locator(`[data-diff-group="unstaged"] [data-file-path="${deep(3)}"]`).getByRole('button', { name: 'Discard' }).click();
  await expect(dialog.locator('code.confirm-dialog__path')).toHaveText(deep(3));
  await inside(dialog.locator('code.confirm-dialog__path'));
  await page.keyboard.press('Escape');

  await page.locator('[data-diff-group="unstaged"] .diff-group__header-actions button').click();
  await expect(dialog.locator('#confirm-dialog-title')).toHaveText('Discard 4 unstaged files?');
  const list = dialog.locator('.confirm-dialog__file-list');
  await expect(list.locator('code')).toHaveText([0, 1, 2, 3].map(deep));
  expect(await list.evaluate((e) => e.scrollWidth <= e.clientWidth + 1)).toBe(true);
  for (const code of await list.locator('code').all()) await inside(code);
});

test('the size fields show their whole value at every allowed size', async ({ page, server }) => {
  await page.goto(server.url);
  await page.click('button[title="Open settings"]');
  await expect(page.getByRole('spinbutton', { name: 'UI font size' })).toHaveValue('14');
  // One round trip for all sizes: each is committed as the field's change event commits it,
  // then both fields are measured once the page has taken the new size.
  const seen = await page.evaluate(async () => {
    const ui = document.querySelector<HTMLInputElement>('input[aria-label="UI font size"]')!;
    const mono = document.querySelector<HTMLInputElement>('input[aria-label="Mono font size"]')!;
    const fits = (e: HTMLInputElement) => e.scrollWidth <= e.clientWidth;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const rows: [number, boolean, boolean][] = [];
    for (let size = 10; size <= 24; size++) {
      ui.value = String(size);
      ui.dispatchEvent(new Event('change', { bubbles: true }));
      const deadline = performance.now() + 10_000;
      while (getComputedStyle(document.documentElement).fontSize !== `${size}px`) {
        if (performance.now() > deadline) throw new Error(`the page never took the UI font size ${size}px`);
        await frame();
      }
      rows.push([size, fits(ui), fits(mono)]);
    }
    return rows;
  });
  expect(seen).toEqual(Array.from({ length: 15 }, (_, i) => [10 + i, true, true]));
});

test('with a long commit result shown, the commit buttons keep one line each', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  await page.goto(server.url);
  await add(page, server, repo);
  await page.click(rowOf(repo));
  const commit = page.getByRole('button', { name: 'Commit staged', exact: true });
  const all = page.getByRole('button', { name: 'Stage all + commit' });
  await page.fill('.commit-box__message', 'x');
  const heights = async () => [(await box(commit)).height, (await box(all)).height];
  const before = await heights();

  const summary = 'Describe at some length what this change does and why it was needed in the first place';
  await page.fill('.commit-box__message', summary);
  await all.click();
  await expect(page.locator('.commit-box__result')).toContainText(summary);
  expect(await heights()).toEqual(before);
  const result = await box(page.locator('.commit-box__result'));
  const row = await box(page.locator('.commit-box__actions'));
  expect(result.x + result.width).toBeLessThanOrEqual(row.x + row.width + 0.5);
});
