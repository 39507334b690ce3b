// What Discard all asks for a number of files of a group: its title, how many of the paths it
// lists (`paths(n)` in order), and the line that counts the rest. The discard texts and the
// changes panel's dialog are checked against the same cases.
export const numberedPaths = (n: number) => Array.from({ length: n }, (_, i) => `f${i}.txt`);

export const discardAllCases = [
  { n: 1, group: 'unstaged', title: 'Discard 1 unstaged file?', listed: 1, more: null },
  { n: 6, group: 'untracked', title: 'Discard 6 untracked files?', listed: 6, more: null },
  { n: 8, group: 'untracked', title: 'Discard 8 untracked files?', listed: 6, more: '… and 2 more' },
] as const;
