// Keyboard and pointer rules shared by the page's modal dialogs: Tab stays inside the open
// dialog, the focus goes back to where it was when the dialog closes, and only a press that
// began on the backdrop closes it.
import { createComputed, on } from 'solid-js';

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements Tab visits inside a dialog, in document order. */
export function focusableWithin(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => !e.hidden && e.tabIndex >= 0);
}

/**
 * Where Tab goes among `count` elements from `current` (-1 when the focus is elsewhere): the
 * next one, wrapping at both ends; or -1 when there is nothing to focus.
 */
export function nextTrapIndex(count: number, current: number, backwards: boolean): number {
  if (count === 0) return -1;
  if (current < 0 || current >= count) return backwards ? count - 1 : 0;
  return backwards ? (current - 1 + count) % count : (current + 1) % count;
}

/** Handles a Tab key for an open dialog; other keys are left alone. */
export function trapTab(panel: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab') return;
  event.preventDefault();
  const list = focusableWithin(panel);
  const active = document.activeElement as HTMLElement | null;
  const next = nextTrapIndex(list.length, active ? list.indexOf(active) : -1, event.shiftKey);
  if (next >= 0) list[next].focus();
}

/**
 * Remembers the focused element when `open` becomes true and gives the focus back when `open`
 * becomes false. `returnTo`, asked at that moment with the remembered element, may name another
 * one; by default the focus goes back to the remembered element if it is still in the page.
 */
export function createFocusReturn(
  open: () => boolean,
  returnTo: (opener: HTMLElement | undefined) => HTMLElement | null | undefined = (opener) => opener,
): void {
  let opener: HTMLElement | undefined;
  createComputed(
    on(open, (isOpen, wasOpen) => {
      if (isOpen && !wasOpen) {
        const active = document.activeElement;
        opener = active instanceof HTMLElement && active !== document.body ? active : undefined;
      } else if (!isOpen && wasOpen) {
        const remembered = opener;
        opener = undefined;
        // After the dialog's markup has gone, and after what closed it has changed the page.
        queueMicrotask(() => {
          const target = returnTo(remembered);
          if (target?.isConnected) target.focus();
        });
      }
    }),
  );
}

/**
 * Handlers for a dialog's backdrop: a click closes only when the press both began and ended on
 * the backdrop itself, so a drag between the panel and the backdrop, either way, keeps the
 * dialog. (The click of such a drag lands on the backdrop, the two ends' common ancestor.)
 */
export function backdropHandlers(close: () => void) {
  let pressedOnBackdrop = false;
  let releasedOnBackdrop = false;
  return {
    onPointerDown(event: PointerEvent) {
      pressedOnBackdrop = event.target === event.currentTarget;
      releasedOnBackdrop = false;
    },
    onPointerUp(event: PointerEvent) {
      releasedOnBackdrop = event.target === event.currentTarget;
    },
    onClick(event: MouseEvent) {
      const both = pressedOnBackdrop && releasedOnBackdrop && event.target === event.currentTarget;
      pressedOnBackdrop = false;
      releasedOnBackdrop = false;
      if (both) close();
    },
  };
}
