// Pointer gestures as a browser delivers them: a press on one element, a release on another,
// then a click on the nearest element that holds both.

export function press(target: Element): void {
  target.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
}

export function release(target: Element): void {
  target.dispatchEvent(new MouseEvent('pointerup', { bubbles: true }));
}

/** A click: pressed and released on the same element. */
export function clickLikeUser(target: HTMLElement): void {
  press(target);
  release(target);
  target.click();
}

/** Pressed on `from`, released on `to`: the click lands on the element holding both ends. */
export function drag(from: Element, to: Element): void {
  press(from);
  release(to);
  let common: Element | null = from;
  while (common && !common.contains(to)) common = common.parentElement;
  (common as HTMLElement | null)?.click();
}
