// Rows that open on a click open from the keyboard too.

/** True for the keys that activate a focused row: Enter and Space. */
export function isActivationKey(event: KeyboardEvent): boolean {
  return event.key === 'Enter' || event.key === ' ';
}

/**
 * A keydown handler for a focusable row: Enter or Space on the row itself runs `open`. Keys
 * aimed at a control inside the row (its own buttons, a checkbox) are left to that control.
 */
export function activateOnKey(open: () => void) {
  return (event: KeyboardEvent & { currentTarget: Element; target: Element }) => {
    if (event.target !== event.currentTarget || !isActivationKey(event)) return;
    event.preventDefault();
    open();
  };
}
