// The synthetic repositories of the window benchmarks, built with the git command line under an
// isolated HOME. A kept folder (given by the caller) is reused when it already holds the same shape.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const gitEnv = (home) => ({
  PATH: process.env.PATH,
  HOME: home,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_AUTHOR_NAME: 'Bench',
  GIT_AUTHOR_EMAIL: 'bench@example.invalid',
  GIT_COMMITTER_NAME: 'Bench',
  GIT_COMMITTER_EMAIL: 'bench@example.invalid',
});

export const git = (cwd, home, ...args) =>
  execFileSync('git', args, { cwd, env: gitEnv(home), stdio: 'pipe', maxBuffer: 1 << 30 });

// Written last, so that a build cut short is never taken for a finished one.
const SHAPE_FILE = 'brisenvolt-bench-shape';

// Gives `keep` (or a new temporary folder) holding the repository that `build` makes, described
// by `shape`. remove() deletes it unless it was kept.
function repository(keep, shape, prefix, build) {
  const dir = keep ?? mkdtempSync(join(tmpdir(), prefix));
  const mark = join(dir, '.git', SHAPE_FILE);
  if (keep && existsSync(join(dir, '.git'))) {
    // A folder kept from before the mark existed is taken on trust.
    const found = existsSync(mark) ? readFileSync(mark, 'utf8') : undefined;
    if (found === undefined) console.error(`reusing ${dir} (shape not recorded; expected ${shape})`);
    else if (found !== shape) throw new Error(`${dir} holds a repository of shape ${found}, not ${shape}: remove it or pick another folder`);
  } else {
    const home = mkdtempSync(join(tmpdir(), 'brisenvolt-bench-home-'));
    try {
      mkdirSync(dir, { recursive: true });
      git(dir, home, 'init', '-q', '-b', 'main');
      build(dir, home);
      writeFileSync(mark, shape);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
  return { dir, remove: () => keep || rmSync(dir, { recursive: true, force: true }) };
}

// Many small changes, as a busy real repository has them: `files` files of 20 lines in folders
// of 100, each changed on two lines in the work tree (a patch of some 600 bytes per file; at 4,000
// files the repo_diff reply is about 2.7 MB).
export function changesRepo(files, keep) {
  return repository(keep, `changes ${files}`, 'brisenvolt-bench-changes-', (dir, home) => {
    console.error(`building ${files} changed files in ${dir} ...`);
    const body = (i, changed) =>
      Array.from({ length: 20 }, (_, line) =>
        changed && line % 10 === 4 ? `changed line ${line} of file ${i}\n` : `line ${line} of file ${i}\n`,
      ).join('');
    const file = (i) => join(dir, `dir${String(Math.floor(i / 100)).padStart(3, '0')}`, `file${i}.txt`);
    for (let i = 0; i < files; i++) {
      if (i % 100 === 0) mkdirSync(join(file(i), '..'), { recursive: true });
      writeFileSync(file(i), body(i, false));
    }
    git(dir, home, 'add', '-A');
    git(dir, home, 'commit', '-q', '-m', 'initial');
    for (let i = 0; i < files; i++) writeFileSync(file(i), body(i, true));
  });
}

// A large tree with few changes, the same shape as the engine's benchmark: 50 files per folder,
// 20 folders per parent; `modified` files changed, a tenth as many staged and as many untracked.
export function largeRepo(files, modified, keep) {
  const fileName = (i) => join(`d${Math.floor(i / 1000)}`, `s${Math.floor(i / 50) % 20}`, `f${i}.txt`);
  return repository(keep, `large ${files} ${modified}`, 'brisenvolt-bench-repo-', (dir, home) => {
    const extra = Math.max(1, Math.floor(modified / 10));
    console.error(`building ${files} files, ${modified} modified, ${extra} staged, ${extra} untracked in ${dir} ...`);
    for (let i = 0; i < files; i++) {
      const path = join(dir, fileName(i));
      if (i % 50 === 0) mkdirSync(join(path, '..'), { recursive: true });
      writeFileSync(path, `line one of ${i}\nline two\nline three\n`);
    }
    git(dir, home, 'add', '-A');
    git(dir, home, 'commit', '-q', '-m', 'base');
    const stride = Math.max(1, Math.floor(files / (modified + extra)));
    for (let i = 0, changed = 0; i < files && changed < modified + extra; i += stride, changed++) {
      writeFileSync(join(dir, fileName(i)), `changed ${i}\nline two\n`);
      if (changed >= modified) git(dir, home, 'add', '--', fileName(i));
    }
    const tops = Math.min(10, Math.ceil(files / 1000));
    for (let i = 0; i < extra; i++) writeFileSync(join(dir, `d${i % tops}`, `new${i}.txt`), 'new\n');
  });
}
