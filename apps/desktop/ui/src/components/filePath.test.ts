import { describe, expect, it } from 'vitest';
import { splitPath } from './filePath';

describe('splitPath', () => {
  it.each([
    { path: 'README.md', dir: '', name: 'README.md' },
    { path: 'src/views/DiffPanel.tsx', dir: 'src/views/', name: 'DiffPanel.tsx' },
    { path: 'ud/', dir: '', name: 'ud/' },
    { path: 'a/b/ud/', dir: 'a/b/', name: 'ud/' },
    { path: 'a\\b.txt', dir: '', name: 'a\\b.txt' },
    { path: '', dir: '', name: '' },
  ])('"$path" → "$dir" + "$name"', ({ path, dir, name }) => {
    expect(splitPath(path)).toEqual({ dir, name });
    expect(dir + name).toBe(path);
  });
});
