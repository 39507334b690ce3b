import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, type JSX } from 'solid-js';
import type { ColorScheme, Theme } from '../commands';
import { backdropHandlers, createFocusReturn, trapTab } from '../components/dialogFocus';
import { builtinThemeIds } from '../theme/engine';
import { useTheme } from '../theme/ThemeProvider';
import { clampFontSize, MAX_FONT_SIZE, MIN_FONT_SIZE } from './fontSize';
import '../components/dialog.css';
import './settings-dialog.css';

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
}

export interface FontOption {
  label: string;
  family: string;
}

export const uiFontOptions: readonly FontOption[] = [
  { label: 'System UI (default)', family: 'system-ui, -apple-system, "Segoe UI", "Cantarell", "Ubuntu", sans-serif' },
  { label: 'Inter', family: '"Inter", sans-serif' },
  { label: 'Geist', family: '"Geist", sans-serif' },
  { label: 'Roboto', family: '"Roboto", sans-serif' },
  { label: 'SF Pro', family: '"SF Pro Display", "SF Pro Text", sans-serif' },
  { label: 'Noto Sans', family: '"Noto Sans", "Noto Sans CJK", sans-serif' },
];

export const monoFontOptions: readonly FontOption[] = [
  { label: 'JetBrains Mono / Fira Code (default)', family: 'ui-monospace, "JetBrains Mono", "Fira Code", monospace' },
  { label: 'Cascadia Code', family: '"Cascadia Code", monospace' },
  { label: 'Hack', family: '"Hack", monospace' },
  { label: 'Source Code Pro', family: '"Source Code Pro", monospace' },
  { label: 'IBM Plex Mono', family: '"IBM Plex Mono", monospace' },
  { label: 'Iosevka', family: '"Iosevka", monospace' },
];

export const colorSchemeOptions: readonly { label: string; value: ColorScheme }[] = [
  { label: 'Light', value: 'light' },
  { label: 'Dark', value: 'dark' },
  { label: 'System', value: 'system' },
];

export const swatchTokens = ['--color-bg-window', '--color-component-selected-bg', '--color-text'] as const;

export function SettingsDialog(props: SettingsDialogProps): JSX.Element {
  const theme = useTheme();
  // Kept while the dialog is closed: a failed import is still reported when it reopens.
  const [importError, setImportError] = createSignal<string | undefined>(undefined);
  const [importWarnings, setImportWarnings] = createSignal<string[]>([]);

  const customThemes = createMemo(() => theme.themes().filter((t) => !builtinThemeIds.has(t.id)));
  // The cards are keyed by theme id: a reload of the list brings new theme objects, and cards
  // made anew for them would drop a press (or a test's element) that was on its way.
  const themeIds = createMemo(() => theme.themes().map((t) => t.id));

  let closeButton: HTMLButtonElement | undefined;
  let panel: HTMLDivElement | undefined;
  createFocusReturn(() => props.open);
  createEffect(
    on(
      () => props.open,
      (open, wasOpen) => {
        if (open) queueMicrotask(() => closeButton?.focus());
        // A card under the pointer gets no pointer leave when the dialog goes: undo its preview.
        else if (wasOpen) theme.previewTheme(null);
      },
    ),
  );
  const backdrop = backdropHandlers(() => props.onClose());

  onMount(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!props.open) return;
      if (event.key === 'Escape') props.onClose();
      else if (panel?.isConnected) trapTab(panel, event);
    };
    window.addEventListener('keydown', onKey);
    onCleanup(() => window.removeEventListener('keydown', onKey));
  });

  async function importTheme() {
    setImportError(undefined);
    setImportWarnings([]);
    const result = await theme.importTheme();
    if (result.ok) setImportWarnings(result.warnings);
    else setImportError(result.error);
  }

  function sizeChanged(event: Event & { currentTarget: HTMLInputElement }, which: 'ui' | 'mono') {
    const input = event.currentTarget;
    const sizePx = clampFontSize(input.value);
    // The field shows what is stored, even when the stored size does not change.
    input.value = String(sizePx);
    if (which === 'ui') theme.setUiFont({ sizePx });
    else theme.setMonoFont({ sizePx });
  }

  const swatch = (t: Theme, token: string) => t.modes[theme.effectiveScheme()]?.[token] ?? 'transparent';

  return (
    <Show when={props.open}>
      <div
        class="settings-dialog__overlay"
        role="presentation"
        onPointerDown={backdrop.onPointerDown}
        onPointerUp={backdrop.onPointerUp}
        onClick={backdrop.onClick}
      >
        <div
          ref={panel}
          class="settings-dialog__panel"
          role="dialog"
          aria-modal="true"
          aria-labelledby="settings-dialog-title"
        >
          <div class="settings-dialog__header">
            <h2 id="settings-dialog-title" class="settings-dialog__title">
              Settings
            </h2>
            <button
              ref={closeButton}
              type="button"
              class="btn btn--small settings-dialog__close"
              aria-label="Close settings"
              onClick={() => props.onClose()}
            >
              ×
            </button>
          </div>
          <div class="settings-dialog__body">
            <section class="settings-dialog__section">
              <h3 class="settings-dialog__section-title">Theme</h3>
              <div class="settings-dialog__theme-grid">
                <For each={themeIds()}>
                  {(id) => {
                    // The row's theme follows the list; one that has just left it stays until
                    // the row goes.
                    const current = createMemo<Theme>(
                      (last) => theme.themes().find((x) => x.id === id) ?? last,
                      theme.themes().find((x) => x.id === id)!,
                    );
                    const active = () => theme.activeTheme().id === id;
                    return (
                      <button
                        type="button"
                        class="settings-dialog__theme-card"
                        classList={{ 'is-active': active() }}
                        title={current().name}
                        aria-pressed={active() ? 'true' : 'false'}
                        aria-label={`Select theme ${current().name}`}
                        onPointerEnter={() => theme.previewTheme(id)}
                        onPointerLeave={() => theme.previewTheme(null)}
                        onClick={() => theme.setTheme(id)}
                      >
                        <span class="settings-dialog__swatches">
                          <For each={swatchTokens}>
                            {(token) => (
                              <span
                                class="settings-dialog__swatch"
                                aria-hidden="true"
                                style={{ background: swatch(current(), token) }}
                              />
                            )}
                          </For>
                        </span>
                        <span class="settings-dialog__theme-name">{current().name}</span>
                      </button>
                    );
                  }}
                </For>
              </div>
            </section>

            <section class="settings-dialog__section">
              <h3 class="settings-dialog__section-title">Color scheme</h3>
              <div class="settings-dialog__segmented" role="group" aria-label="Color scheme">
                <For each={colorSchemeOptions}>
                  {(option) => {
                    const active = () => theme.preferences.colorScheme === option.value;
                    return (
                      <button
                        type="button"
                        class="btn settings-dialog__segment"
                        classList={{ 'is-active': active() }}
                        aria-pressed={active() ? 'true' : 'false'}
                        onClick={() => theme.setColorScheme(option.value)}
                      >
                        {option.label}
                      </button>
                    );
                  }}
                </For>
              </div>
            </section>

            <FontSection
              title="UI font"
              options={uiFontOptions}
              familyLabel="UI font family"
              sizeLabel="UI font size"
              family={theme.preferences.uiFont.family}
              size={theme.preferences.uiFont.sizePx}
              onFamily={(family) => theme.setUiFont({ family })}
              onSize={(event) => sizeChanged(event, 'ui')}
            />
            <FontSection
              title="Monospace font"
              options={monoFontOptions}
              familyLabel="Mono font family"
              sizeLabel="Mono font size"
              family={theme.preferences.monoFont.family}
              size={theme.preferences.monoFont.sizePx}
              onFamily={(family) => theme.setMonoFont({ family })}
              onSize={(event) => sizeChanged(event, 'mono')}
            />

            <section class="settings-dialog__section">
              <h3 class="settings-dialog__section-title">Custom themes</h3>
              <div class="settings-dialog__custom-actions">
                <button type="button" class="btn" onClick={() => void importTheme()}>
                  Import theme…
                </button>
              </div>
              <Show when={importError() !== undefined}>
                <div class="banner banner--error" role="alert">
                  {importError()}
                </div>
              </Show>
              <Show when={importWarnings().length > 0}>
                <div class="banner banner--warn" role="status">
                  <For each={importWarnings()}>{(warning) => <div>{warning}</div>}</For>
                  <button
                    type="button"
                    class="btn btn--tiny settings-dialog__dismiss"
                    aria-label="Dismiss import warnings"
                    onClick={() => setImportWarnings([])}
                  >
                    Dismiss
                  </button>
                </div>
              </Show>
              <Show
                when={customThemes().length > 0}
                fallback={<p class="empty settings-dialog__empty">No custom themes installed.</p>}
              >
                <ul class="settings-dialog__custom-list">
                  <For each={customThemes()}>
                    {(t) => (
                      <li class="settings-dialog__custom-item">
                        <span class="settings-dialog__custom-name" title={t.name}>
                          {t.name}
                        </span>
                        <button
                          type="button"
                          class="btn btn--tiny"
                          aria-label={`Remove theme ${t.name}`}
                          onClick={() => void theme.removeCustomTheme(t.id).catch(() => {})}
                        >
                          Remove
                        </button>
                      </li>
                    )}
                  </For>
                </ul>
              </Show>
            </section>
          </div>
        </div>
      </div>
    </Show>
  );
}

interface FontSectionProps {
  title: string;
  options: readonly FontOption[];
  familyLabel: string;
  sizeLabel: string;
  family: string;
  size: number;
  onFamily(family: string): void;
  onSize(event: Event & { currentTarget: HTMLInputElement }): void;
}

function FontSection(props: FontSectionProps): JSX.Element {
  return (
    <section class="settings-dialog__section">
      <h3 class="settings-dialog__section-title">{props.title}</h3>
      <div class="settings-dialog__font-row">
        <select
          class="settings-dialog__select"
          aria-label={props.familyLabel}
          value={props.family}
          onChange={(event) => props.onFamily(event.currentTarget.value)}
        >
          <For each={props.options}>{(option) => <option value={option.family}>{option.label}</option>}</For>
        </select>
        <div class="settings-dialog__size-control">
          <span class="settings-dialog__size-label">Size</span>
          <input
            type="number"
            class="settings-dialog__size-input"
            aria-label={props.sizeLabel}
            min={MIN_FONT_SIZE}
            max={MAX_FONT_SIZE}
            value={props.size}
            onChange={(event) => props.onSize(event)}
          />
          <span class="settings-dialog__size-unit">px</span>
        </div>
      </div>
    </section>
  );
}
