// One pass through the real window: register a repository, commit and push it to a local bare
// remote, and preferences that survive a restart of the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  gitDesk, openWindow, pushedRepo, invoke, waitFor,
} from '../support/harness.mjs';

let desk, home, env, git;

before(async () => {
  desk = await gitDesk();
  ({ home, env, git } = desk);
});

after(() => desk?.stop());

async function withWindow(run) {
  const session = await openWindow(env);
  try {
    const { browser } = session;
    await run(browser);
  } finally {
    await session.stop();
  }
}

const text = (browser, selector) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);
const rootVar = (browser, name) =>
  browser.execute((n) => document.documentElement.style.getPropertyValue(n), name);

test('register, stage all & commit, then push to a bare remote', async () => {
  const { repo, remote } = pushedRepo(git, home.dir);
  writeFileSync(join(repo, 'notes.txt'), 'hello\n');

  await withWindow(async (browser) => {
    // The native folder picker cannot be driven here: register through the bridge, then reload.
    const stored = await invoke(browser, 'register_repo', { path: repo });
    assert.equal(stored.value.path, repo);
    await browser.refresh();
    const row = await browser.$(`li.repo-list__item[data-repo-path="${repo}"]`);
    await row.waitForExist({ timeout: 60000 });
    await row.click();

    const primary = await browser.$('.primary-action-bar button');
    await primary.waitForExist({ timeout: 60000 });
    await waitFor(async () => (await primary.getText()) === 'Stage all & commit', { what: 'the stage-all action' });
    assert.equal(await primary.isEnabled(), false);
    await (await browser.$('.commit-box__message')).setValue('Add notes');
    await waitFor(() => primary.isEnabled(), { what: 'the action to be enabled' });
    await primary.click();

    await waitFor(async () => /^Committed [0-9a-f]{7}: Add notes$/.test((await text(browser, '.commit-box__result')) ?? ''), {
      what: 'the commit result',
    });
    assert.equal(await (await browser.$('.commit-box__message')).getValue(), '');
    await waitFor(async () => (await primary.getText()) === 'Push ↑1', { what: 'the push action' });
    await primary.click();
    await waitFor(async () => (await primary.getText()) === 'Up to date', { what: 'up to date' });
    assert.equal(git(remote, 'log', '-1', '--format=%s', 'main'), 'Add notes');
  });
});

test('theme and font size chosen in the settings dialog survive a restart', async () => {
  await withWindow(async (browser) => {
    // The list it needs: store commands are answered in the order they came, so once this one
    // is, the page has its stored preferences and its full list of themes.
    assert.ok(Array.isArray((await invoke(browser, 'list_custom_themes', {})).value));
    await (await browser.$('button[title="Open settings"]')).click();
    const nord = await browser.$('button[aria-label="Select theme Nord"]');
    await nord.waitForExist({ timeout: 60000 });
    await nord.click();
    await waitFor(async () => (await nord.getAttribute('aria-pressed')) === 'true', { what: 'the Nord card to be active' });
    const size = await browser.$('input[aria-label="UI font size"]');
    // Typed over the selected text: a WebDriver clear would commit an empty field on its own.
    await size.click();
    await browser.keys(['Control', 'a']);
    await browser.keys(['Control']);
    await browser.keys('18');
    await browser.keys('Tab');
    await waitFor(async () => (await invoke(browser, 'get_preferences', {})).value?.uiFont.sizePx === 18, {
      what: 'the size to be saved',
    });
    assert.equal((await invoke(browser, 'get_preferences', {})).value.themeId, 'nord');
  });

  await withWindow(async (browser) => {
    await waitFor(async () => (await rootVar(browser, '--font-ui-size')) === '18px', { what: 'the stored font size' });
    const nordWindow = await browser.execute(() => {
      const dark = matchMedia('(prefers-color-scheme: dark)').matches;
      return dark ? '#2e3440' : '#eceff4';
    });
    await waitFor(async () => (await rootVar(browser, '--color-bg-window')) === nordWindow, { what: 'the Nord palette' });
    await (await browser.$('button[title="Open settings"]')).click();
    const active = await browser.$('.settings-dialog__theme-card.is-active');
    await active.waitForExist({ timeout: 60000 });
    assert.equal(await active.getAttribute('title'), 'Nord');
    assert.equal(await (await browser.$('input[aria-label="UI font size"]')).getValue(), '18');
  });
});
