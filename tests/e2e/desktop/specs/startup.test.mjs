// Start-up run directly (no driver): the log lines on standard output under the filter and colour
// variables, and the configuration directory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb, tempHome, programEnv, launchProgram, windowsNamed } from '../support/harness.mjs';

const ESC = '\u001b';
const STAMP = String.raw`\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z`;
const plain = (text) => text.replaceAll(/\u001b\[[0-9;]*m/g, '');

let x;
before(async () => {
  x = await startXvfb();
});
after(() => x?.stop());

// Runs the program until its window shows, then stops it and reads all that it wrote. The
// start-up hook runs right after the window is made, in the same turn of the event loop that the
// stop signal can only reach after it: so its work and its log lines are done by then, whether
// or not they were wanted.
async function start({ env = () => ({}), prepare = () => {}, configDir = defaultConfigDir, inspect = () => null } = {}) {
  const home = tempHome();
  try {
    prepare(home.dir);
    const dir = configDir(home.dir);
    const out = await launchProgram(programEnv(x, home.dir, env(home.dir)), {
      cwd: home.dir,
      until: (_, pid) => windowsNamed(x.display, '^Brisenvolt$', pid).length > 0,
      what: 'the window',
    });
    assert.ok(out.running, `the program ended before its window showed (code ${out.code}, signal ${out.signal}):\n${out.stderr}`);
    const isDir = dir !== null && existsSync(dir) && statSync(dir).isDirectory();
    return { ...out, dir, created: isDir, inspected: inspect(home.dir) };
  } finally {
    await home.remove();
  }
}

const defaultConfigDir = (home) => join(home, '.config', 'dev.brisenvolt.desktop');

function startLines(stdout) {
  return plain(stdout)
    .split('\n')
    .filter((l) => l.includes('brisenvolt_desktop_lib'));
}

test('with the filter unset both start-up lines appear, in colour, with their fields', async () => {
  const run = await start({ env: () => ({ SPDLOG_LEVEL: undefined, NO_COLOR: undefined }) });
  const lines = startLines(run.stdout);
  assert.equal(lines.length, 2, run.stdout);
  assert.match(lines[0], new RegExp(`^${STAMP}  INFO brisenvolt_desktop_lib: Brisenvolt desktop bootstrapping version="0\\.0\\.1"$`));
  assert.equal(
    lines[1].replace(new RegExp(`^${STAMP}  INFO `), ''),
    `brisenvolt_desktop_lib: config dir ready path=${run.dir}`,
  );
  assert.ok(run.stdout.includes(ESC), 'coloured');
  assert.equal(run.created, true);
  // SIGTERM closes the window; the loop's exit code is the process's.
  assert.equal(run.running, true);
  assert.equal(run.code, 0, run.stderr);
});

test('the filter variable decides which start-up lines are written', async () => {
  const cases = [
    ['off', 0],
    ['warn', 0],
    ['brisenvolt_desktop_lib=off,info', 0],
    ['garbage', 2],
    ['info,nonsense', 2],
    ['', 2],
    ['debug', 2],
    ['off,brisenvolt_desktop_lib=info', 2],
  ];
  for (const [filter, count] of cases) {
    const run = await start({ env: () => ({ SPDLOG_LEVEL: filter }) });
    assert.equal(startLines(run.stdout).length, count, `SPDLOG_LEVEL=${JSON.stringify(filter)}: ${run.stdout}`);
    assert.equal(run.created, true, 'the directory is created whatever is logged');
  }
});

test('NO_COLOR turns colour off only when it holds a value', async () => {
  for (const [value, coloured] of [['1', false], ['', true]]) {
    const run = await start({ env: () => ({ NO_COLOR: value }) });
    assert.equal(startLines(run.stdout).length, 2, run.stdout);
    assert.equal(run.stdout.includes(ESC), coloured, `NO_COLOR=${JSON.stringify(value)}`);
  }
});

test('the configuration directory follows XDG_CONFIG_HOME', async () => {
  const run = await start({
    env: (home) => ({ XDG_CONFIG_HOME: join(home, 'xdg') }),
    configDir: (home) => join(home, 'xdg', 'dev.brisenvolt.desktop'),
  });
  assert.equal(run.created, true, run.stdout);
  assert.ok(plain(run.stdout).includes(`config dir ready path=${run.dir}\n`), run.stdout);
});

test('a file in the way of the configuration directory is not fatal', async () => {
  const run = await start({
    prepare: (home) => {
      mkdirSync(join(home, '.config'));
      writeFileSync(defaultConfigDir(home), 'in the way');
    },
    configDir: () => null,
    inspect: (home) => statSync(defaultConfigDir(home)).isFile(),
  });
  assert.equal(run.running, true, `still running until stopped: ${run.stderr}`);
  assert.equal(run.inspected, true);
  assert.equal(startLines(run.stdout).length, 2, run.stdout);
});

test('without a resolvable directory nothing is created and only the first line is written', async () => {
  const run = await start({
    env: () => ({ HOME: 'relative-home', XDG_CONFIG_HOME: undefined }),
    configDir: () => null,
  });
  assert.equal(run.running, true, `still running until stopped: ${run.stderr}`);
  const lines = startLines(run.stdout);
  assert.equal(lines.length, 1, run.stdout);
  assert.match(lines[0], /Brisenvolt desktop bootstrapping/);
});

test('without a display start-up stops with exit code 101 and its fatal text', async () => {
  const home = tempHome();
  try {
    const run = await launchProgram(programEnv(null, home.dir, { WAYLAND_DISPLAY: undefined }), {
      until: () => false,
      what: 'the program to give up',
    });
    assert.equal(run.code, 101);
    assert.match(run.stderr, /^error while running Brisenvolt desktop: cannot open display: \n$/);
    assert.equal(startLines(run.stdout).length, 1, run.stdout);
  } finally {
    await home.remove();
  }
});
