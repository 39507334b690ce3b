// Ending the program while commands run: closing the window during a long discard, and SIGTERM
// then SIGHUP during a sync whose remote does not answer, with store writes queued. Afterwards
// no lock or temporary file is left, no git runs, the writes are stored, and the repository is
// as it was or as the command made it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, gitIdentity, gitIn, pushedRepo, invoke, waitFor, closeWindow,
  processAlive, gitProcessesIn, startCall, windowProcess, blockingSsh, stopAll,
} from '../support/harness.mjs';

let x, home, env;
const helpers = [];  // the stand-ins for ssh, released at the end

before(async () => {
  x = await startXvfb();
  home = tempHome();
});

after(() =>
  stopAll(
    () => helpers.forEach((ssh) => ssh.release()),
    () => x?.stop(),
    () => home?.remove(),
  ),
);

const git = (cwd, ...args) => gitIn(env)(cwd, ...args);
const configDir = () => join(home.dir, '.config', 'dev.brisenvolt.desktop');

// What a command of the program may leave behind: git's index lock, the engine's temporary files
// beside the files it writes, the store's journal.
function leftovers(repo) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith('.brisenvolt-')) found.push(join(dir, entry.name));
      if (entry.isDirectory() && entry.name !== '.git') walk(join(dir, entry.name));
    }
  };
  walk(repo);
  for (const name of readdirSync(join(repo, '.git'))) if (name.endsWith('.lock')) found.push(name);
  if (existsSync(configDir())) {
    for (const name of readdirSync(configDir())) if (/-(journal|wal|shm)$/.test(name)) found.push(name);
  }
  return found;
}

test('closing the window during a long discard finishes it and leaves no lock behind', async () => {
  env = programEnv(x, home.dir, gitIdentity);
  const repo = join(home.dir, 'many');
  const files = [];
  for (let i = 0; i < 3000; i++) {
    const dir = join(repo, `d${i % 30}`);
    mkdirSync(dir, { recursive: true });
    files.push(`d${i % 30}/f${i}.txt`);
    writeFileSync(join(repo, files.at(-1)), `original ${i}\n`.repeat(200));
  }
  git(home.dir, 'init', '-q', '-b', 'main', repo);
  git(repo, 'add', '-A');
  git(repo, 'commit', '-q', '-m', 'files');
  for (const f of files) writeFileSync(join(repo, f), 'changed\n');

  const session = await openWindow(env);
  const { windowId, pid } = windowProcess(x.display);
  assert.ok(pid > 0, 'the window names its process');
  await startCall(session.browser, 'discard', 'discard_repo_files', { path: repo, relativePaths: files });

  // Freeze the program at a moment it holds the index lock, with files still to restore, and ask
  // the window to close then: the close is handled in the middle of the discard.
  const last = join(repo, files.at(-1));
  await waitFor(
    () => {
      process.kill(pid, 'SIGSTOP');
      if (existsSync(join(repo, '.git', 'index.lock')) && readFileSync(last, 'utf8') === 'changed\n') return true;
      process.kill(pid, 'SIGCONT');
      return false;
    },
    { what: 'the discard to hold the index lock', interval: 5, timeout: 60000 },
  );
  try {
    await closeWindow(x.display, windowId);
  } finally {
    process.kill(pid, 'SIGCONT');
  }
  await waitFor(() => !processAlive(pid), { what: 'the program to end', timeout: 120000 });
  await session.stop();

  assert.deepEqual(leftovers(repo), []);
  assert.equal(git(repo, 'status', '--porcelain'), '', 'every file was discarded');
  assert.equal(readFileSync(last, 'utf8'), `original ${files.length - 1}\n`.repeat(200));
});

test('SIGTERM then SIGHUP during a blocked sync end git, start no other, and store the queued writes', async () => {
  // Its helper ignores SIGTERM: the program then spends git's whole grace ending it, so the
  // SIGHUP below comes while it is closing.
  const ssh = blockingSsh(home.dir, { ignoreTerm: true });
  helpers.push(ssh);
  env = programEnv(x, home.dir, { ...gitIdentity, ...ssh.env });
  const { repo, remote } = pushedRepo(git, home.dir);
  git(repo, 'remote', 'set-url', 'origin', `fakehost:${remote}`);
  const before = git(repo, 'status', '--porcelain', '--branch');
  const sshPids = () => ssh.pids();

  const themes = [];
  for (let i = 0; i < 20; i++) {
    const file = join(home.dir, `theme-${i}.json`);
    writeFileSync(file, JSON.stringify({ id: `queued-${i}`, name: `Queued ${i}`, modes: { light: {}, dark: {} } }));
    themes.push(file);
  }
  const preferences = {
    themeId: 'queued-19',
    colorScheme: 'dark',
    uiFont: { family: 'Queued Sans', sizePx: 17 },
    monoFont: { family: 'Queued Mono', sizePx: 15 },
  };

  let session = await openWindow(env);
  const { pid } = windowProcess(x.display);
  assert.ok(pid > 0, 'the window names its process');
  const { browser } = session;
  await startCall(browser, 'sync', 'sync_repo_changes', { path: repo });
  await waitFor(() => sshPids().length > 0, { what: 'git to reach the remote' });
  // Behind the sync in its lane: a second sync, which must not start git.
  await startCall(browser, 'sync again', 'sync_repo_changes', { path: repo });
  for (const [i, file] of themes.entries()) await startCall(browser, `theme ${i}`, 'import_theme_file', { path: file });
  await startCall(browser, 'prefs', 'set_preferences', { preferences });
  // Answered once the program has every request above.
  assert.equal((await invoke(browser, 'ping', { name: 'last' })).value.message, 'Brisenvolt says hi, last');

  process.kill(pid, 'SIGTERM');
  process.kill(pid, 'SIGHUP');
  await waitFor(() => !processAlive(pid), { what: 'the program to end', timeout: 60000 });
  await session.stop();

  assert.equal(sshPids().length, 1, 'only the first sync started git');
  await waitFor(() => sshPids().every((p) => !processAlive(p)), { what: 'the remote helper to end', timeout: 5000 });
  assert.deepEqual(gitProcessesIn(repo), []);
  assert.deepEqual(leftovers(repo), []);
  assert.equal(git(repo, 'status', '--porcelain', '--branch'), before);

  session = await openWindow(env);
  try {
    assert.deepEqual((await invoke(session.browser, 'get_preferences', {})).value, preferences);
    const stored = (await invoke(session.browser, 'list_custom_themes', {})).value.map((t) => t.id);
    assert.deepEqual(stored.sort(), themes.map((_, i) => `queued-${i}`).sort());
  } finally {
    await session.stop();
  }
});

// The one case where the program ends before a command does: git was ended, but a process that
// left its session still holds git's output open, so the sync never returns. Nothing else runs,
// and the sync holds no lock or temporary file of the program's own.
test('a sync whose ended git leaves its output held open does not keep the program alive', async () => {
  const dir = join(home.dir, 'held');
  mkdirSync(dir);
  const ssh = blockingSsh(dir, { holdOutput: true });
  helpers.push(ssh);
  env = programEnv(x, home.dir, { ...gitIdentity, ...ssh.env });
  const { repo, remote } = pushedRepo(git, dir);
  git(repo, 'remote', 'set-url', 'origin', `fakehost:${remote}`);

  const session = await openWindow(env);
  const { windowId, pid } = windowProcess(x.display);
  assert.ok(pid > 0, 'the window names its process');
  await startCall(session.browser, 'sync', 'sync_repo_changes', { path: repo });
  await waitFor(() => ssh.pids().length > 0 && ssh.escaped().length > 0, { what: 'git to reach the remote' });
  await closeWindow(x.display, windowId);
  await waitFor(() => !processAlive(pid), { what: 'the program to end', timeout: 30000 });
  await session.stop();

  assert.ok(ssh.escaped().every((p) => processAlive(p)), 'the output was still held when the program ended');
  assert.deepEqual(gitProcessesIn(repo), []);
  assert.deepEqual(leftovers(repo), []);
});
