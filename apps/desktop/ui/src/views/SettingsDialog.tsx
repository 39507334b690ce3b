import { Show, type JSX } from 'solid-js';

export interface SettingsDialogProps {
  open: boolean;
  onClose(): void;
}

// Placeholder until the settings dialog lands.
export function SettingsDialog(props: SettingsDialogProps): JSX.Element {
  return (
    <Show when={props.open}>
      <div class="settings-placeholder" role="dialog" aria-label="Settings">
        <button type="button" class="btn" onClick={() => props.onClose()}>
          Close
        </button>
      </div>
    </Show>
  );
}
