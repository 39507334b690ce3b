// The dev server carries the page's requests to the same endpoint as the window: commands run in
// lanes, one repository's whatever text names it, and a poll of a value already shown comes back
// as its tag alone.
import fs from 'node:fs';
import path from 'node:path';
import { expect, test } from '../support/fixtures';
import { startDevServer } from '../support/devserver';

type Bridge = {
  invoke(command: string, args: unknown): Promise<unknown>;
  invokeUnless(command: string, args: unknown, tag: string): Promise<{ tag: string; value?: unknown }>;
};
type Calls = { __calls: Record<string, unknown>; __settled: string[]; __BRISENVOLT__: Bridge };

/** A stand-in for ssh that waits until `release` exists, then serves the git command locally. */
function blockingSsh(dir: string) {
  const script = path.join(dir, 'fake-ssh');
  const started = path.join(dir, 'ssh.started');
  const release = path.join(dir, 'ssh.release');
  fs.writeFileSync(
    script,
    `#!/bin/sh\necho $$ >> '${started}'\ni=0\nwhile [ ! -e '${release}' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done\nexec sh -c "$2"\n`,
  );
  fs.chmodSync(script, 0o755);
  return {
    env: { GIT_SSH_COMMAND: script, GIT_SSH_VARIANT: 'simple' },
    started: () => fs.existsSync(started),
    release: () => fs.writeFileSync(release, ''),
  };
}

test('a command waiting on its remote holds back its own repository, under any of its names, and no other', async ({
  page,
  workspace,
}) => {
  const { git } = workspace;
  const { repo: held, remote } = workspace.makeRepoWithRemote('held');
  git(held, 'remote', 'set-url', 'origin', `fakehost:${remote}`);
  // The remote is one commit ahead: a read that ran after the sync sees it.
  const ahead = path.join(workspace.dir, 'ahead');
  git(workspace.dir, 'clone', '-q', remote, ahead);
  git(ahead, 'commit', '-q', '--allow-empty', '-m', 'ahead');
  git(ahead, 'push', '-q', 'origin', 'main');
  const pulled = git(ahead, 'rev-parse', '--short=7', 'HEAD');
  fs.mkdirSync(path.join(held, 'sub'));
  fs.symlinkSync(held, path.join(workspace.dir, 'held-link'));
  const other = workspace.makeRepo('other');

  const ssh = blockingSsh(workspace.dir);
  const configDir = path.join(workspace.dir, 'config');
  fs.mkdirSync(configDir);
  const server = await startDevServer(configDir, { ...workspace.env, ...ssh.env });
  try {
    await page.goto(server.url);
    const start = (key: string, command: string, args: unknown) =>
      page.evaluate(
        ([key, command, args]) => {
          const w = window as unknown as Calls;
          w.__calls ??= {};
          w.__settled ??= [];
          w.__BRISENVOLT__.invoke(command, args).then(
            (value) => ((w.__calls[key] = { value }), w.__settled.push(key)),
            (rejected) => ((w.__calls[key] = { rejected }), w.__settled.push(key)),
          );
        },
        [key, command, args] as const,
      );
    const settled = () => page.evaluate(() => (window as unknown as Calls).__settled ?? []);

    await start('sync', 'sync_repo_changes', { path: held });
    await expect.poll(ssh.started, { message: 'git reached the remote' }).toBe(true);
    // Four requests held open at once, of the six a browser keeps to one server.
    const names = [`${held}/`, `${held}/./sub/..`, path.join(workspace.dir, 'held-link')];
    for (const name of names) await start(name, 'repo_status', { path: name });
    await start('other', 'repo_status', { path: other });
    await start('agents', 'list_agents', {});

    // The other lanes are answered while the sync waits; its own repository's reads wait behind
    // it, whatever text names the repository.
    await expect.poll(settled).toEqual(expect.arrayContaining(['other', 'agents']));
    expect(await settled()).toHaveLength(2);

    // Released, the sync pulls, and every read of its repository ran after it, in its lane.
    ssh.release();
    await expect.poll(async () => (await settled()).length).toBe(names.length + 3);
    const calls = await page.evaluate(() => (window as unknown as Calls).__calls);
    expect(calls.sync).toEqual({ value: { summary: 'Synced main with origin' } });
    for (const name of names) {
      expect(calls[name], name).toMatchObject({ value: { branch: 'main', head_short: pulled, behind: 0 } });
    }
  } finally {
    ssh.release();
    await server.stop();
  }
});

test('a poll of the value already shown comes back as its tag alone', async ({ page, server, workspace }) => {
  const repo = workspace.makeRepo('alpha');
  fs.writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  await page.goto(server.url);
  const poll = (tag: string) =>
    page.evaluate(
      ([repo, tag]) => (window as unknown as Calls).__BRISENVOLT__.invokeUnless('repo_diff', { path: repo }, tag),
      [repo, tag] as const,
    );

  const first = await poll('');
  expect(first.tag).toMatch(/^[0-9a-f]{64}$/);
  expect(first.value).toMatchObject({ untracked: [{ path: 'a.txt', status: 'untracked' }] });
  expect(await poll(first.tag)).toEqual({ tag: first.tag });

  fs.writeFileSync(path.join(repo, 'b.txt'), 'b\n');
  const changed = await poll(first.tag);
  expect(changed.tag).not.toBe(first.tag);
  expect(changed.value).toMatchObject({ untracked: [{ path: 'a.txt' }, { path: 'b.txt' }] });
});
