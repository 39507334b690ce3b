// Theme data and the functions that complete themes and write tokens onto the root element.
import type { FontPref, Preferences, Theme, ThemeModes, ThemeTokens } from '../commands';
import { builtinThemes } from './builtinThemes';
import { isCssColour } from './colour';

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

const tokenSet: ReadonlySet<string> = new Set(themeColorTokens);

/** A refused value as a warning quotes it: whole when short, else its start. */
function quoted(value: unknown): string {
  const text = String(value);
  return `"${text.length > 60 ? `${text.slice(0, 60)}…` : text}"`;
}

/**
 * Completes a theme's two modes from the fallback. A value that is not a colour is refused,
 * whatever its key, and a colour token's refused value is filled from the fallback: a theme
 * file must never make the page load anything.
 */
export function normalizeTheme(theme: Theme, fallback: Theme): NormalizedTheme {
  const warnings: string[] = [];
  if (isBlank(theme.id)) warnings.push('Theme id is missing or empty.');
  if (isBlank(theme.name)) warnings.push('Theme name is missing or empty.');
  const modes: ThemeModes = { light: { ...modeMap(theme, 'light') }, dark: { ...modeMap(theme, 'dark') } };
  for (const mode of MODES) {
    const own = modes[mode];
    const backup = modeMap(fallback, mode);
    const refused = new Set<string>();
    for (const [token, value] of Object.entries(own)) {
      if (isCssColour(value)) continue;
      refused.add(token);
      const what = `Theme "${theme.id}" token "${token}" in "${mode}" mode is not a colour (${quoted(value)}); refused`;
      if (tokenSet.has(token) && isCssColour(backup[token])) {
        own[token] = backup[token];
        warnings.push(`${what} and filled from fallback.`);
        continue;
      }
      delete own[token];
      warnings.push(tokenSet.has(token) ? `${what}, and the fallback has no value either.` : `${what}.`);
    }
    for (const token of themeColorTokens) {
      if (refused.has(token) || Object.prototype.hasOwnProperty.call(own, token)) continue;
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
 * properties are skipped, so an imported theme never restyles the page's own layout, and so are
 * values that are not colours, so it never makes the page load anything.
 */
export function applyThemeTokens(tokens: ThemeTokens, root?: HTMLElement): void {
  const style = rootStyle(root);
  if (!style) return;
  for (const [name, value] of Object.entries(tokens)) {
    if (!name.startsWith('--') || !isCssColour(value)) continue;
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
