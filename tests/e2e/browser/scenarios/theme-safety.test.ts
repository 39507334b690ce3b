// A theme file cannot make the page load anything, and the page works under a content security
// policy that lets it load only its own assets.
import type { Page, Request } from '@playwright/test';
import { expect, invokeFromPage, test } from '../support/fixtures';

const rootStyle = (page: Page) => page.evaluate(() => document.documentElement.style.cssText);
const REMOTE = 'http://remote.invalid/pixel?user=you';

/** Every colour token, with `over` in both modes. */
function themeFile(id: string, over: Record<string, string>) {
  const tokens: Record<string, string> = {};
  for (const t of [
    'component-base', 'component-hover', 'component-pressed', 'component-selected-bg', 'component-selected-fg',
    'component-focus', 'component-disabled', 'component-border', 'bg-window', 'bg-sidebar', 'bg-card', 'text',
    'text-muted', 'warn-fg', 'warn-bg', 'ok-fg', 'ok-bg', 'danger-fg', 'danger-bg', 'agent-active', 'agent-idle',
  ])
    tokens[`--color-${t}`] = '#777777';
  Object.assign(tokens, over);
  return JSON.stringify({ id, name: 'Sneaky', modes: { light: tokens, dark: tokens } });
}

test('values that are not colours are refused at import with a warning and never applied or fetched', async ({
  page,
  context,
  server,
  workspace,
}) => {
  const foreign: string[] = [];
  const own = new URL(server.url).origin;
  context.on('request', (r: Request) => {
    if (!r.url().startsWith(own)) foreign.push(r.url());
  });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');

  const file = workspace.writeFile(
    'sneaky.json',
    themeFile('sneaky', {
      '--color-text': `url(${REMOTE})`,
      '--color-bg-window': 'image-set("http://remote.invalid/bg.png" 1x)',
      '--color-extra': 'var(--color-text)',
    }),
  );
  await page.click('button[title="Open settings"]');
  await server.queuePicker([file]);
  await page.getByRole('button', { name: 'Import theme…' }).click();
  const warnings = page.getByRole('status').locator('> div');
  await expect(warnings).toHaveText([
    'Theme "sneaky" token "--color-bg-window" in "light" mode is not a colour ("image-set("http://remote.invalid/bg.png" 1x)"); refused and filled from fallback.',
    'Theme "sneaky" token "--color-extra" in "light" mode is not a colour ("var(--color-text)"); refused.',
    `Theme "sneaky" token "--color-text" in "light" mode is not a colour ("url(${REMOTE})"); refused and filled from fallback.`,
    'Theme "sneaky" token "--color-bg-window" in "dark" mode is not a colour ("image-set("http://remote.invalid/bg.png" 1x)"); refused and filled from fallback.',
    'Theme "sneaky" token "--color-extra" in "dark" mode is not a colour ("var(--color-text)"); refused.',
    `Theme "sneaky" token "--color-text" in "dark" mode is not a colour ("url(${REMOTE})"); refused and filled from fallback.`,
  ]);

  // Previewed, chosen, and shown again from the store after a reload: never applied.
  const card = page.getByRole('button', { name: 'Select theme Sneaky' });
  await card.hover();
  await card.click();
  await expect.poll(async () => (await invokeFromPage<{ themeId: string }>(page, 'get_preferences')).themeId).toBe('sneaky');
  await page.reload();
  await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--color-text'))).toBe('#1a1a1a');
  await page.click('button[title="Open settings"]');
  await expect(page.locator('.settings-dialog__theme-card.is-active')).toHaveAttribute('title', 'Sneaky');
  expect(await rootStyle(page)).not.toContain('remote.invalid');
  expect(await page.evaluate(() => getComputedStyle(document.body).backgroundImage)).toBe('none');
  expect(foreign).toEqual([]);
});

test('the page works under a policy that lets it load only its own assets', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  const violations: string[] = [];
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
  });
  // The dev server serves the page under the window's own policy, its bridge script as a file.
  const served = await page.goto(server.url);
  expect(served?.headers()['content-security-policy']).toMatch(/^default-src 'self'; style-src 'self' 'unsafe-inline';/);
  await page.evaluate(() =>
    document.addEventListener('securitypolicyviolation', (e) => console.error(`Content Security Policy: ${e.violatedDirective} ${e.blockedURI}`)),
  );

  await server.queuePicker([repo]);
  await page.click('button[title="Add a repository"]');
  await page.click(`li.repo-list__item[data-repo-path="${repo}"]`);
  await expect(page.locator('.repo-view__header h1')).toHaveText('alpha');
  await expect(page.locator('.card__value').first()).toHaveText('main');
  await page.click('button[title="Open settings"]');
  await page.getByRole('button', { name: 'Select theme Nord' }).click();
  await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--color-bg-window'))).toBe('#eceff4');
  // A remote load is what the policy stops: the page itself never tries one.
  expect(violations).toEqual([]);
  expect(await page.evaluate(() => fetch('http://remote.invalid/x').then(() => 'loaded', () => 'refused'))).toBe('refused');
  expect(violations.length).toBeGreaterThan(0);
});
