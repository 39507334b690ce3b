// The page in the real window at its smallest size with the largest fonts: names and roles as
// assistive technology reads them, the keyboard alone, layouts that fit or scroll, and a theme
// file that tries to make the window fetch something.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import {
  startXvfb, openWindow, tempHome, programEnv, gitIdentity, gitIn, invoke, waitFor, stopAll, windowsNamed,
  windowOrigin, visibleWindows, newWindow, typeIntoChooser,
} from '../support/harness.mjs';

const LONG = 'a-repository-whose-name-goes-on-and-on-and-ends-in-final-part';
const KID = 'kid-with-a-rather-long-name-too';
const DEEP = 'SomeRatherLongFolderName/'.repeat(6);
const FILES = Array.from({ length: 12 }, (_, i) => `${DEEP}File${i}.txt`);

let x, home, session, browser, repo, group, agents;
const requests = [];
let server;

before(async () => {
  x = await startXvfb();
  home = tempHome();
  const env = programEnv(x, home.dir, gitIdentity);
  const git = gitIn(env);
  repo = join(home.dir, LONG);
  mkdirSync(join(repo, DEEP), { recursive: true });
  git(repo, 'init', '-q', '-b', 'main');
  const lines = (word) => Array.from({ length: 80 }, (_, j) => `${word} line ${j}`).join('\n') + '\n';
  for (const f of FILES) writeFileSync(join(repo, f), lines('first'));
  writeFileSync(join(repo, 'staged.txt'), 'one\n');
  git(repo, 'add', '.');
  git(repo, 'commit', '-qm', 'files');
  for (const f of FILES) writeFileSync(join(repo, f), lines('changed'));
  writeFileSync(join(repo, 'staged.txt'), 'two\n');
  git(repo, 'add', 'staged.txt');
  mkdirSync(join(repo, 'new-folder'));
  writeFileSync(join(repo, 'new-folder', 'a.txt'), 'a\n');
  group = join(home.dir, 'projects');
  mkdirSync(join(group, KID), { recursive: true });
  git(join(group, KID), 'init', '-q', '-b', 'main');
  // Stand-ins for a coding agent, one in each: their kind and repository chips must fit.
  agents = [repo, join(group, KID)].map((cwd) =>
    spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)', '@anthropic-ai/claude-code'], { cwd, stdio: 'ignore' }),
  );
  // Counts every request a page could make to a server of its choice.
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));

  session = await openWindow(env);
  browser = session.browser;
  for (const path of [repo, group]) assert.ok((await invoke(browser, 'register_repo', { path })).value);
  const font = (family) => ({ family, sizePx: 24 });
  await invoke(browser, 'set_preferences', {
    preferences: { themeId: 'brisenvolt-default', colorScheme: 'light', uiFont: font('sans-serif'), monoFont: font('monospace') },
  });
  await browser.setWindowRect(null, null, 900, 600);
  await browser.refresh();
  await waitFor(() => browser.execute(() => getComputedStyle(document.documentElement).fontSize === '24px'), {
    what: 'the stored 24 px font',
  });
  await select(repo);
  // The cards themselves are rendered once the view comes near them.
  await waitFor(
    () => browser.execute(() => document.querySelector('[data-diff-group="unstaged"] .diff-group__count')?.textContent === '12'),
    { what: 'the changed files' },
  );
  await waitFor(() => browser.execute(() => document.querySelector('.target-agents .agents__item') !== null), {
    what: "the repository's agent",
  });
});

after(() =>
  stopAll(
    () => session?.stop(),
    async () => agents?.forEach((a) => a.kill('SIGKILL')),
    () => new Promise((r) => (server ? server.close(r) : r())),
    () => x?.stop(),
    () => home?.remove(),
  ),
);

const row = (path) => `li.repo-list__item[data-repo-path="${path}"]`;
const card = (group, path) => `[data-diff-group="${group}"] article[data-file-path="${path}"]`;

async function select(path) {
  await browser.execute((s) => document.querySelector(s).click(), row(path));
  await waitFor(() => browser.execute((s) => document.querySelector(s)?.classList.contains('is-selected'), row(path)), {
    what: `${path} to be selected`,
  });
}

// The page has drawn what its last change asked for: two frames after a style read.
const drawn = () =>
  browser.executeAsync((done) => {
    getComputedStyle(document.body).color;
    requestAnimationFrame(() => requestAnimationFrame(() => done()));
  });

test('controls are named after what they do and to what, and roles are what they are', async () => {
  const cases = [
    ['button[title="Add a repository"]', 'button', 'Add a repository'],
    ['button[title="Open settings"]', 'button', 'Open settings'],
    [`${row(repo)} .repo-list__remove`, 'button', `Remove ${LONG} from the list`],
    [row(repo), 'listitem', `${LONG}, 1 agent`],
    ['.commit-box__message', 'textbox', 'Commit message'],
    [`${card('staged', 'staged.txt')} .diff-file__actions button`, 'button', 'Unstage staged.txt'],
    [`${card('unstaged', FILES[0])} .diff-file__actions button:first-of-type`, 'button', `Stage ${FILES[0]}`],
    [`${card('unstaged', FILES[0])} .diff-file__actions button:last-of-type`, 'button', `Discard ${FILES[0]}`],
    ['[data-diff-group="unstaged"] .diff-group__header-actions button', 'button', 'Discard all unstaged files'],
    [`${card('unstaged', FILES[0])} pre.diff-file__patch`, 'region', `Patch of ${FILES[0]}`],
    ['.target-agents .agent-status', 'image', 'idle'],
  ];
  // The changes list renders the cards near the view.
  await browser.execute(() => document.querySelector('[data-diff-group="unstaged"]').scrollIntoView());
  await waitFor(() => browser.execute((s) => document.querySelector(s)?.tabIndex === 0, cases[9][0]), {
    what: 'the first unstaged patch, scrolling',
  });
  for (const [selector, role, label] of cases) {
    const el = await browser.$(selector);
    assert.deepEqual([await el.getComputedRole(), await el.getComputedLabel()], [role, label], selector);
  }
  const current = await browser.execute(
    (a, b) => [a, b].map((s) => document.querySelector(s).getAttribute('aria-current')),
    row(repo),
    row(group),
  );
  assert.deepEqual(current, ['true', null]);

  await select(group);
  const child = `article.group-child[data-repo-path="${join(group, KID)}"]`;
  await waitFor(() => browser.execute((s) => document.querySelector(s) !== null, child), { what: 'the child card' });
  const groupCases = [
    [`${child} input[type="checkbox"]`, 'checkbox', `Select ${KID}`],
    [`${child} .diff-file__actions button`, 'button', `Track ${KID}`],
    ['[aria-label="Child repository filters"] [aria-selected="true"]', 'tab', 'untracked'],
    ['[aria-label="Child repository filters"]', 'tablist', 'Child repository filters'],
  ];
  for (const [selector, role, label] of groupCases) {
    const el = await browser.$(selector);
    assert.deepEqual([await el.getComputedRole(), await el.getComputedLabel()], [role, label], selector);
  }
  await select(repo);
});

test('one focus ring, in the theme colours, on everything Tab reaches', async () => {
  await browser.execute(() => document.querySelector('button[title="Add a repository"]').focus());
  const seen = [];
  for (let i = 0; i < 60; i++) {
    await browser.keys('Tab');
    seen.push(
      await browser.execute(() => {
        const el = document.activeElement;
        const s = getComputedStyle(el);
        // A token's colour as the page computes it.
        const colour = (token) => {
          const probe = document.createElement('i');
          probe.style.color = `var(${token})`;
          document.body.append(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return c;
        };
        const danger = el.classList.contains('btn--danger');
        return {
          what: `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`,
          ring: [s.outlineStyle, s.outlineWidth, s.outlineColor === colour(danger ? '--color-danger-fg' : '--color-component-focus')],
        };
      }),
    );
  }
  const kinds = new Set(seen.map((s) => s.what.split('.')[0]));
  for (const kind of ['button', 'li', 'textarea', 'pre', 'main']) assert.ok(kinds.has(kind), `Tab reaches a ${kind}`);
  for (const s of seen) assert.deepEqual(s.ring, ['solid', '2px', true], s.what);
});

test('a long patch scrolls from the keyboard', async () => {
  const patch = `${card('unstaged', FILES[0])} pre.diff-file__patch`;
  await browser.execute((s) => document.querySelector(s).previousElementSibling.querySelector('button').focus(), patch);
  for (let i = 0; i < 10; i++) {
    await browser.keys('Tab');
    if (await browser.execute((s) => document.activeElement === document.querySelector(s), patch)) break;
  }
  const place = () => browser.execute((s) => document.querySelector(s).scrollTop, patch);
  assert.equal(await browser.execute((s) => document.activeElement === document.querySelector(s), patch), true);
  assert.equal(await place(), 0);
  await browser.keys(['ArrowDown', 'ArrowDown']);
  const down = await waitFor(async () => (await place()) > 0 && place(), { what: 'ArrowDown to scroll the patch' });
  await browser.keys('PageDown');
  await waitFor(async () => (await place()) > down, { what: 'PageDown to scroll it further' });
});

test('at 900 x 600 with 24 px fonts the confirmation keeps its question and buttons in the window', async () => {
  await browser.execute(() => document.querySelector('[data-diff-group="unstaged"] .diff-group__header-actions button').click());
  await waitFor(() => browser.execute(() => document.activeElement?.textContent === 'Cancel'), { what: 'the dialog' });
  // A body that overflows becomes a region once its size has been observed.
  await waitFor(() => browser.execute(() => document.querySelector('.confirm-dialog__body').tabIndex === 0), {
    what: 'the dialog body to become focusable',
  });
  const fit = await browser.execute(() => {
    const box = (s) => document.querySelector(s).getBoundingClientRect();
    const body = document.querySelector('.confirm-dialog__body');
    return {
      title: box('.confirm-dialog__title').top >= 0,
      buttons: box('.confirm-dialog__actions').bottom <= window.innerHeight,
      panel: box('.confirm-dialog__panel').bottom <= window.innerHeight,
      scrolls: body.scrollHeight > body.clientHeight,
      focusable: body.tabIndex === 0,
    };
  });
  assert.deepEqual(fit, { title: true, buttons: true, panel: true, scrolls: true, focusable: true });
  // Tab stays in the dialog and reaches its body, which the keys then scroll.
  for (let i = 0; i < 6; i++) {
    await browser.keys('Tab');
    if (await browser.execute(() => document.activeElement?.classList.contains('confirm-dialog__body'))) break;
  }
  assert.equal(await browser.execute(() => document.activeElement.classList.contains('confirm-dialog__body')), true);
  await browser.keys('PageDown');
  await waitFor(() => browser.execute(() => document.querySelector('.confirm-dialog__body').scrollTop > 0), {
    what: 'PageDown to scroll the dialog body',
  });
  await browser.keys('Escape');
  await waitFor(() => browser.execute(() => document.querySelector('[role="dialog"]') === null), { what: 'the dialog to close' });
});

test('at 24 px fonts the sidebar holds its buttons and long names stay on one line, cut with a title', async () => {
  await drawn();
  const page = await browser.execute((repoRow) => {
    const box = (el) => el.getBoundingClientRect();
    const oneLine = (el) => box(el).height < parseFloat(getComputedStyle(el).fontSize) * 2;
    const sidebar = box(document.querySelector('.sidebar'));
    const h2 = document.querySelector('.sidebar__header h2');
    const buttons = [...document.querySelectorAll('.sidebar__header .btn')].map(box);
    const chip = document.querySelector('.target-agents .agents__repo');
    const kind = document.querySelector('.target-agents .agents__kind');
    const name = document.querySelector(`${repoRow} .repo-list__name`);
    const patches = [...document.querySelectorAll('pre.diff-file__patch')];
    return {
      buttonsInside: buttons.every((b) => b.right <= sidebar.right),
      headingBeforeButtons: box(h2).right <= buttons[0].left,
      headingTitle: h2.title,
      name: [oneLine(name), name.title],
      chip: [oneLine(chip), chip.title, chip.scrollWidth > chip.clientWidth],
      kind: oneLine(kind),
      patchesFit: patches.length > 0 && patches.every((p) => p.scrollWidth <= p.clientWidth),
    };
  }, row(repo));
  assert.deepEqual(page, {
    buttonsInside: true,
    headingBeforeButtons: true,
    headingTitle: 'Repositories',
    name: [true, LONG],
    chip: [true, LONG, true],
    kind: true,
    patchesFit: true,
  });
});

test("a name cut at its start shows its ellipsis at the row's edge and the text right after it", async () => {
  await select(group);
  await drawn();
  const target = await browser.execute((s) => {
    const el = document.querySelector(`${s} .tail-text`);
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, em: parseFloat(getComputedStyle(el).fontSize), ratio: devicePixelRatio };
  }, row(repo));
  const [id] = windowsNamed(x.display, '^Brisenvolt$');
  const origin = windowOrigin(x.display, id);
  const shot = x.screenshot();
  const s = target.ratio;
  const at = (px, py) => shot.at(Math.floor(origin.x + px * s), Math.floor(origin.y + py * s));
  const ground = at(target.x - 4, target.y + target.height / 2);
  const ink = (px) => {
    for (let py = target.y + 2; py < target.y + target.height - 2; py++)
      if (at(px, py).some((v, i) => Math.abs(v - ground[i]) > 60)) return true;
    return false;
  };
  const columns = [];
  for (let px = Math.ceil(target.x); px < target.x + 3 * target.em; px++) columns.push(ink(px));
  const first = columns.indexOf(true);
  let gap = 0;
  let run = 0;
  for (const c of columns.slice(first)) {
    run = c ? 0 : run + 1;
    gap = Math.max(gap, run);
  }
  assert.ok(first >= 0 && first <= 3, `the ellipsis starts at the edge (${first} px in)`);
  assert.ok(gap < 0.3 * target.em, `no gap wider than a thin space (${gap} px)`);
  await select(repo);
});

test('a theme whose values are not colours is refused at import and makes the window request nothing', async () => {
  const remote = `http://127.0.0.1:${server.address().port}/pixel?user=you`;
  const tokens = { '--color-text': `url(${remote})`, '--color-bg-window': `url(${remote}&bg)` };
  const file = join(home.dir, 'sneaky.json');
  writeFileSync(file, JSON.stringify({ id: 'sneaky', name: 'Sneaky', modes: { light: tokens, dark: tokens } }));

  await browser.execute(() => document.querySelector('button[title="Open settings"]').click());
  const known = visibleWindows(x.display);
  await browser.execute(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Import theme…').click());
  await typeIntoChooser(x.display, await newWindow(x.display, known), file);
  const warnings = await waitFor(
    () => browser.execute(() => [...document.querySelectorAll('[role="status"] > div')].map((d) => d.textContent)),
    { what: 'the import warnings' },
  );
  assert.ok(warnings.length >= 4, warnings.join('\n'));
  assert.ok(warnings.filter((w) => w.includes('is not a colour') && w.includes('refused')).length === 4, warnings.join('\n'));

  const sneaky = await browser.$('button[aria-label="Select theme Sneaky"]');
  await sneaky.moveTo();
  await sneaky.click();
  await drawn();
  await browser.refresh();
  await waitFor(() => browser.execute(() => document.querySelector('button[title="Open settings"]') !== null), { what: 'the page' });
  await browser.execute(() => document.querySelector('button[title="Open settings"]').click());
  await waitFor(() => browser.execute(() => document.querySelector('.settings-dialog__theme-card.is-active')?.title === 'Sneaky'), {
    what: 'the stored theme to be active',
  });
  await drawn();
  // The page's own round trip comes after anything its styles asked for.
  await invoke(browser, 'ping', {});
  assert.equal(await browser.execute(() => document.documentElement.style.cssText.includes('127.0.0.1')), false);
  assert.deepEqual(requests, []);
  await browser.keys('Escape');
});
