import { createComputed, createEffect, createSignal, on, onCleanup, onMount, Show, type JSX } from 'solid-js';
import { errorText } from '../host';
import type { ConfirmRequest } from './confirm';
import { backdropHandlers, createFocusReturn, trapTab } from './dialogFocus';
import { scrollRegion } from './scrollRegion';
import './dialog.css';
import './confirm-dialog.css';

export interface ConfirmDialogProps {
  request: ConfirmRequest | undefined;
  onClose(): void;
}

export function ConfirmDialog(props: ConfirmDialogProps): JSX.Element {
  const [busy, setBusy] = createSignal(false);
  const [failure, setFailure] = createSignal<string | undefined>(undefined);

  createComputed(
    on(
      () => props.request,
      () => {
        setBusy(false);
        setFailure(undefined);
      },
    ),
  );

  const close = () => {
    if (props.request && !busy()) props.onClose();
  };

  // The request last shown, and whether its confirmation succeeded: they decide where the
  // focus goes once the dialog has closed.
  let shown: ConfirmRequest | undefined;
  let succeeded = false;
  createComputed(
    on(
      () => props.request,
      (request) => {
        if (request) {
          shown = request;
          succeeded = false;
        }
      },
    ),
  );
  createFocusReturn(
    () => props.request !== undefined,
    (opener) => {
      const after = shown?.focusAfter?.() ?? undefined;
      if (succeeded) return after ?? opener;
      return opener?.isConnected ? opener : after;
    },
  );
  let panel: HTMLDivElement | undefined;

  onMount(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
      else if (props.request && panel?.isConnected) trapTab(panel, event);
    };
    window.addEventListener('keydown', onKey);
    onCleanup(() => window.removeEventListener('keydown', onKey));
  });

  async function confirm(request: ConfirmRequest) {
    if (busy() || request.confirmDisabled?.() === true) return;
    setBusy(true);
    try {
      await request.onConfirm();
    } catch (error) {
      // A request replaced meanwhile has its own state; this outcome no longer concerns it.
      if (props.request !== request) return;
      setBusy(false);
      setFailure(errorText(error));
      return;
    }
    if (props.request !== request) return;
    setBusy(false);
    succeeded = true;
    props.onClose();
  }

  return (
    // Keyed: each request builds its own panel, so focus and state start afresh.
    <Show when={props.request} keyed>
      {(request) => (
        <Panel
          ref={(el) => (panel = el)}
          request={request}
          busy={busy()}
          failure={failure()}
          onOverlay={close}
          onCancel={() => props.onClose()}
          onConfirm={() => void confirm(request)}
        />
      )}
    </Show>
  );
}

interface PanelProps {
  ref(panel: HTMLDivElement): void;
  request: ConfirmRequest;
  busy: boolean;
  failure: string | undefined;
  onOverlay(): void;
  onCancel(): void;
  onConfirm(): void;
}

function Panel(props: PanelProps): JSX.Element {
  let cancel: HTMLButtonElement | undefined;
  // The body scrolls when it does not fit, and so may parts of it that a request marks with
  // data-scroll-region (its value names them): bodies are built outside any owner.
  const body = (el: HTMLDivElement) => {
    scrollRegion(el, () => props.request.title);
    onMount(() => {
      for (const part of el.querySelectorAll<HTMLElement>('[data-scroll-region]'))
        scrollRegion(part, () => part.dataset.scrollRegion ?? '');
    });
  };
  onMount(() => cancel?.focus());
  let closeButton: HTMLButtonElement | undefined;
  // "Close" replaces the button that had the focus: it takes the focus over.
  createEffect(on(() => props.failure !== undefined, (failed) => failed && closeButton?.focus(), { defer: true }));
  const danger = () => props.request.confirmTone === 'danger';
  const backdrop = backdropHandlers(() => props.onOverlay());

  return (
    <div
      class="confirm-dialog__overlay"
      onPointerDown={backdrop.onPointerDown}
      onPointerUp={backdrop.onPointerUp}
      onClick={backdrop.onClick}
    >
      <div
        ref={(el) => props.ref(el)}
        class="confirm-dialog__panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
      >
        <h2 id="confirm-dialog-title" class="confirm-dialog__title">
          {props.request.title}
        </h2>
        <div class="confirm-dialog__body" ref={body}>
          {props.request.body}
        </div>
        <Show when={props.failure !== undefined}>
          <div class="banner banner--error" role="alert" ref={(el) => scrollRegion(el, undefined)}>
            {props.failure}
          </div>
        </Show>
        <div class="confirm-dialog__actions">
          <Show
            when={props.failure === undefined}
            fallback={
              <button ref={closeButton} type="button" class="btn" onClick={() => props.onCancel()}>
                Close
              </button>
            }
          >
            <button ref={cancel} type="button" class="btn" disabled={props.busy} onClick={() => props.onCancel()}>
              Cancel
            </button>
            <button
              type="button"
              class={danger() ? 'btn btn--danger' : 'btn btn--primary'}
              disabled={props.busy || props.request.confirmDisabled?.() === true}
              onClick={() => props.onConfirm()}
            >
              {props.busy && props.request.busyLabel !== undefined ? props.request.busyLabel : props.request.confirmLabel}
            </button>
          </Show>
        </div>
      </div>
    </div>
  );
}
