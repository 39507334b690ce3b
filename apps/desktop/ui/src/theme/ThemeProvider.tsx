import {
  createContext,
  createMemo,
  createRenderEffect,
  createSignal,
  onCleanup,
  onMount,
  useContext,
  type Accessor,
  type JSX,
} from 'solid-js';
import { createStore, unwrap } from 'solid-js/store';
import * as commands from '../commands';
import type { ColorScheme, FontPref, Preferences, Theme } from '../commands';
import { errorText, openDialog } from '../host';
import {
  applyColorScheme,
  applyFontTokens,
  applyThemeTokens,
  buildThemeList,
  defaultPreferences,
  defaultThemeId,
  fallbackTheme,
  normalizeTheme,
  resolveActiveTheme,
} from './engine';

export type ImportResult =
  | { ok: false; error: string }
  | { ok: true; theme: Theme; warnings: string[] };

export interface ThemeContextValue {
  preferences: Preferences;
  themes: Accessor<Theme[]>;
  activeTheme: Accessor<Theme>;
  effectiveScheme: Accessor<'light' | 'dark'>;
  setTheme(id: string): void;
  setColorScheme(scheme: ColorScheme): void;
  setUiFont(font: Partial<FontPref>): void;
  setMonoFont(font: Partial<FontPref>): void;
  previewTheme(id: string | null): void;
  importTheme(): Promise<ImportResult>;
  removeCustomTheme(id: string): Promise<void>;
}

const ThemeContext = createContext<ThemeContextValue>();

type TouchedField =
  | 'themeId'
  | 'colorScheme'
  | 'uiFont.family'
  | 'uiFont.sizePx'
  | 'monoFont.family'
  | 'monoFont.sizePx';

function copyPreferences(p: Preferences): Preferences {
  return {
    themeId: p.themeId,
    colorScheme: p.colorScheme,
    uiFont: { family: p.uiFont.family, sizePx: p.uiFont.sizePx },
    monoFont: { family: p.monoFont.family, sizePx: p.monoFont.sizePx },
  };
}

function systemDarkQuery(): MediaQueryList | undefined {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return undefined;
  return window.matchMedia('(prefers-color-scheme: dark)');
}

export function ThemeProvider(props: { children: JSX.Element }): JSX.Element {
  const [preferences, setPreferences] = createStore<Preferences>(copyPreferences(defaultPreferences));
  const [themes, setThemes] = createSignal<Theme[]>(buildThemeList([]));

  const query = systemDarkQuery();
  const [systemDark, setSystemDark] = createSignal(query?.matches ?? false);
  if (query) {
    const onChange = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    query.addEventListener('change', onChange);
    onCleanup(() => query.removeEventListener('change', onChange));
  }

  const effectiveScheme = createMemo<'light' | 'dark'>(() => {
    const scheme = preferences.colorScheme;
    if (scheme === 'light' || scheme === 'dark') return scheme;
    return systemDark() ? 'dark' : 'light';
  });
  const activeTheme = createMemo(() => resolveActiveTheme(themes(), preferences.themeId));

  createRenderEffect(() => {
    applyThemeTokens(activeTheme().modes[effectiveScheme()]);
    applyColorScheme(effectiveScheme());
    applyFontTokens(preferences.uiFont, preferences.monoFont);
  });

  // Fields changed by a setter before the stored record arrived: those stay as the user set
  // them, the rest come from the store.
  const touched = new Set<TouchedField>();
  let loaded = false;

  function save() {
    commands.setPreferences(copyPreferences(unwrap(preferences))).catch((error: unknown) => {
      console.error('[ThemeProvider] set_preferences failed:', error);
    });
  }

  function touch(...fields: TouchedField[]) {
    if (!loaded) fields.forEach((f) => touched.add(f));
  }

  function setTheme(id: string) {
    touch('themeId');
    setPreferences('themeId', id);
    save();
  }

  function setColorScheme(scheme: ColorScheme) {
    touch('colorScheme');
    setPreferences('colorScheme', scheme);
    save();
  }

  function mergeFont(which: 'uiFont' | 'monoFont', font: Partial<FontPref>) {
    const next = { ...unwrap(preferences)[which] };
    if ('family' in font) {
      touch(`${which}.family`);
      next.family = font.family as string;
    }
    if ('sizePx' in font) {
      touch(`${which}.sizePx`);
      next.sizePx = font.sizePx as number;
    }
    setPreferences(which, next);
    save();
  }

  function applyStored(stored: Preferences) {
    if (touched.size === 0) {
      setPreferences(copyPreferences(stored));
      return;
    }
    const current = copyPreferences(unwrap(preferences));
    const merged = copyPreferences(stored);
    if (touched.has('themeId')) merged.themeId = current.themeId;
    if (touched.has('colorScheme')) merged.colorScheme = current.colorScheme;
    if (touched.has('uiFont.family')) merged.uiFont.family = current.uiFont.family;
    if (touched.has('uiFont.sizePx')) merged.uiFont.sizePx = current.uiFont.sizePx;
    if (touched.has('monoFont.family')) merged.monoFont.family = current.monoFont.family;
    if (touched.has('monoFont.sizePx')) merged.monoFont.sizePx = current.monoFont.sizePx;
    setPreferences(merged);
    // Every setter saved the whole record, defaults included: store the merged one instead.
    if (JSON.stringify(merged) !== JSON.stringify(current)) save();
  }

  onMount(() => {
    Promise.all([commands.getPreferences(), commands.listCustomThemes()]).then(
      ([stored, custom]) => {
        loaded = true;
        applyStored(stored);
        setThemes(buildThemeList(custom));
      },
      () => {
        // Defaults and the built-in themes stay.
        loaded = true;
      },
    );
  });

  function previewTheme(id: string | null) {
    const theme = id === null ? activeTheme() : themes().find((t) => t.id === id);
    if (!theme) return;
    applyThemeTokens(theme.modes[effectiveScheme()]);
  }

  async function reloadThemes() {
    setThemes(buildThemeList(await commands.listCustomThemes()));
  }

  async function importTheme(): Promise<ImportResult> {
    try {
      const path = await openDialog({
        multiple: false,
        filters: [{ name: 'Theme JSON', extensions: ['json'] }],
        title: 'Import a theme file',
      });
      if (!path) return { ok: false, error: 'No file selected.' };
      const theme = await commands.importThemeFile(path);
      const { warnings } = normalizeTheme(theme, fallbackTheme());
      await reloadThemes();
      return { ok: true, theme, warnings };
    } catch (error) {
      return { ok: false, error: errorText(error) };
    }
  }

  function removeCustomTheme(id: string): Promise<void> {
    const run = (async () => {
      try {
        await commands.removeCustomTheme(id);
        await reloadThemes();
        if (preferences.themeId === id) setTheme(defaultThemeId);
      } catch (error) {
        console.error('[ThemeProvider] removeCustomTheme failed:', error);
        throw error;
      }
    })();
    // Callers fire and forget; the failure is logged above and stays visible to an awaiting caller.
    run.catch(() => {});
    return run;
  }

  const value: ThemeContextValue = {
    preferences,
    themes,
    activeTheme,
    effectiveScheme,
    setTheme,
    setColorScheme,
    setUiFont: (font) => mergeFont('uiFont', font),
    setMonoFont: (font) => mergeFont('monoFont', font),
    previewTheme,
    importTheme,
    removeCustomTheme,
  };

  return <ThemeContext.Provider value={value}>{props.children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = useContext(ThemeContext);
  if (!context) throw new Error('useTheme must be used inside <ThemeProvider>');
  return context;
}
