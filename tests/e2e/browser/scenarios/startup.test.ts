import { expect, pauseClock, settle, test } from '../support/fixtures';

const STARTUP = ['list_repos', 'list_agents', 'get_preferences', 'list_custom_themes'];

test('start-up sends its loads in order, shows the placeholder, then polls the agents', async ({ page, server }) => {
  await pauseClock(page);
  await page.goto(server.url);
  const placeholder = page.locator('main.main > .placeholder');
  await expect(placeholder.getByRole('heading', { level: 1 })).toHaveText('Brisenvolt');
  await expect(placeholder.locator('p').first()).toHaveText('Multi-repo × multi-agent control tower.');
  await expect(placeholder.locator('.placeholder__hint')).toHaveText(
    'Select a repository on the left, or add a new one with the + button.',
  );
  await expect.poll(() => server.commands()).toEqual(STARTUP);
  await expect(page.locator('.sidebar p.empty')).toHaveText('No repos yet. Click + to add one.');
  await expect(page.locator('section.agents .agents__header h2')).toHaveText('Detected agents');

  await page.clock.runFor(2999);
  await settle(page);
  const settled = [...STARTUP, 'ping', 'ping'];
  expect(await server.commands()).toEqual(settled);
  await page.clock.runFor(1);
  await expect.poll(() => server.commands()).toEqual([...settled, 'list_agents']);
});
