// The settings dialog against the real preference and theme commands.
import type { Page } from '@playwright/test';
import { expect, invokeFromPage, test } from '../support/fixtures';

const rootVar = (page: Page, name: string) =>
  page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
const stored = (page: Page) =>
  invokeFromPage<{ themeId: string; uiFont: { sizePx: number }; monoFont: { sizePx: number } }>(page, 'get_preferences');

async function openSettings(page: Page) {
  await page.click('button[title="Open settings"]');
  await expect(page.getByRole('dialog', { name: 'Settings' })).toBeVisible();
}

/** A theme file with every colour token of the default theme, except those left out. */
function themeFile(id: string, name: string, leaveOut: string[] = []) {
  const tokens = (bg: string) => {
    const map: Record<string, string> = {};
    for (const t of [
      'component-base', 'component-hover', 'component-pressed', 'component-selected-bg', 'component-selected-fg',
      'component-focus', 'component-disabled', 'component-border', 'bg-window', 'bg-sidebar', 'bg-card', 'text',
      'text-muted', 'warn-fg', 'warn-bg', 'ok-fg', 'ok-bg', 'danger-fg', 'danger-bg', 'agent-active', 'agent-idle',
    ]) {
      const token = `--color-${t}`;
      if (!leaveOut.includes(token)) map[token] = t === 'bg-window' ? bg : '#777777';
    }
    return map;
  };
  return JSON.stringify({ id, name, modes: { light: tokens('#abcdef'), dark: tokens('#123456') } });
}

test.beforeEach(async ({ page }) => {
  await page.emulateMedia({ colorScheme: 'light' });
});

test('focus lands on "×"; Escape and the overlay close; hovering previews and leaving restores', async ({ page, server }) => {
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await openSettings(page);
  await expect(page.getByRole('button', { name: 'Close settings' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await openSettings(page);
  await page.locator('.settings-dialog__body').click({ position: { x: 5, y: 5 } });
  await expect(page.getByRole('dialog')).toBeVisible();
  await page.locator('.settings-dialog__overlay').click({ position: { x: 3, y: 3 } });
  await expect(page.getByRole('dialog')).toHaveCount(0);

  await openSettings(page);
  const before = await rootVar(page, '--color-bg-window');
  await page.getByRole('button', { name: 'Select theme Nord' }).hover();
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#eceff4');
  await page.getByRole('button', { name: 'Close settings' }).hover();
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe(before);
  expect((await stored(page)).themeId).toBe('brisenvolt-default');

  await page.getByRole('button', { name: 'Select theme Nord' }).click();
  await expect(page.locator('.settings-dialog__theme-card.is-active')).toHaveAttribute('title', 'Nord');
  await expect.poll(async () => (await stored(page)).themeId).toBe('nord');
});

test('font sizes are clamped, rounded, shown and saved', async ({ page, server }) => {
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await openSettings(page);
  const ui = page.getByLabel('UI font size');
  const mono = page.getByLabel('Mono font size');
  for (const { input, typed, want, field } of [
    { input: ui, typed: '30', want: 24, field: 'uiFont' as const },
    { input: ui, typed: '8', want: 10, field: 'uiFont' as const },
    { input: mono, typed: '', want: 10, field: 'monoFont' as const },
    { input: mono, typed: '12.5', want: 13, field: 'monoFont' as const },
  ]) {
    await input.fill(typed);
    await input.press('Tab');
    await expect(input).toHaveValue(String(want));
    await expect.poll(async () => (await stored(page))[field].sizePx).toBe(want);
  }
  expect(await rootVar(page, '--font-mono-size')).toBe('13px');
});

test('import: cancelled, with warnings, a built-in id refused; removing the active theme falls back', async ({
  page,
  server,
  workspace,
}) => {
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await openSettings(page);
  const importButton = page.getByRole('button', { name: 'Import theme…' });
  await expect(page.locator('.settings-dialog__empty')).toHaveText('No custom themes installed.');

  await server.queuePicker([null]);
  await importButton.click();
  await expect(page.getByRole('alert')).toHaveText('No file selected.');
  await page.keyboard.press('Escape');
  await openSettings(page);
  await expect(page.getByRole('alert')).toHaveText('No file selected.');

  const partial = workspace.writeFile('partial.json', themeFile('partial', 'Partial', ['--color-ok-fg']));
  await server.queuePicker([partial]);
  await importButton.click();
  await expect(page.getByRole('alert')).toHaveCount(0);
  await expect(page.getByRole('status').locator('> div')).toHaveText([
    'Theme "partial" is missing token "--color-ok-fg" in "light" mode; filled from fallback.',
    'Theme "partial" is missing token "--color-ok-fg" in "dark" mode; filled from fallback.',
  ]);
  await page.getByRole('button', { name: 'Dismiss import warnings' }).click();
  await expect(page.getByRole('status')).toHaveCount(0);
  await expect(page.locator('.settings-dialog__custom-name')).toHaveText(['Partial']);

  const nord = workspace.writeFile('nord.json', themeFile('nord', 'Fake Nord'));
  await server.queuePicker([nord]);
  await importButton.click();
  await expect(page.getByRole('alert')).toHaveText("A theme with id 'nord' is built in; choose a different id.");

  await page.getByRole('button', { name: 'Select theme Partial' }).click();
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#abcdef');
  await page.getByRole('button', { name: 'Remove theme Partial' }).click();
  await expect(page.locator('.settings-dialog__empty')).toHaveText('No custom themes installed.');
  await expect(page.locator('.settings-dialog__theme-card.is-active')).toHaveAttribute('title', 'Brisenvolt Default');
  await expect.poll(async () => (await stored(page)).themeId).toBe('brisenvolt-default');
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#fafafa');
});
