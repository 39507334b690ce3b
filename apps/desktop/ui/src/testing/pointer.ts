// Pointer gestures as a browser delivers them: a press, then a click on the element that holds
// both the press and the release.

export function press(target: Element): void {
  target.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
}

/** A click: pressed and released on the same element. */
export function clickLikeUser(target: HTMLElement): void {
  press(target);
  target.click();
}

/** Pressed on `from`, released elsewhere: the click lands on the element holding both ends. */
export function drag(from: Element, common: HTMLElement): void {
  press(from);
  common.click();
}
