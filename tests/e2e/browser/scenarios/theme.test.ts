import { expect, invokeFromPage, test } from '../support/fixtures';
import type { Page } from '@playwright/test';

const rootVar = (page: Page, name: string) =>
  page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

test('stored theme, scheme and fonts land on the root and follow the system scheme live', async ({ page, server }) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await invokeFromPage(page, 'set_preferences', {
    preferences: {
      themeId: 'nord',
      colorScheme: 'system',
      uiFont: { family: 'Test Sans', sizePx: 17 },
      monoFont: { family: 'Test Mono', sizePx: 11 },
    },
  });
  await page.reload();

  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#2e3440');
  expect(await rootVar(page, '--font-ui')).toBe('Test Sans');
  expect(await rootVar(page, '--font-ui-size')).toBe('17px');
  expect(await rootVar(page, '--font-mono')).toBe('Test Mono');
  expect(await rootVar(page, '--font-mono-size')).toBe('11px');
  expect(await page.evaluate(() => getComputedStyle(document.body).fontSize)).toBe('17px');

  await page.emulateMedia({ colorScheme: 'light' });
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#eceff4');
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#2e3440');
});

test('a fixed scheme ignores the system, and the default theme shows before any store', async ({ page, server }) => {
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto(server.url);
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#fafafa');
  await invokeFromPage(page, 'set_preferences', {
    preferences: {
      themeId: 'brisenvolt-default',
      colorScheme: 'dark',
      uiFont: { family: 'system-ui', sizePx: 14 },
      monoFont: { family: 'monospace', sizePx: 13 },
    },
  });
  await page.reload();
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#1c1c1e');
});

test('a custom theme cannot restyle the page layout through a non-token key', async ({ page, server, workspace }) => {
  const dark = { display: 'none', '--color-bg-window': '#123456' };
  const file = workspace.writeFile(
    'odd-theme.json',
    JSON.stringify({ id: 'odd', name: 'Odd', modes: { light: dark, dark } }),
  );
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await invokeFromPage(page, 'import_theme_file', { path: file });
  await invokeFromPage(page, 'set_preferences', {
    preferences: {
      themeId: 'odd',
      colorScheme: 'dark',
      uiFont: { family: 'system-ui', sizePx: 14 },
      monoFont: { family: 'monospace', sizePx: 13 },
    },
  });
  await page.reload();
  await expect.poll(() => rootVar(page, '--color-bg-window')).toBe('#123456');
  expect(await page.evaluate(() => document.documentElement.style.display)).toBe('');
  await expect(page.locator('.layout')).toBeVisible();
});
