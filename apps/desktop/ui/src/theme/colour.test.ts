import { describe, expect, it } from 'vitest';
import { builtinThemes } from './builtinThemes';
import { isCssColour, namedColours } from './colour';

describe('isCssColour', () => {
  it.each([
    '#abc',
    '#ABCD',
    '#a1b2c3',
    '#a1b2c3d4',
    'red',
    'RebeccaPurple',
    'transparent',
    'currentColor',
    'rgb(1, 2, 3)',
    'rgba(0, 0, 0, 0.06)',
    'rgba(0,0,0,.5)',
    'rgb(10% 20% 30% / 50%)',
    'hsl(210deg 40% 50%)',
    'hsla(0.5turn, 10%, 10%, 1)',
    'hwb(90 10% 10%)',
    'oklch(0.7 0.1 120 / none)',
    'lab(50% -20 30)',
    'color(display-p3 1 0.5 0)',
    '  #fff  ',
  ])('takes %s', (value) => {
    expect(isCssColour(value)).toBe(true);
  });

  it.each([
    ['a url', 'url(http://remote.invalid/pixel?user=you)'],
    ['a url in capitals', 'URL(http://remote.invalid/x)'],
    ['a url after a colour', '#fff url(http://remote.invalid/x)'],
    ['a url inside a function', 'rgb(url(http://remote.invalid/x))'],
    ['a reference', 'var(--color-text)'],
    ['an image set', 'image-set("http://remote.invalid/x" 1x)'],
    ['an expression', 'expression(alert(1))'],
    ['a calculation', 'rgb(calc(1 + 2), 0, 0)'],
    ['an escape', '\\75 rl(http://remote.invalid/x)'],
    ['a comment', 'red/**/'],
    ['a second declaration', 'red; background: url(http://remote.invalid/x)'],
    ['an environment value', 'env(safe-area-inset-top)'],
    ['a gradient', 'linear-gradient(red, blue)'],
    ['no text', ''],
    ['a word', 'notacolour'],
    ['a bad hex', '#abcde'],
    ['a number', 5],
    ['nothing', null],
    ['a long value', `rgb(${'1 '.repeat(100)})`],
  ])('refuses %s', (_name, value) => {
    expect(isCssColour(value)).toBe(false);
  });

  it('knows the 148 named colours and takes every built-in value', () => {
    expect(namedColours.size).toBe(148);
    for (const theme of builtinThemes)
      for (const map of [theme.modes.light, theme.modes.dark])
        for (const [token, value] of Object.entries(map)) expect(isCssColour(value), `${theme.id} ${token}`).toBe(true);
  });
});
