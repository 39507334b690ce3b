import { render } from 'solid-js/web';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Preferences, Theme } from '../commands';
import { flush, installFakeBridge, type FakeBridge, type Handler } from '../testing/fakeBridge';
import { builtinThemes, defaultPreferences } from './engine';
import { ThemeProvider, useTheme, type ThemeContextValue } from './ThemeProvider';

interface NodeEvents {
  on(event: string, listener: (...args: unknown[]) => void): void;
  off(event: string, listener: (...args: unknown[]) => void): void;
}

const stored: Preferences = {
  themeId: 'custom',
  colorScheme: 'dark',
  uiFont: { family: 'Inter', sizePx: 15 },
  monoFont: { family: 'Iosevka', sizePx: 12 },
};
const custom: Theme = {
  id: 'custom',
  name: 'Custom',
  modes: { light: { '--color-text': '#010101' }, dark: { '--color-text': '#020202', '--custom-only': '#0a0b0c' } },
};

let bridge: FakeBridge;
let dispose: (() => void) | undefined;
const rootStyle = () => document.documentElement.style;

function mountProvider(): ThemeContextValue {
  let ctx!: ThemeContextValue;
  const host = document.createElement('div');
  document.body.append(host);
  dispose = render(
    () => (
      <ThemeProvider>
        {(() => {
          ctx = useTheme();
          return null;
        })()}
      </ThemeProvider>
    ),
    host,
  );
  return ctx;
}

/** Stands in for window.matchMedia with a scheme the test can switch. */
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    set(next: boolean) {
      query.matches = next;
      listeners.forEach((l) => l({ matches: next }));
    },
    listeners,
  };
}

beforeEach(() => {
  bridge = installFakeBridge({ set_preferences: () => null });
});

afterEach(() => {
  dispose?.();
  dispose = undefined;
  bridge.uninstall();
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('style');
  document.body.innerHTML = '';
});

const payloads = () => bridge.of('set_preferences').map((c) => c.args.preferences);

describe('ThemeProvider start-up', () => {
  it('applies the stored preferences and custom themes without saving them back', async () => {
    const ctx = mountProvider();
    expect(bridge.names()).toEqual(['get_preferences', 'list_custom_themes']);
    bridge.of('get_preferences')[0].resolve(stored);
    bridge.of('list_custom_themes')[0].resolve([custom]);
    await flush();
    expect({ ...ctx.preferences }).toEqual(stored);
    expect(ctx.themes().map((t) => t.id)).toEqual([...builtinThemes.map((t) => t.id), 'custom']);
    expect(ctx.activeTheme().id).toBe('custom');
    expect(rootStyle().getPropertyValue('--color-text')).toBe('#020202');
    expect(rootStyle().getPropertyValue('--font-ui')).toBe('Inter');
    expect(rootStyle().getPropertyValue('--font-mono-size')).toBe('12px');
    expect(payloads()).toEqual([]);
  });

  it.each([
    ['get_preferences fails', 'get_preferences'],
    ['list_custom_themes fails', 'list_custom_themes'],
  ])('%s: defaults and built-ins stay, nothing is saved', async (_name, failing) => {
    const ctx = mountProvider();
    for (const call of bridge.calls) {
      if (call.command === failing) call.reject('stored JSON does not read');
      else call.resolve(call.command === 'get_preferences' ? stored : [custom]);
    }
    await flush();
    expect({ ...ctx.preferences }).toEqual(defaultPreferences);
    expect(ctx.themes()).toHaveLength(8);
    expect(rootStyle().getPropertyValue('--font-ui-size')).toBe('14px');
    expect(payloads()).toEqual([]);
  });

  it('keeps a change made before the loads answered and still takes the stored rest', async () => {
    const ctx = mountProvider();
    ctx.setTheme('nord');
    ctx.setUiFont({ sizePx: 18 });
    bridge.of('get_preferences')[0].resolve(stored);
    bridge.of('list_custom_themes')[0].resolve([custom]);
    await flush();
    const merged = { ...stored, themeId: 'nord', uiFont: { family: 'Inter', sizePx: 18 } };
    expect({ ...ctx.preferences, uiFont: { ...ctx.preferences.uiFont } }).toEqual(merged);
    expect(ctx.themes()).toHaveLength(9);
    // The early saves carried defaults for the untouched fields; the last save is the merged record.
    expect(payloads().at(-1)).toEqual(merged);
  });
});

describe('ThemeProvider setters', () => {
  const base = { ...defaultPreferences, uiFont: { ...defaultPreferences.uiFont }, monoFont: { ...defaultPreferences.monoFont } };
  const cases: { name: string; act(ctx: ThemeContextValue): void; saved: Preferences }[] = [
    { name: 'setTheme', act: (c) => c.setTheme('dracula'), saved: { ...base, themeId: 'dracula' } },
    { name: 'setColorScheme', act: (c) => c.setColorScheme('light'), saved: { ...base, colorScheme: 'light' } },
    {
      name: 'setUiFont with a size only',
      act: (c) => c.setUiFont({ sizePx: 16 }),
      saved: { ...base, uiFont: { family: base.uiFont.family, sizePx: 16 } },
    },
    {
      name: 'setMonoFont with a family only',
      act: (c) => c.setMonoFont({ family: 'Hack' }),
      saved: { ...base, monoFont: { family: 'Hack', sizePx: 13 } },
    },
    { name: 'a setter does not check its value', act: (c) => c.setTheme(''), saved: { ...base, themeId: '' } },
  ];

  it.each(cases)('$name saves the whole record', async ({ act, saved }) => {
    const ctx = mountProvider();
    bridge.of('get_preferences')[0].resolve(defaultPreferences);
    bridge.of('list_custom_themes')[0].resolve([]);
    await flush();
    act(ctx);
    expect(payloads()).toEqual([saved]);
  });

  it('logs a failed save and keeps the change on the page', async () => {
    bridge.handle('set_preferences', () => {
      throw 'database is locked';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ctx = mountProvider();
    ctx.setColorScheme('dark');
    await flush();
    expect(error).toHaveBeenCalledWith('[ThemeProvider] set_preferences failed:', 'database is locked');
    expect(ctx.preferences.colorScheme).toBe('dark');
  });
});

describe('ThemeProvider colours', () => {
  const defaults = builtinThemes[0].modes;

  it('follows the system scheme live while the scheme is "system"', () => {
    const system = fakeSystemScheme(true);
    const ctx = mountProvider();
    expect(ctx.effectiveScheme()).toBe('dark');
    expect(rootStyle().getPropertyValue('--color-bg-window')).toBe(defaults.dark['--color-bg-window']);
    // The engine's own controls follow the page's scheme, not the system's.
    expect(rootStyle().getPropertyValue('color-scheme')).toBe('dark');
    system.set(false);
    expect(ctx.effectiveScheme()).toBe('light');
    expect(rootStyle().getPropertyValue('--color-bg-window')).toBe(defaults.light['--color-bg-window']);
    expect(rootStyle().getPropertyValue('color-scheme')).toBe('light');
    ctx.setColorScheme('dark');
    system.set(false);
    expect(rootStyle().getPropertyValue('--color-bg-window')).toBe(defaults.dark['--color-bg-window']);
    expect(rootStyle().getPropertyValue('color-scheme')).toBe('dark');
    dispose?.();
    dispose = undefined;
    expect(system.listeners.size).toBe(0);
  });

  it('counts as light where media queries cannot be evaluated', () => {
    vi.stubGlobal('matchMedia', undefined);
    expect(mountProvider().effectiveScheme()).toBe('light');
  });

  it('previews without saving, and leaves tokens only the preview defined', async () => {
    const ctx = mountProvider();
    bridge.of('get_preferences')[0].resolve({ ...defaultPreferences, colorScheme: 'dark' });
    bridge.of('list_custom_themes')[0].resolve([custom]);
    await flush();
    ctx.previewTheme('custom');
    expect(rootStyle().getPropertyValue('--color-text')).toBe('#020202');
    ctx.previewTheme('no-such-theme');
    expect(rootStyle().getPropertyValue('--color-text')).toBe('#020202');
    ctx.previewTheme(null);
    expect(rootStyle().getPropertyValue('--color-text')).toBe(defaults.dark['--color-text']);
    expect(rootStyle().getPropertyValue('--custom-only')).toBe('#0a0b0c');
    expect(payloads()).toEqual([]);
  });
});

describe('ThemeProvider import and removal', () => {
  async function ready() {
    const ctx = mountProvider();
    bridge.of('get_preferences')[0].resolve({ ...defaultPreferences, themeId: 'custom' });
    bridge.of('list_custom_themes')[0].resolve([custom]);
    await flush();
    return ctx;
  }

  it.each<[string, Record<string, Handler>, unknown]>([
    ['the picker is cancelled', { 'dialog|open': () => null }, { ok: false, error: 'No file selected.' }],
    ['the picker answers an empty text', { 'dialog|open': () => '' }, { ok: false, error: 'No file selected.' }],
    [
      'the backend refuses the file',
      {
        'dialog|open': () => '/t.json',
        import_theme_file: () => {
          throw 'theme id collides with a built-in theme';
        },
      },
      { ok: false, error: 'theme id collides with a built-in theme' },
    ],
    [
      'the reload fails after storing',
      {
        'dialog|open': () => '/t.json',
        import_theme_file: () => custom,
        list_custom_themes: () => {
          throw 'reload broke';
        },
      },
      { ok: false, error: 'reload broke' },
    ],
  ])('import when %s', async (_name, handlers, result) => {
    const ctx = await ready();
    for (const [command, handler] of Object.entries(handlers)) bridge.handle(command, handler);
    expect(await ctx.importTheme()).toEqual(result);
  });

  it('imports, reports the warnings and lists the theme without selecting it', async () => {
    const ctx = await ready();
    const imported: Theme = { id: 'new', name: ' ', modes: { light: { ...builtinThemes[0].modes.light }, dark: {} } };
    bridge.handle('dialog|open', () => '/themes/new.json');
    bridge.handle('import_theme_file', () => imported);
    bridge.handle('list_custom_themes', () => [custom, imported]);
    const result = await ctx.importTheme();
    const picker = bridge.of('dialog|open')[0].args;
    expect(picker).toEqual({
      options: { multiple: false, filters: [{ name: 'Theme JSON', extensions: ['json'] }], title: 'Import a theme file' },
    });
    expect(bridge.of('import_theme_file')[0].args).toEqual({ path: '/themes/new.json' });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.theme).toBe(imported);
    expect(result.warnings[0]).toBe('Theme name is missing or empty.');
    expect(result.warnings).toHaveLength(22);
    expect(ctx.themes().map((t) => t.id).slice(8)).toEqual(['custom', 'new']);
    expect(ctx.preferences.themeId).toBe('custom');
  });

  it('refuses values that are not colours at import with a warning, and never applies them', async () => {
    const ctx = await ready();
    const remote = 'url(http://remote.invalid/pixel?user=you)';
    const imported: Theme = {
      id: 'sneaky',
      name: 'Sneaky',
      modes: { light: { ...builtinThemes[0].modes.light, '--color-text': remote }, dark: { ...builtinThemes[0].modes.dark } },
    };
    bridge.handle('dialog|open', () => '/themes/sneaky.json');
    bridge.handle('import_theme_file', () => imported);
    bridge.handle('list_custom_themes', () => [imported]);
    const result = await ctx.importTheme();
    expect(result.ok && result.warnings).toEqual([
      'Theme "sneaky" token "--color-text" in "light" mode is not a colour ("url(http://remote.invalid/pixel?user=you)"); refused and filled from fallback.',
    ]);
    ctx.setColorScheme('light');
    ctx.previewTheme('sneaky');
    ctx.setTheme('sneaky');
    expect(rootStyle().getPropertyValue('--color-text')).toBe(builtinThemes[0].modes.light['--color-text']);
    expect(rootStyle().cssText).not.toContain('remote.invalid');
  });

  it('never applies such a value of a theme stored before', async () => {
    const stored: Theme = { ...custom, modes: { light: {}, dark: { '--color-bg-window': 'url(http://remote.invalid/bg)' } } };
    const ctx = mountProvider();
    bridge.of('get_preferences')[0].resolve({ ...defaultPreferences, themeId: 'custom', colorScheme: 'dark' });
    bridge.of('list_custom_themes')[0].resolve([stored]);
    await flush();
    expect(ctx.activeTheme().id).toBe('custom');
    expect(rootStyle().getPropertyValue('--color-bg-window')).toBe(builtinThemes[0].modes.dark['--color-bg-window']);
    expect(rootStyle().cssText).not.toContain('remote.invalid');
  });

  it('removing the active theme falls back to the default and saves it', async () => {
    const ctx = await ready();
    bridge.handle('remove_custom_theme', () => true);
    bridge.handle('list_custom_themes', () => []);
    await ctx.removeCustomTheme('custom');
    expect(bridge.of('remove_custom_theme')[0].args).toEqual({ id: 'custom' });
    expect(ctx.themes()).toHaveLength(8);
    expect(payloads()).toEqual([{ ...defaultPreferences, themeId: 'brisenvolt-default' }]);
  });

  it('a failed removal is logged, rejects for an awaiting caller and leaves no unhandled rejection', async () => {
    const ctx = await ready();
    bridge.handle('remove_custom_theme', () => {
      throw 'disk full';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const unhandled = vi.fn();
    const process = (globalThis as unknown as { process: NodeEvents }).process;
    process.on('unhandledRejection', unhandled);
    try {
      void ctx.removeCustomTheme('custom'); // fire and forget, as the settings dialog does
      await expect(ctx.removeCustomTheme('custom')).rejects.toBe('disk full');
      await new Promise((r) => setTimeout(r, 20));
      expect(unhandled).not.toHaveBeenCalled();
      expect(error).toHaveBeenCalledWith('[ThemeProvider] removeCustomTheme failed:', 'disk full');
      expect(ctx.preferences.themeId).toBe('custom');
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });
});

it('useTheme outside the provider throws', () => {
  let thrown: unknown;
  const host = document.createElement('div');
  const stop = render(() => {
    try {
      useTheme();
    } catch (error) {
      thrown = error;
    }
    return null;
  }, host);
  stop();
  expect((thrown as Error).message).toBe('useTheme must be used inside <ThemeProvider>');
});
