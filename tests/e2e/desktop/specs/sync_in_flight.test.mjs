// A sync whose remote does not answer: the window stays usable while the command waits, the
// commands behind it wait their turn, and closing the window ends the program and its git.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, startSession, tempHome, programEnv, gitIdentity, gitIn, pushedRepo, invoke, waitFor, xdotool, visibleWindows,
  newWindow, closeWindow, windowsNamed, alive, processes, stopAll,
} from '../support/harness.mjs';

let x, home, env, repo, marks, session, browser, git;

// Stands in for ssh: notes its pid, blocks until the test releases it, then serves the git
// command locally. The remote "fakehost:<path>" reaches only this script. Should nothing end or
// release it, it gives up after two minutes.
const fakeSsh = `#!/bin/sh
echo $$ >> "$BRISENVOLT_TEST_MARKS/ssh.pids"
i=0
while [ ! -e "$BRISENVOLT_TEST_MARKS/release" ]; do
  i=$((i + 1))
  [ $i -gt 1200 ] && exit 1
  sleep 0.1
done
exec sh -c "$2"
`;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  marks = join(home.dir, 'marks');
  const ssh = join(home.dir, 'fake-ssh');
  mkdirSync(marks, { recursive: true });
  writeFileSync(ssh, fakeSsh);
  chmodSync(ssh, 0o755);
  env = programEnv(x, home.dir, {
    ...gitIdentity,
    GIT_SSH_COMMAND: ssh,
    GIT_SSH_VARIANT: 'simple',
    BRISENVOLT_TEST_MARKS: marks,
  });
  git = gitIn(env);
  let remote;
  ({ repo, remote } = pushedRepo(git, home.dir));
  git(repo, 'remote', 'set-url', 'origin', `fakehost:${remote}`);

  session = await startSession(env);
  browser = session.browser;
  await waitFor(() => browser.execute(() => document.getElementById('root')?.childElementCount > 0), {
    what: 'the page to mount',
  });
  await invoke(browser, 'register_repo', { path: repo });
  await browser.refresh();
  const row = await browser.$(`li.repo-list__item[data-repo-path="${repo}"]`);
  await row.waitForExist({ timeout: 60000 });
  await row.click();
  await (await browser.$('.commit-box__message')).waitForExist({ timeout: 60000 });
});

after(() =>
  stopAll(
    () => marks && writeFileSync(join(marks, 'release'), ''),
    () => session?.stop(),
    () => x?.stop(),
    () => home?.remove(),
  ),
);

// Starts a call in the page without waiting; its outcome and the order of settling land in the page.
async function start(key, command, args) {
  await browser.execute(
    (key, command, args) => {
      window.__calls ??= {};
      window.__settled ??= [];
      window.__calls[key] = null;
      window.__BRISENVOLT__.invoke(command, args).then(
        (value) => { window.__calls[key] = { value }; window.__settled.push(key); },
        (reason) => { window.__calls[key] = { rejected: reason }; window.__settled.push(key); },
      );
    },
    key, command, args,
  );
}
const outcome = (key) => browser.execute((key) => window.__calls?.[key] ?? null, key);
const settled = (key, timeout = 60000) => waitFor(() => outcome(key), { what: key, timeout });

const sshPids = () =>
  existsSync(join(marks, 'ssh.pids'))
    ? readFileSync(join(marks, 'ssh.pids'), 'utf8').split('\n').filter(Boolean).map(Number)
    : [];

// Live processes of the git program working in the repository.
const gitProcessesIn = (folder) =>
  processes((p) => (p.cmd[0] ?? '').endsWith('git') && p.cwd === folder).map((p) => p.cmd.join(' '));

test('while a sync waits on its remote, the window takes input and dialogs, and commands wait their turn', async () => {
  const [windowId] = windowsNamed(x.display, '^Brisenvolt$');
  assert.ok(windowId, 'the window is shown');
  await start('sync', 'sync_repo_changes', { path: repo });
  await waitFor(() => sshPids().length > 0, { what: 'git to reach the remote' });
  await start('ping', 'ping', { name: 'behind the sync' });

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

  // The commands run one at a time: nothing behind the sync has been answered.
  assert.equal(await outcome('sync'), null);
  assert.equal(await outcome('ping'), null);

  writeFileSync(join(marks, 'release'), '');
  assert.deepEqual(await settled('sync', 120000), { value: { summary: 'Synced main with origin' } });
  assert.equal((await settled('ping')).value.message, 'Brisenvolt says hi, behind the sync');
  const order = await browser.execute(() => window.__settled.filter((k) => k !== 'message'));
  assert.deepEqual(order, ['sync', 'ping']);
});

test('closing the window during a sync ends the program at once, and no git is left', async () => {
  rmSync(join(marks, 'release'), { force: true });
  rmSync(join(marks, 'ssh.pids'), { force: true });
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
