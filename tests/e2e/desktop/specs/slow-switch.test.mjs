// In the real window: while a push waits on its remote, a switch to another repository whose
// own replies are slow (its lane is held by a sync of its own) shows that repository's loading
// texts, never the first one's cards; when the pushes end, each repository shows its own values
// and the push's outcome is kept for the repository it belongs to.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, gitIdentity, gitIn, pushedRepo, invoke, waitFor, stopAll,
  startCall, callOutcome,
} from '../support/harness.mjs';

let x, home, env, session, git;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  env = programEnv(x, home.dir, gitIdentity);
  git = gitIn(env);
});

after(() =>
  stopAll(
    () => home && writeFileSync(join(home.dir, 'release'), ''),
    () => session?.stop(),
    () => x?.stop(),
    () => home?.remove(),
  ),
);
const text = (browser, selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
const count = (browser, selector) => browser.execute((s) => document.querySelectorAll(s).length, selector);

test("during a slow push on A, B's header never stands above A's cards", async () => {
  // Each remote takes its time: it accepts a push only once the test says so.
  const release = join(home.dir, 'release');
  const slowRemote = (remote, started) => {
    const hook = join(remote, 'hooks', 'pre-receive');
    writeFileSync(hook, `#!/bin/sh\ntouch '${started}'\nwhile [ ! -e '${release}' ]; do sleep 0.1; done\n`);
    chmodSync(hook, 0o755);
  };
  const { repo: alpha, remote } = pushedRepo(git, home.dir);
  git(alpha, 'commit', '-q', '--allow-empty', '-m', 'second');
  const started = join(home.dir, 'push-started');
  slowRemote(remote, started);
  const { repo: beta, remote: betaRemote } = pushedRepo(git, home.dir, 'beta');
  git(beta, 'checkout', '-q', '-b', 'dev');
  git(beta, 'push', '-q', '-u', 'origin', 'dev');
  git(beta, 'commit', '-q', '--allow-empty', '-m', 'second');
  const betaStarted = join(home.dir, 'beta-push-started');
  slowRemote(betaRemote, betaStarted);

  session = await openWindow(env);
  const { browser } = session;
  for (const path of [alpha, beta]) assert.equal((await invoke(browser, 'register_repo', { path })).value.path, path);
  await browser.refresh();
  const row = (path) => browser.$(`li.repo-list__item[data-repo-path="${path}"]`);
  await (await row(alpha)).waitForExist({ timeout: 20000 });
  await (await row(alpha)).click();
  const primary = await browser.$('.primary-action-bar button');
  await waitFor(async () => (await primary.isExisting()) && (await primary.getText()) === 'Push ↑1', { what: 'the push action' });

  await primary.click();
  await waitFor(() => existsSync(started), { what: 'the push to reach the remote', timeout: 30000 });
  // Beta's replies wait behind a sync of beta that waits on its remote too.
  await startCall(browser, 'beta-sync', 'sync_repo_changes', { path: beta });
  await waitFor(() => existsSync(betaStarted), { what: "beta's sync to reach its remote", timeout: 30000 });
  await (await row(beta)).click();
  await waitFor(async () => (await text(browser, '.repo-view__header h1')) === 'beta', { what: 'the header of beta' });
  await waitFor(async () => (await text(browser, '.repo-view > p')) === 'Loading status…', {
    what: "beta's loading text in place of alpha's cards",
    timeout: 10000,
  });
  assert.equal(await text(browser, '.diff-panel > p.empty'), 'Loading changes…');
  assert.equal(await count(browser, '.status-grid'), 0);
  assert.equal(await count(browser, '.commit-box'), 0);
  assert.equal(await count(browser, '.repo-view button'), 0);

  writeFileSync(release, '');
  await waitFor(async () => (await text(browser, '.status-grid .card .card__value')) === 'dev', {
    what: "beta's own status after the push",
    timeout: 60000,
  });
  assert.equal(await text(browser, '.diff-panel > p.empty'), 'No working tree changes.');
  await waitFor(() => callOutcome(browser, 'beta-sync'), { what: "beta's sync to end" });
  assert.deepEqual(await callOutcome(browser, 'beta-sync'), { value: { summary: 'Synced dev with origin' } });
  // The push's outcome went to alpha, and shows there.
  assert.equal(await count(browser, '.commit-box__result'), 0);
  await (await row(alpha)).click();
  await waitFor(async () => (await text(browser, '.commit-box__result')) === 'Synced main with origin', {
    what: "the push's summary back in alpha",
  });
  await waitFor(async () => (await primary.getText()) === 'Up to date', { what: "alpha's status after the push" });
  assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), 'second');
  assert.equal(git(betaRemote, 'log', '-1', '--format=%s', 'dev'), 'second');
});
