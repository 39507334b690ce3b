import { describe, expect, it } from 'vitest';
import { discardAllCases, numberedPaths } from '../testing/discardAll';
import { discardAllListing, discardAllTitle, folderWarning, formatDiscardFailure } from './discard';

describe('formatDiscardFailure', () => {
  it.each([
    {
      name: 'one failure among three paths',
      result: { discarded: ['a.txt', 'b.txt'], failed: [['c.txt', 'permission denied (os error 13)']] as [string, string][] },
      want: 'Failed to discard 1 of 3 files:\nc.txt: permission denied (os error 13)',
    },
    {
      name: '"files" even for a single file, no trailing line break',
      result: { discarded: [], failed: [['only.txt', 'gone']] as [string, string][] },
      want: 'Failed to discard 1 of 1 files:\nonly.txt: gone',
    },
    {
      name: 'every failed pair on its own line, in order',
      result: {
        discarded: ['ok'],
        failed: [
          ['z', 'first'],
          ['a', 'second'],
        ] as [string, string][],
      },
      want: 'Failed to discard 2 of 3 files:\nz: first\na: second',
    },
  ])('$name', ({ result, want }) => {
    expect(formatDiscardFailure(result)).toBe(want);
  });
});

describe('discard-all confirmation texts', () => {
  it.each(discardAllCases)('$n $group files', ({ n, group, title, listed, more }) => {
    expect(discardAllTitle(n, group)).toBe(title);
    const listing = discardAllListing(numberedPaths(n));
    expect(listing.shown).toEqual(numberedPaths(n).slice(0, listed));
    expect(listing.more).toBe(more);
  });
});

describe('folderWarning', () => {
  const file = (path: string, status = 'untracked') => ({ path, status });
  it.each([
    { name: 'no folder', files: [file('a.txt'), file('b/c.txt', 'modified')], single: false, want: null },
    { name: 'a single discard of a folder', files: [file('ud/')], single: true, want: 'All untracked files in this folder will be deleted.' },
    { name: 'one folder among files', files: [file('a.txt'), file('deep/ud/')], single: false, want: 'All untracked files in the folder deep/ud/ will be deleted.' },
    { name: 'several folders', files: [file('x/'), file('a.txt'), file('y/')], single: false, want: 'All untracked files in these 2 folders will be deleted.' },
    // Only an untracked entry stands for a whole folder.
    { name: 'a tracked path ending in a slash', files: [file('sub/', 'modified')], single: true, want: null },
  ])('$name', ({ files, single, want }) => {
    expect(folderWarning(files, single)).toBe(want);
  });
});
