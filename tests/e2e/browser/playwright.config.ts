import { defineConfig } from '@playwright/test';

// Each test starts its own dev server and browser profile, so tests can run side by side.
export default defineConfig({
  testDir: 'scenarios',
  outputDir: 'test-results',
  // Generous: the limits end a hang, and a machine whose cores are all busy is slow.
  timeout: 180_000,
  expect: { timeout: 30_000 },
  fullyParallel: true,
  workers: process.env.CI ? 2 : undefined,
  retries: 0,
  reporter: [['list']],
  use: { trace: 'off', screenshot: 'off', video: 'off' },
});
