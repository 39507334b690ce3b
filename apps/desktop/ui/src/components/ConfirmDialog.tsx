import { Show, type JSX } from 'solid-js';
import type { ConfirmRequest } from './confirm';

export interface ConfirmDialogProps {
  request: ConfirmRequest | undefined;
  onClose(): void;
}

// Placeholder until the real dialog lands: shows the request, nothing more.
export function ConfirmDialog(props: ConfirmDialogProps): JSX.Element {
  return (
    <Show when={props.request}>
      {(request) => (
        <div class="confirm-placeholder" role="dialog" aria-label={request().title}>
          {request().title}
        </div>
      )}
    </Show>
  );
}
