// A sync whose remote does not answer: the window stays usable while the command waits, other
// lanes are answered, the commands behind it in its own lane wait their turn, and closing the
// window ends the program and its git.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, gitIdentity, gitIn, pushedRepo, invoke, waitFor, xdotool, visibleWindows,
  newWindow, closeWindow, windowsNamed, alive, gitProcessesIn, startCall, callOutcome, blockingSsh, stopAll,
} from '../support/harness.mjs';

let x, home, env, repo, ssh, session, browser, git;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  ssh = blockingSsh(home.dir);
  env = programEnv(x, home.dir, { ...gitIdentity, ...ssh.env });
  git = gitIn(env);
  let remote;
  ({ repo, remote } = pushedRepo(git, home.dir));
  git(repo, 'remote', 'set-url', 'origin', `fakehost:${remote}`);

  session = await openWindow(env);
  browser = session.browser;
  await invoke(browser, 'register_repo', { path: repo });
  await browser.refresh();
  const row = await browser.$(`li.repo-list__item[data-repo-path="${repo}"]`);
  await row.waitForExist({ timeout: 60000 });
  await row.click();
  await (await browser.$('.commit-box__message')).waitForExist({ timeout: 60000 });
});

after(() =>
  stopAll(
    () => ssh?.release(),
    () => session?.stop(),
    () => x?.stop(),
    () => home?.remove(),
  ),
);

const start = (key, command, args) => startCall(browser, key, command, args);
const outcome = (key) => callOutcome(browser, key);
const settled = (key, timeout = 60000) => waitFor(() => outcome(key), { what: key, timeout });

const sshPids = () => ssh.pids();

test('while a sync waits on its remote, the window takes input and dialogs, other lanes are answered, and its own lane waits', async () => {
  const [windowId] = windowsNamed(x.display, '^Brisenvolt$');
  assert.ok(windowId, 'the window is shown');
  await start('sync', 'sync_repo_changes', { path: repo });
  await waitFor(() => sshPids().length > 0, { what: 'git to reach the remote' });
  await start('ping', 'ping', { name: 'beside the sync' });
  await start('status', 'repo_status', { path: repo });

  // A key press reaches the commit message box.
  await browser.execute(() => document.querySelector('.commit-box__message').focus());
  xdotool(x.display, 'windowfocus', '--sync', windowId);
  xdotool(x.display, 'type', '--delay', '50', 'wip');
  await waitFor(
    () => browser.execute(() => document.querySelector('.commit-box__message').value === 'wip'),
    { what: 'the typed text' },
  );

  // A message dialog opens and closes.
  const known = visibleWindows(x.display);
  await start('message', 'dialog|message', { message: 'Still answering' });
  const dialog = await newWindow(x.display, known);
  xdotool(x.display, 'key', 'Return');
  assert.deepEqual(await settled('message'), { value: true });
  await waitFor(() => !visibleWindows(x.display).has(dialog), { what: 'the message box to close' });

  // Another lane is answered; the status of the same repository waits behind the sync.
  assert.equal((await settled('ping')).value.message, 'Brisenvolt says hi, beside the sync');
  assert.equal(await outcome('sync'), null);
  assert.equal(await outcome('status'), null);

  ssh.release();
  assert.deepEqual(await settled('sync', 120000), { value: { summary: 'Synced main with origin' } });
  assert.equal((await settled('status')).value.branch, 'main');
  const order = await browser.execute(() => window.__settled.filter((k) => k !== 'message'));
  assert.deepEqual(order, ['ping', 'sync', 'status']);
});

test('closing the window during a sync ends the program at once, and no git is left', async () => {
  ssh.reset();
  const [windowId] = windowsNamed(x.display, '^Brisenvolt$');
  const pid = Number(xdotool(x.display, 'getwindowpid', windowId));
  assert.ok(pid > 0, 'the window names its process');
  await start('sync', 'sync_repo_changes', { path: repo });
  await waitFor(() => sshPids().length > 0, { what: 'git to reach the remote' });
  assert.ok(gitProcessesIn(repo).length > 0, 'git runs in the repository');

  await closeWindow(x.display, windowId);
  await waitFor(() => !alive(pid), { what: 'the program to end', timeout: 20000 });
  await waitFor(() => sshPids().every((p) => !alive(p)), { what: 'the remote helper to end', timeout: 20000 });
  assert.deepEqual(gitProcessesIn(repo), []);
  assert.ok(!existsSync(join(repo, '.git', 'index.lock')), 'git left no lock behind');
});
