import { describe, expect, it } from 'vitest';
import { discardAllListing, discardAllTitle, formatDiscardFailure } from './discard';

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
  const paths = (n: number) => Array.from({ length: n }, (_, i) => `f${i}.txt`);
  it.each([
    { n: 1, group: 'unstaged', title: 'Discard 1 unstaged file?', shown: 1, more: null },
    { n: 6, group: 'untracked', title: 'Discard 6 untracked files?', shown: 6, more: null },
    { n: 8, group: 'untracked', title: 'Discard 8 untracked files?', shown: 6, more: '… and 2 more' },
  ])('$n $group files', ({ n, group, title, shown, more }) => {
    expect(discardAllTitle(n, group)).toBe(title);
    const listing = discardAllListing(paths(n));
    expect(listing.shown).toEqual(paths(n).slice(0, shown));
    expect(listing.more).toBe(more);
  });
});
