import { afterEach, describe, expect, it } from 'vitest';
import type { Theme } from '../commands';
import {
  applyFontTokens,
  applyThemeTokens,
  buildThemeList,
  builtinThemeIds,
  builtinThemes,
  fallbackTheme,
  normalizeTheme,
  resolveActiveTheme,
  themeColorTokens,
} from './engine';

const fallback = fallbackTheme();

function without(tokens: Record<string, string>, ...drop: string[]) {
  const copy = { ...tokens };
  for (const d of drop) delete copy[d];
  return copy;
}

describe('built-in themes', () => {
  it('lists the eight themes in order, each complete in both modes', () => {
    expect(builtinThemes.map((t) => t.id)).toEqual([
      'brisenvolt-default', 'dracula', 'nord', 'gruvbox', 'catppuccin', 'tokyo-night', 'solarized', 'one-dark',
    ]);
    expect([...builtinThemeIds]).toHaveLength(8);
    for (const theme of builtinThemes) {
      expect(Object.keys(theme.modes.light), theme.id).toEqual([...themeColorTokens]);
      expect(Object.keys(theme.modes.dark), theme.id).toEqual([...themeColorTokens]);
    }
    expect(fallback.name).toBe('Brisenvolt Default');
  });

  it.each(builtinThemes.map((t) => [t.id, t] as const))('%s normalises unchanged and without warnings', (_id, theme) => {
    const { theme: out, warnings } = normalizeTheme(theme, fallback);
    expect(warnings).toEqual([]);
    expect(out).toEqual(theme);
  });
});

describe('normalizeTheme', () => {
  const base = fallback.modes;
  const cases: { name: string; theme: Theme; fallback?: Theme; warnings: string[] }[] = [
    {
      name: 'missing tokens: light first, each mode in token order',
      theme: {
        id: 'mine',
        name: 'Mine',
        modes: {
          light: without(base.light, '--color-text', '--color-component-hover'),
          dark: without(base.dark, '--color-agent-idle'),
        },
      },
      warnings: [
        'Theme "mine" is missing token "--color-component-hover" in "light" mode; filled from fallback.',
        'Theme "mine" is missing token "--color-text" in "light" mode; filled from fallback.',
        'Theme "mine" is missing token "--color-agent-idle" in "dark" mode; filled from fallback.',
      ],
    },
    {
      name: 'blank id and name come first',
      theme: { id: '  ', name: '', modes: { light: { ...base.light }, dark: { ...base.dark } } },
      warnings: ['Theme id is missing or empty.', 'Theme name is missing or empty.'],
    },
    {
      name: 'a present key counts when its value is a colour',
      theme: { id: 'x', name: 'X', modes: { light: { ...base.light, '--color-text': 'red' }, dark: { ...base.dark } } },
      warnings: [],
    },
    {
      name: 'values that are not colours are refused, colour tokens filled from the fallback',
      theme: {
        id: 'x',
        name: 'X',
        modes: {
          light: {
            ...base.light,
            '--color-text': 'url(http://remote.invalid/pixel?user=you)',
            '--color-extra': 'var(--color-text)',
          },
          dark: { ...without(base.dark, '--color-ok-fg'), '--color-bg-card': '' },
        },
      },
      warnings: [
        'Theme "x" token "--color-text" in "light" mode is not a colour ("url(http://remote.invalid/pixel?user=you)"); refused and filled from fallback.',
        'Theme "x" token "--color-extra" in "light" mode is not a colour ("var(--color-text)"); refused.',
        'Theme "x" token "--color-bg-card" in "dark" mode is not a colour (""); refused and filled from fallback.',
        'Theme "x" is missing token "--color-ok-fg" in "dark" mode; filled from fallback.',
      ],
    },
    {
      name: 'a refused value that the fallback cannot replace either',
      theme: {
        id: 'x',
        name: 'X',
        modes: { light: { ...base.light, '--color-ok-fg': 'image-set("http://remote.invalid/a-very-long-address/x.png" 1x)' }, dark: { ...base.dark } },
      },
      fallback: { id: 'fb', name: 'FB', modes: { light: without(base.light, '--color-ok-fg'), dark: base.dark } },
      warnings: [
        'Theme "x" token "--color-ok-fg" in "light" mode is not a colour ("image-set("http://remote.invalid/a-very-long-address/x.png" …"); refused, and the fallback has no value either.',
      ],
    },
    {
      name: 'a fallback without the token',
      theme: { id: 'x', name: 'X', modes: { light: without(base.light, '--color-ok-fg'), dark: { ...base.dark } } },
      fallback: { id: 'fb', name: 'FB', modes: { light: without(base.light, '--color-ok-fg'), dark: base.dark } },
      warnings: ['Theme "x" is missing token "--color-ok-fg" in "light" mode; and the fallback has no value either.'],
    },
  ];
  it.each(cases)('$name', ({ theme, fallback: fb, warnings }) => {
    expect(normalizeTheme(theme, fb ?? fallback).warnings).toEqual(warnings);
  });

  it('fills from the fallback, keeps extra tokens and drops other fields', () => {
    const input = {
      id: 'mine',
      name: 'Mine',
      extra: true,
      modes: { light: { '--color-extra': 'red' }, dark: {} },
    } as unknown as Theme;
    const { theme, warnings } = normalizeTheme(input, fallback);
    expect(warnings).toHaveLength(42);
    expect(Object.keys(theme)).toEqual(['id', 'name', 'modes']);
    expect(theme.modes.light['--color-extra']).toBe('red');
    expect(theme.modes.dark['--color-bg-card']).toBe(fallback.modes.dark['--color-bg-card']);
    expect(input.modes.dark).toEqual({}); // the input is not changed
  });

  it('never keeps a refused value in the completed theme', () => {
    const input: Theme = {
      id: 'x',
      name: 'X',
      modes: { light: { '--color-text': 'url(http://remote.invalid/a)', '--x': 'expression(1)' }, dark: {} },
    };
    const { theme } = normalizeTheme(input, fallback);
    expect(theme.modes.light['--color-text']).toBe(fallback.modes.light['--color-text']);
    expect(theme.modes.light).not.toHaveProperty('--x');
    expect(JSON.stringify(theme)).not.toContain('remote.invalid');
  });

  it('treats a missing mode map as empty', () => {
    const input = { id: 'half', name: 'Half', modes: { light: { ...fallback.modes.light } } } as unknown as Theme;
    const { theme, warnings } = normalizeTheme(input, fallback);
    expect(warnings).toHaveLength(21);
    expect(theme.modes.dark).toEqual(fallback.modes.dark);
  });
});

describe('theme list and active theme', () => {
  const custom: Theme = { id: 'custom', name: 'Custom', modes: { light: {}, dark: {} } };
  const list = buildThemeList([custom]);

  it('puts the built-ins first and completes custom themes', () => {
    expect(list.map((t) => t.id)).toEqual([...builtinThemes.map((t) => t.id), 'custom']);
    expect(Object.keys(list[8].modes.dark)).toHaveLength(21);
  });

  it.each([
    ['an existing id', 'nord', 'nord'],
    ['an unknown id falls back to the default', 'gone', 'brisenvolt-default'],
  ])('resolves %s', (_n, id, expected) => {
    expect(resolveActiveTheme(list, id).id).toBe(expected);
  });

  it('takes the first theme when even the default is absent', () => {
    expect(resolveActiveTheme([custom], 'nope').id).toBe('custom');
  });
});

describe('writing tokens on the root element', () => {
  afterEach(() => document.documentElement.removeAttribute('style'));

  it('sets custom properties only, so an imported map cannot restyle the layout', () => {
    const root = document.documentElement;
    applyThemeTokens({ '--color-text': '#123456', display: 'none', color: 'red', '--x': '#654321' });
    expect(root.style.getPropertyValue('--color-text')).toBe('#123456');
    expect(root.style.getPropertyValue('--x')).toBe('#654321');
    expect(root.style.display).toBe('');
    expect(root.style.color).toBe('');
  });

  it('skips values that are not colours', () => {
    applyThemeTokens({ '--color-text': 'url(http://remote.invalid/x)', '--color-bg-card': '#010203' });
    const s = document.documentElement.style;
    expect([s.getPropertyValue('--color-text'), s.getPropertyValue('--color-bg-card')]).toEqual(['', '#010203']);
  });

  it('never removes a property that a later map lacks', () => {
    applyThemeTokens({ '--only-here': 'tan' });
    applyThemeTokens({ '--color-text': 'teal' });
    expect(document.documentElement.style.getPropertyValue('--only-here')).toBe('tan');
  });

  it('writes the fonts with px sizes', () => {
    applyFontTokens({ family: 'Inter', sizePx: 15 }, { family: 'Iosevka', sizePx: 12 });
    const s = document.documentElement.style;
    expect([s.getPropertyValue('--font-ui'), s.getPropertyValue('--font-ui-size')]).toEqual(['Inter', '15px']);
    expect([s.getPropertyValue('--font-mono'), s.getPropertyValue('--font-mono-size')]).toEqual(['Iosevka', '12px']);
  });
});
