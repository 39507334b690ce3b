import { describe, expect, it } from 'vitest';
import { tailIndent } from './tailIndent';

// Every character is 10 px wide, the ellipsis 8 px.
const measure = (text: string) => [...text].reduce((w, c) => w + (c === '…' ? 8 : 10), 0);

describe('tailIndent', () => {
  it.each([
    { name: 'a text that fits', text: 'abcdef', width: 60, indent: 0 },
    { name: 'an exact fit after the ellipsis', text: 'abcdefghij', width: 68, indent: 0 },
    { name: 'a cut that leaves part of a glyph', text: 'abcdefghij', width: 75, indent: 6.5 },
    { name: 'a box narrower than the ellipsis', text: 'abcdef', width: 5, indent: 0 },
    { name: 'a box that holds one glyph', text: 'abcdef', width: 21, indent: 2.5 },
  ])('$name', ({ text, width, indent }) => {
    expect(tailIndent(text, width, measure)).toBe(indent);
  });
});
