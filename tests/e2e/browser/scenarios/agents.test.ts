import path from 'node:path';
import { expect, invokeFromPage, pauseClock, test } from '../support/fixtures';

test('agents found in the process table show in the panel and in the sidebar badge', async ({
  page,
  server,
  workspace,
}) => {
  const alpha = workspace.makeRepo('alpha');
  const outside = workspace.makeFolder('outside');
  await pauseClock(page);
  await page.goto(server.url);
  await expect.poll(() => server.commands()).toContain('list_custom_themes');
  await invokeFromPage(page, 'register_repo', { path: alpha });
  const inside = workspace.spawnAgent(path.join(alpha, '.'));
  const stray = workspace.spawnAgent(outside, '/claude-code/');
  await page.reload();

  const row = (pid: number | undefined) =>
    page.locator('section.agents:not(.target-agents) li.agents__item', { hasText: `(pid ${pid})` });
  await expect(row(inside.pid)).toBeVisible();
  await expect(row(inside.pid).locator('.agents__name')).toHaveText(`Claude Code (pid ${inside.pid})`);
  await expect(row(inside.pid).locator('.agents__kind')).toHaveText('claude-code');
  await expect(row(inside.pid).locator('.agents__repo')).toHaveText(['alpha']);
  await expect(row(inside.pid).locator('code.agents__cwd')).toHaveText(alpha);
  await expect(row(inside.pid).locator('.agent-status')).toHaveAttribute('aria-label', /^(idle|generating)$/);
  await expect(row(stray.pid).locator('.agents__repo')).toHaveCount(0);
  await expect(page.locator('section.agents .banner.banner--warn')).toHaveText(
    /^\d+ agents? outside tracked repos\/groups\.$/,
  );
  await expect(page.locator(`li[data-repo-path="${alpha}"] .repo-list__badge`)).toHaveText('1');

  // The next poll drops an agent that has gone.
  inside.kill('SIGKILL');
  await page.clock.runFor(3000);
  await expect(row(inside.pid)).toHaveCount(0);
  await expect(page.locator(`li[data-repo-path="${alpha}"] .repo-list__badge`)).toHaveCount(0);
});
