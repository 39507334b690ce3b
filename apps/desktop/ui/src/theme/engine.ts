// Theme data and the functions that complete themes and write tokens onto the root element.
import type { FontPref, Preferences, Theme, ThemeModes, ThemeTokens } from '../commands';
import { builtinThemes } from './builtinThemes';

export { builtinThemes };

/** The colour tokens every theme defines; their order is the order of the warnings. */
export const themeColorTokens = [
  '--color-component-base',
  '--color-component-hover',
  '--color-component-pressed',
  '--color-component-selected-bg',
  '--color-component-selected-fg',
  '--color-component-focus',
  '--color-component-disabled',
  '--color-component-border',
  '--color-bg-window',
  '--color-bg-sidebar',
  '--color-bg-card',
  '--color-text',
  '--color-text-muted',
  '--color-warn-fg',
  '--color-warn-bg',
  '--color-ok-fg',
  '--color-ok-bg',
  '--color-danger-fg',
  '--color-danger-bg',
  '--color-agent-active',
  '--color-agent-idle',
] as const;

export const defaultThemeId = 'brisenvolt-default';

export const builtinThemeIds: ReadonlySet<string> = new Set(builtinThemes.map((t) => t.id));

export const defaultPreferences: Readonly<Preferences> = Object.freeze({
  themeId: defaultThemeId,
  colorScheme: 'system',
  uiFont: Object.freeze({
    family: 'system-ui, -apple-system, "Segoe UI", "Cantarell", "Ubuntu", sans-serif',
    sizePx: 14,
  }),
  monoFont: Object.freeze({
    family: 'ui-monospace, "JetBrains Mono", "Fira Code", monospace',
    sizePx: 13,
  }),
});

export interface NormalizedTheme {
  theme: Theme;
  warnings: string[];
}

const MODES = ['light', 'dark'] as const;

function isBlank(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

function modeMap(theme: Theme | undefined, mode: keyof ThemeModes): ThemeTokens {
  const modes = theme?.modes as Partial<ThemeModes> | undefined;
  const map = modes?.[mode];
  return map && typeof map === 'object' ? map : {};
}

/** Completes a theme's two modes from the fallback; a present key counts whatever its value. */
export function normalizeTheme(theme: Theme, fallback: Theme): NormalizedTheme {
  const warnings: string[] = [];
  if (isBlank(theme.id)) warnings.push('Theme id is missing or empty.');
  if (isBlank(theme.name)) warnings.push('Theme name is missing or empty.');
  const modes: ThemeModes = { light: { ...modeMap(theme, 'light') }, dark: { ...modeMap(theme, 'dark') } };
  for (const mode of MODES) {
    const own = modes[mode];
    const backup = modeMap(fallback, mode);
    for (const token of themeColorTokens) {
      if (Object.prototype.hasOwnProperty.call(own, token)) continue;
      if (Object.prototype.hasOwnProperty.call(backup, token) && backup[token] !== undefined) {
        own[token] = backup[token];
        warnings.push(
          `Theme "${theme.id}" is missing token "${token}" in "${mode}" mode; filled from fallback.`,
        );
      } else {
        warnings.push(
          `Theme "${theme.id}" is missing token "${token}" in "${mode}" mode; and the fallback has no value either.`,
        );
      }
    }
  }
  return { theme: { id: theme.id, name: theme.name, modes }, warnings };
}

export function fallbackTheme(): Theme {
  return builtinThemes.find((t) => t.id === defaultThemeId) ?? builtinThemes[0];
}

export function buildThemeList(custom: readonly Theme[]): Theme[] {
  const fallback = fallbackTheme();
  return [...builtinThemes, ...custom].map((t) => normalizeTheme(t, fallback).theme);
}

export function resolveActiveTheme(themes: readonly Theme[], id: string): Theme {
  return themes.find((t) => t.id === id) ?? themes.find((t) => t.id === defaultThemeId) ?? themes[0];
}

function rootStyle(root?: HTMLElement): CSSStyleDeclaration | undefined {
  const el = root ?? (typeof document !== 'undefined' ? document.documentElement : undefined);
  return el?.style;
}

/**
 * Sets each custom property of a mode map on the root element. Keys that are not custom
 * properties are skipped: an imported theme must never restyle the page's own layout.
 */
export function applyThemeTokens(tokens: ThemeTokens, root?: HTMLElement): void {
  const style = rootStyle(root);
  if (!style) return;
  for (const [name, value] of Object.entries(tokens)) {
    if (!name.startsWith('--')) continue;
    style.setProperty(name, String(value));
  }
}

/**
 * Tells the engine which scheme the page is in, so that its own parts (form controls, scroll
 * bars) are drawn to match: a dark page over a light native control is unreadable.
 */
export function applyColorScheme(scheme: 'light' | 'dark', root?: HTMLElement): void {
  const style = rootStyle(root);
  style?.setProperty('color-scheme', scheme);
}

export function applyFontTokens(uiFont: FontPref, monoFont: FontPref, root?: HTMLElement): void {
  const style = rootStyle(root);
  if (!style) return;
  style.setProperty('--font-ui', uiFont.family);
  style.setProperty('--font-ui-size', `${uiFont.sizePx}px`);
  style.setProperty('--font-mono', monoFont.family);
  style.setProperty('--font-mono-size', `${monoFont.sizePx}px`);
}
