// A box that scrolls its content is reached and scrolled from the keyboard only when it can take
// the focus: WebKit, unlike Chromium, never makes a scroller focusable on its own. While its
// content overflows, such a box is a named region in the Tab order; when everything fits it is
// plain again, so that short patches and dialogs add no stops.
import { onCleanup } from 'solid-js';

/** The region's name; undefined keeps the element's own role and name (an alert stays an alert). */
type Label = (() => string) | undefined;
const labels = new WeakMap<Element, { label: Label }>();
// A child's resize is its region's, for regions whose own size is set by the layout around them.
const regionOf = new WeakMap<Element, HTMLElement>();
let sizes: ResizeObserver | undefined;

function update(el: HTMLElement) {
  const entry = labels.get(el);
  if (!entry) return;
  const { label } = entry;
  // A box whose own size stops growing at its limit changes size as its content starts or stops
  // overflowing, so its resizes are the moments to look.
  const scrolls = el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1;
  if (scrolls) {
    if (el.tabIndex !== 0) el.tabIndex = 0;
    if (label) {
      el.setAttribute('role', 'region');
      el.setAttribute('aria-label', label());
    }
  } else if (el.hasAttribute('tabindex')) {
    // The focus stays where it is: a box that has just stopped scrolling loses only its stop.
    el.removeAttribute('tabindex');
    if (label) {
      el.removeAttribute('role');
      el.removeAttribute('aria-label');
    }
  }
}

export interface ScrollRegionOptions {
  /**
   * The box's size is set by the layout around it (the main column), not by what it holds:
   * its children's resizes, and children that come and go, are watched as well.
   */
  fixedSize?: boolean;
}

/** Call from a ref while the element's owner lives. Without layout (no ResizeObserver) it does nothing. */
export function scrollRegion(el: HTMLElement, label: Label, options: ScrollRegionOptions = {}): void {
  if (typeof ResizeObserver !== 'function') return;
  sizes ??= new ResizeObserver((entries) =>
    entries.forEach((e) => update(regionOf.get(e.target) ?? (e.target as HTMLElement))),
  );
  const observer = sizes;
  labels.set(el, { label });
  observer.observe(el);
  onCleanup(() => {
    observer.unobserve(el);
    labels.delete(el);
  });
  if (!options.fixedSize || typeof MutationObserver !== 'function') return;
  const watch = (child: Element) => {
    regionOf.set(child, el);
    observer.observe(child);
  };
  [...el.children].forEach(watch);
  const children = new MutationObserver((records) => {
    for (const r of records) {
      r.addedNodes.forEach((n) => n instanceof Element && watch(n));
      r.removedNodes.forEach((n) => n instanceof Element && observer.unobserve(n));
    }
    update(el);
  });
  children.observe(el, { childList: true });
  onCleanup(() => {
    children.disconnect();
    [...el.children].forEach((c) => observer.unobserve(c));
  });
}
