import { describe, expect, it } from 'vitest';
import { clampFontSize } from './fontSize';

describe('clampFontSize', () => {
  it.each([
    { raw: '14', want: 14 },
    { raw: '30', want: 24 },
    { raw: '8', want: 10 },
    { raw: '', want: 10 },
    { raw: '   ', want: 10 },
    { raw: '-5', want: 10 },
    // The backend keeps whole pixels: a fraction would be applied but never saved.
    { raw: '12.5', want: 13 },
    { raw: '12.4', want: 12 },
    { raw: '24.4', want: 24 },
    { raw: '9.6', want: 10 },
    // Not a number: the smallest size rather than null.
    { raw: 'abc', want: 10 },
    { raw: 'Infinity', want: 10 },
  ])('"$raw" → $want', ({ raw, want }) => {
    expect(clampFontSize(raw)).toBe(want);
  });
});
