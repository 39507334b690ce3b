// A repository with thousands of changed files, built with git.
import fs from 'node:fs';
import path from 'node:path';
import type { Workspace } from './fixtures';

export interface ManyChanges {
  repo: string;
  /** The path of modified file i, relative to the repository; they sort in the order of i. */
  modified(i: number): string;
  /** The text of line `line` of modified file i as the work tree has it. */
  lineOf(i: number, line: number): string;
  /** The line counts of modified file i as its card shows them. */
  counts(i: number): string;
}

const LINES = 30;

/**
 * The bound on a wait for work on all the files at once (their changes read and sent, or all of
 * them discarded). It ends a hang; below it, a machine whose cores are all busy several times
 * over has taken more than the half minute of the other waits.
 */
export const ALL_FILES_WAIT = { timeout: 150_000 };

/** The tests of such a repository: set up, the waits above and the steps between them. */
export const ALL_FILES_TEST_TIMEOUT = 540_000;

/**
 * `count` committed files, each then changed in the work tree, in folders of 100. Their patches
 * differ in height: most change one line, every 7th changes every line (a patch taller than its
 * box), and every 5th gets a line long enough to wrap. `untracked` new files "new-{i}.txt" follow.
 */
export function repoWithManyChanges(ws: Workspace, name: string, count: number, untracked = 0): ManyChanges {
  const repo = ws.makeRepo(name);
  const modified = (i: number) => `d${String(Math.floor(i / 100)).padStart(3, '0')}/f${String(i).padStart(5, '0')}.txt`;
  const original = (i: number, line: number) => `line ${line} of file ${i}`;
  const everyLine = (i: number) => i % 7 === 3;
  const longLine = (i: number) => !everyLine(i) && i % 5 === 2;
  const lineOf = (i: number, line: number) => {
    if (everyLine(i) || line === 4) return `changed line ${line} of file ${i}`;
    if (longLine(i) && line === 20) return `a long line of file ${i} ${'that goes on '.repeat(30)}`;
    return original(i, line);
  };
  const counts = (i: number) => {
    const n = everyLine(i) ? LINES : longLine(i) ? 2 : 1;
    return `+${n} / -${n}`;
  };
  const text = (i: number, at: (i: number, line: number) => string) =>
    Array.from({ length: LINES }, (_, line) => `${at(i, line)}\n`).join('');
  const write = (at: (i: number, line: number) => string) => {
    for (let i = 0; i < count; i++) {
      const file = path.join(repo, modified(i));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, text(i, at));
    }
  };
  write(original);
  ws.git(repo, 'add', '-A');
  ws.git(repo, 'commit', '-q', '-m', 'many files');
  write(lineOf);
  for (let i = 0; i < untracked; i++) fs.writeFileSync(path.join(repo, `new-${i}.txt`), `new ${i}\n`);
  return { repo, modified, lineOf, counts };
}
