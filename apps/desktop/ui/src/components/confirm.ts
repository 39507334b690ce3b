import type { JSX } from 'solid-js';

/** What a view hands to the page's one confirmation dialog. */
export interface ConfirmRequest {
  title: string;
  body: JSX.Element;
  confirmLabel: string;
  /** "danger" gives the danger button; anything else the primary one. */
  confirmTone?: string;
  /** Completes, or fails with an error whose text the dialog shows. */
  onConfirm(): Promise<void> | void;
  /** While it returns true the confirm button is disabled. */
  confirmDisabled?(): boolean;
  /** The confirm button's text while `onConfirm` runs. */
  busyLabel?: string;
  /**
   * Where the focus goes after `onConfirm` succeeded, and after any close when the element that
   * opened the dialog has left the page.
   */
  focusAfter?(): HTMLElement | null | undefined;
}
