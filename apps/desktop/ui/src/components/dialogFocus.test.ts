import { describe, expect, it } from 'vitest';
import { focusableWithin, nextTrapIndex } from './dialogFocus';

describe('nextTrapIndex', () => {
  it.each([
    { name: 'forward inside the list', count: 3, current: 0, backwards: false, next: 1 },
    { name: 'forward from the last wraps to the first', count: 3, current: 2, backwards: false, next: 0 },
    { name: 'backwards from the first wraps to the last', count: 3, current: 0, backwards: true, next: 2 },
    { name: 'backwards inside the list', count: 3, current: 2, backwards: true, next: 1 },
    { name: 'focus outside, forward: the first', count: 3, current: -1, backwards: false, next: 0 },
    { name: 'focus outside, backwards: the last', count: 3, current: -1, backwards: true, next: 2 },
    { name: 'one element stays focused', count: 1, current: 0, backwards: false, next: 0 },
    { name: 'nothing to focus', count: 0, current: -1, backwards: false, next: -1 },
  ])('$name', ({ count, current, backwards, next }) => {
    expect(nextTrapIndex(count, current, backwards)).toBe(next);
  });
});

describe('focusableWithin', () => {
  it('takes enabled controls and tab stops in document order, and skips the rest', () => {
    const root = document.createElement('div');
    root.innerHTML = `
      <button id="a">a</button>
      <button id="off" disabled>off</button>
      <input id="b" />
      <input type="hidden" id="hid" />
      <div id="c" tabindex="0"></div>
      <div id="skip" tabindex="-1"></div>
      <select id="d"></select>
      <button id="gone" hidden>gone</button>
      <span>text</span>`;
    expect(focusableWithin(root).map((e) => e.id)).toEqual(['a', 'b', 'c', 'd']);
  });
});
