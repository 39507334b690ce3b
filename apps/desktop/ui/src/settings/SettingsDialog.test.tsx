import { render } from '@solidjs/testing-library';
import { createSignal } from 'solid-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Preferences, Theme } from '../commands';
import { flush, installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { clickLikeUser, drag } from '../testing/pointer';
import { builtinThemes, defaultPreferences } from '../theme/engine';
import { ThemeProvider } from '../theme/ThemeProvider';
import { SettingsDialog } from './SettingsDialog';

const custom: Theme = {
  id: 'Nord', // differs from a built-in id only by case: still custom
  name: 'My Nord',
  modes: { light: { '--color-text': '#010101' }, dark: { '--color-text': '#020202' } },
};

let bridge: FakeBridge;
let customThemes: Theme[];

beforeEach(() => {
  customThemes = [custom];
  bridge = installFakeBridge({
    get_preferences: () => structuredClone(defaultPreferences),
    list_custom_themes: () => customThemes,
    set_preferences: () => null,
    remove_custom_theme: (args) => {
      customThemes = customThemes.filter((t) => t.id !== args.id);
      return true;
    },
  });
});

afterEach(() => {
  bridge.uninstall();
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('style');
});

async function setup() {
  const [open, setOpen] = createSignal(true);
  const onClose = vi.fn(() => setOpen(false));
  render(() => (
    <ThemeProvider>
      <SettingsDialog open={open()} onClose={onClose} />
    </ThemeProvider>
  ));
  await flush(10);
  const $ = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
  const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
  const saved = () => bridge.of('set_preferences').map((c) => c.args.preferences as Preferences);
  const commitSize = (label: string, value: string) => {
    const input = $<HTMLInputElement>(`input[aria-label="${label}"]`)!;
    input.value = value;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return input;
  };
  return { open, setOpen, onClose, $, $$, saved, commitSize };
}

describe('SettingsDialog', () => {
  it('opens with the focus on "×"; Escape and the overlay close it, a click in the panel does not', async () => {
    const t = await setup();
    expect(document.activeElement).toBe(t.$('button[aria-label="Close settings"]'));
    clickLikeUser(t.$('.settings-dialog__panel')!);
    expect(t.onClose).not.toHaveBeenCalled();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(t.onClose).toHaveBeenCalledTimes(1);
    expect(t.$('.settings-dialog__overlay')).toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(t.onClose).toHaveBeenCalledTimes(1);

    t.setOpen(true);
    await flush();
    expect(document.activeElement).toBe(t.$('button[aria-label="Close settings"]'));
    clickLikeUser(t.$('.settings-dialog__overlay')!);
    expect(t.onClose).toHaveBeenCalledTimes(2);
  });

  it('lists the built-in themes, then the custom ones; a click activates only that card', async () => {
    const t = await setup();
    const cards = t.$$('.settings-dialog__theme-card');
    expect(cards.map((c) => c.title)).toEqual([...builtinThemes.map((b) => b.name), 'My Nord']);
    expect(t.$$('.settings-dialog__custom-name').map((e) => e.textContent)).toEqual(['My Nord']);
    cards[2].click();
    expect(t.$$('.settings-dialog__theme-card.is-active').map((c) => c.title)).toEqual(['Nord']);
    expect(cards[2].getAttribute('aria-pressed')).toBe('true');
    expect(t.saved().at(-1)!.themeId).toBe('nord');
    expect(t.open()).toBe(true);
  });

  it('the reply of list_custom_themes keeps the cards already shown, and a press made on one', async () => {
    bridge.uninstall();
    // list_custom_themes stays unanswered until the test answers it.
    bridge = installFakeBridge({
      get_preferences: () => structuredClone(defaultPreferences),
      set_preferences: () => null,
    });
    const t = await setup();
    const shown = t.$$('.settings-dialog__theme-card');
    expect(shown.map((c) => c.title)).toEqual(builtinThemes.map((b) => b.name));
    shown[2].click();
    bridge.of('list_custom_themes')[0].resolve([custom]);
    await flush(10);
    const cards = t.$$('.settings-dialog__theme-card');
    expect(cards.map((c) => c.title)).toEqual([...builtinThemes.map((b) => b.name), 'My Nord']);
    expect(shown.every((card, i) => card === cards[i])).toBe(true);
    expect(t.$$('.settings-dialog__theme-card.is-active')).toEqual([shown[2]]);
    expect(t.saved().at(-1)!.themeId).toBe('nord');
  });

  it('hovering previews a theme and leaving restores the active one, without saving', async () => {
    const t = await setup();
    const text = () => document.documentElement.style.getPropertyValue('--color-text');
    const activeText = text();
    const card = t.$$('.settings-dialog__theme-card')[1];
    card.dispatchEvent(new Event('pointerenter'));
    const dracula = builtinThemes[1].modes.light['--color-text'];
    expect(text()).toBe(dracula);
    card.dispatchEvent(new Event('pointerleave'));
    expect(text()).toBe(activeText);
    expect(t.saved()).toHaveLength(0);
  });

  it.each([
    { name: 'Escape', close: () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })) },
    { name: 'the close button', close: () => document.querySelector<HTMLElement>('.settings-dialog__close')!.click() },
    { name: 'the backdrop', close: () => clickLikeUser(document.querySelector<HTMLElement>('.settings-dialog__overlay')!) },
  ])('closing with $name during a preview restores the saved theme', async ({ close }) => {
    const t = await setup();
    const text = () => document.documentElement.style.getPropertyValue('--color-text');
    const saved = text();
    t.$$('.settings-dialog__theme-card')[1].dispatchEvent(new Event('pointerenter'));
    expect(text()).toBe(builtinThemes[1].modes.light['--color-text']);
    close();
    await flush();
    expect(t.$('.settings-dialog__overlay')).toBeNull();
    expect(text()).toBe(saved);
    expect(t.saved()).toHaveLength(0);
  });

  it.each([
    { name: 'a text selection that ends on the backdrop', from: 'input', to: 'overlay' },
    { name: 'a press on the backdrop released in the panel', from: 'overlay', to: 'input' },
  ])('$name keeps the dialog open', async ({ from, to }) => {
    const t = await setup();
    const at = (which: string) => t.$(which === 'input' ? 'input[aria-label="UI font size"]' : '.settings-dialog__overlay')!;
    drag(at(from), at(to));
    expect(t.onClose).not.toHaveBeenCalled();
  });

  it('Tab stays inside the dialog, and closing gives the focus back to the opener', async () => {
    const opener = document.createElement('button');
    opener.textContent = '⚙';
    document.body.append(opener);
    const [open, setOpen] = createSignal(false);
    render(() => (
      <ThemeProvider>
        <SettingsDialog open={open()} onClose={() => setOpen(false)} />
      </ThemeProvider>
    ));
    await flush(10);
    opener.focus();
    setOpen(true);
    await flush();
    const close = document.querySelector<HTMLElement>('.settings-dialog__close')!;
    expect(document.activeElement).toBe(close);
    const tab = (shiftKey: boolean) => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, cancelable: true }));
    tab(true);
    const last = [...document.querySelectorAll<HTMLElement>('.settings-dialog__panel button')].at(-1)!;
    expect(document.activeElement).toBe(last);
    tab(false);
    expect(document.activeElement).toBe(close);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flush();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    { label: 'UI font size', typed: '30', stored: 24, which: 'uiFont' as const },
    { label: 'UI font size', typed: '8', stored: 10, which: 'uiFont' as const },
    { label: 'Mono font size', typed: '', stored: 10, which: 'monoFont' as const },
    { label: 'Mono font size', typed: '12.5', stored: 13, which: 'monoFont' as const },
  ])('$label "$typed" is shown and saved as $stored', async ({ label, typed, stored, which }) => {
    const t = await setup();
    const input = t.commitSize(label, typed);
    await flush();
    expect(input.value).toBe(String(stored));
    expect(t.saved().at(-1)![which].sizePx).toBe(stored);
    expect(document.documentElement.style.getPropertyValue(which === 'uiFont' ? '--font-ui-size' : '--font-mono-size')).toBe(`${stored}px`);
  });

  it('typing past the limit twice still shows the stored size', async () => {
    const t = await setup();
    t.commitSize('UI font size', '30');
    const input = t.commitSize('UI font size', '40');
    expect(input.value).toBe('24');
  });

  it('a family change saves only the family; a colour scheme click sets the scheme', async () => {
    const t = await setup();
    const select = t.$<HTMLSelectElement>('select[aria-label="Mono font family"]')!;
    expect(select.value).toBe(defaultPreferences.monoFont.family);
    select.value = '"Hack", monospace';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    expect(t.saved().at(-1)!.monoFont).toEqual({ family: '"Hack", monospace', sizePx: 13 });
    const dark = t.$$('.settings-dialog__segment').find((b) => b.textContent === 'Dark')!;
    dark.click();
    expect(t.saved().at(-1)!.colorScheme).toBe('dark');
    expect(dark.className).toContain('is-active');
  });

  it('a cancelled import shows "No file selected." across a reopen until the next import', async () => {
    const t = await setup();
    bridge.handle('dialog|open', () => null);
    const importButton = () => t.$$('button').find((b) => b.textContent === 'Import theme…')!;
    importButton().click();
    await flush();
    expect(t.$('.banner.banner--error[role="alert"]')!.textContent).toBe('No file selected.');
    t.setOpen(false);
    t.setOpen(true);
    await flush();
    expect(t.$('.banner--error')!.textContent).toBe('No file selected.');

    bridge.handle('dialog|open', () => '/t/theme.json');
    bridge.handle('import_theme_file', () => ({ id: 'half', name: 'Half', modes: { light: {}, dark: {} } }));
    importButton().click();
    await flush(10);
    expect(t.$('.banner--error')).toBeNull();
    const warnings = t.$$('.banner--warn[role="status"] > div');
    expect(warnings).toHaveLength(42);
    expect(warnings[0].textContent).toBe(
      'Theme "half" is missing token "--color-component-base" in "light" mode; filled from fallback.',
    );
    t.$<HTMLButtonElement>('button[aria-label="Dismiss import warnings"]')!.click();
    expect(t.$('.banner--warn')).toBeNull();
  });

  it('a refused import shows the backend text', async () => {
    const t = await setup();
    bridge.handle('dialog|open', () => '/t/nord.json');
    bridge.handle('import_theme_file', () => {
      throw 'cannot import theme "nord": a built-in theme has that id';
    });
    t.$$('button').find((b) => b.textContent === 'Import theme…')!.click();
    await flush(10);
    expect(t.$('.banner--error')!.textContent).toBe('cannot import theme "nord": a built-in theme has that id');
  });

  it('removing the active custom theme falls back to the default; none left shows the empty text', async () => {
    const t = await setup();
    t.$$('.settings-dialog__theme-card').at(-1)!.click();
    expect(t.saved().at(-1)!.themeId).toBe('Nord');
    t.$<HTMLButtonElement>('button[aria-label="Remove theme My Nord"]')!.click();
    await flush(10);
    expect(bridge.of('remove_custom_theme')[0].args).toEqual({ id: 'Nord' });
    expect(t.saved().at(-1)!.themeId).toBe('brisenvolt-default');
    expect(t.$('.settings-dialog__empty')!.textContent).toBe('No custom themes installed.');
    expect(t.$$('.settings-dialog__theme-card.is-active').map((c) => c.title)).toEqual(['Brisenvolt Default']);
  });
});
