// In the real window: a switch from a repository to an entry whose folder has gone shows that
// entry's failure, and leaves nothing of the first repository on screen to act on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  gitDesk, openWindow, invoke, waitFor,
} from '../support/harness.mjs';

let desk, home, env, git;

before(async () => {
  desk = await gitDesk();
  ({ home, env, git } = desk);
});

after(() => desk?.stop());

function makeRepo(name, files) {
  const repo = join(home.dir, name);
  git(home.dir, 'init', '-q', '-b', 'main', repo);
  writeFileSync(join(repo, 'README.md'), `# ${name}\n`);
  git(repo, 'add', 'README.md');
  git(repo, 'commit', '-q', '-m', 'initial');
  for (const f of files) writeFileSync(join(repo, f), `${f}\n`);
  return repo;
}

const count = (browser, selector) => browser.execute((s) => document.querySelectorAll(s).length, selector);
const text = (browser, selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);

test('a switch to an entry whose folder is gone shows its failure, and no action is left', async () => {
  const alpha = makeRepo('alpha', ['a1.txt', 'a2.txt', 'a3.txt']);
  const beta = makeRepo('beta', []);
  const session = await openWindow(env);
  try {
    const { browser } = session;
    for (const path of [alpha, beta]) assert.equal((await invoke(browser, 'register_repo', { path })).value.path, path);
    rmSync(beta, { recursive: true, force: true });
    await browser.refresh();

    const row = (path) => browser.$(`li.repo-list__item[data-repo-path="${path}"]`);
    await (await row(alpha)).waitForExist({ timeout: 60000 });
    await (await row(alpha)).click();
    await waitFor(async () => (await count(browser, '[data-diff-group="untracked"] .diff-file')) === 3, {
      what: "alpha's files",
    });

    await (await row(beta)).click();
    await waitFor(async () => (await text(browser, '.repo-view__header h1')) === 'beta', { what: 'the header of beta' });
    await waitFor(async () => /^Error: \S/.test((await text(browser, '.repo-view > pre.banner.banner--error')) ?? ''), {
      what: "beta's failure",
    });
    assert.match((await text(browser, '.diff-panel > pre.banner.banner--error')) ?? '', /^Error: \S/);
    assert.equal(await count(browser, '.status-grid'), 0);
    assert.equal(await count(browser, '.diff-file'), 0);
    assert.equal(await count(browser, '.repo-view button'), 0);
  } finally {
    await session.stop();
  }
});
