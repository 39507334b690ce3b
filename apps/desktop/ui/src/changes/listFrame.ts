// The scroll container that the changes lists are windowed against: where its visible part is,
// which card the focus is in, and which card keeps its place on screen when cards above it
// change height. WebKit has no scroll anchoring, so the panel keeps its own anchor.
import { createSignal, onCleanup, onMount } from 'solid-js';

export interface FrameView {
  /** The visible part, in the container's scroll coordinates. */
  top: number;
  bottom: number;
}

/**
 * "unknown" until the panel is mounted; "all" when there is no scroll container or it has no
 * layout (a hidden view), and every card is rendered.
 */
export type FrameState = { kind: 'unknown' } | { kind: 'all' } | { kind: 'view'; view: FrameView };

/** Where the focus is in the panel: a group's card, or its header when `path` is not set. */
export interface FocusSpot {
  group: string;
  path?: string;
}

export interface ListFrame {
  /** Reactive; a new value each time the view is read again. */
  state(): FrameState;
  /** Where a viewport y coordinate lies in the container's scroll coordinates. */
  scrollY(clientY: number): number;
  /** Reads the view again: after a scroll, a resize, or a list that moved. */
  refresh(): void;
  /** A list rendered other rows or changed height: the anchor card is put back in its place. */
  changed(): void;
  /** The last place in the panel that had the focus; reactive. */
  focus(): FocusSpot | undefined;
  noteFocus(target: EventTarget | null): void;
  /** Watches a spacer: one that comes into sight means the window fell behind. */
  watchSpacer(spacer: Element): void;
  unwatchSpacer(spacer: Element): void;
}

const SCROLLING = new Set(['auto', 'scroll', 'overlay']);

function scrollParent(el: HTMLElement): HTMLElement | undefined {
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (SCROLLING.has(getComputedStyle(p).overflowY)) return p;
  }
  return undefined;
}

const sameSpot = (a: FocusSpot | undefined, b: FocusSpot | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.group === b.group && a.path === b.path);

/** Call in the panel's component; `panel` gives its element once it exists. */
export function createListFrame(panel: () => HTMLElement | undefined): ListFrame {
  const [state, setState] = createSignal<FrameState>({ kind: 'unknown' }, { equals: false });
  const [focus, setFocus] = createSignal<FocusSpot | undefined>(undefined, { equals: sameSpot });
  let container: HTMLElement | undefined;
  let spacers: IntersectionObserver | undefined;
  const early = new Set<Element>();
  // The first card in sight, and its distance from the panel's top: a change above it inside the
  // panel moves that distance, and the scroll offset moves with it.
  let anchor: { card: Element; offset: number } | undefined;
  let restoring = false;

  function read(): FrameState {
    if (!container || container.clientHeight === 0) return { kind: 'all' };
    const top = container.scrollTop;
    return { kind: 'view', view: { top, bottom: top + container.clientHeight } };
  }

  function pickAnchor() {
    anchor = undefined;
    const el = panel();
    // At the very top nothing is anchored: the view then shows what is above the list.
    if (!container || !el || container.scrollTop <= 0) return;
    const box = container.getBoundingClientRect();
    const top = box.top + container.clientTop;
    const bottom = top + container.clientHeight;
    for (const card of el.querySelectorAll('article.diff-file')) {
      const r = card.getBoundingClientRect();
      if (r.bottom > top && r.top < bottom) {
        anchor = { card, offset: r.top - el.getBoundingClientRect().top };
        return;
      }
    }
  }

  function restore() {
    restoring = false;
    const el = panel();
    if (container && el && anchor?.card.isConnected) {
      const moved = anchor.card.getBoundingClientRect().top - el.getBoundingClientRect().top - anchor.offset;
      if (Math.abs(moved) >= 0.5) {
        container.scrollTop += moved;
        anchor.offset += moved;
      }
    } else pickAnchor();
    // The lists were placed while the page changed around them: place them again.
    setState(read());
  }

  const onScroll = () => {
    pickAnchor();
    setState(read());
  };

  onMount(() => {
    const el = panel();
    container = el ? scrollParent(el) : undefined;
    setState(read());
    if (!container) return;
    container.addEventListener('scroll', onScroll, { passive: true });
    const scroller = container;
    onCleanup(() => scroller.removeEventListener('scroll', onScroll));
    if (typeof ResizeObserver === 'function') {
      const sizes = new ResizeObserver(() => setState(read()));
      sizes.observe(container);
      onCleanup(() => sizes.disconnect());
    }
    if (typeof IntersectionObserver === 'function') {
      const seen = new IntersectionObserver(
        (entries) => {
          if (entries.some((e) => e.isIntersecting)) setState(read());
        },
        { root: container },
      );
      spacers = seen;
      early.forEach((s) => seen.observe(s));
      early.clear();
      onCleanup(() => seen.disconnect());
    }
  });

  return {
    state,
    scrollY(clientY) {
      if (!container) return clientY;
      return clientY - container.getBoundingClientRect().top - container.clientTop + container.scrollTop;
    },
    refresh: () => setState(read()),
    changed() {
      if (restoring) return;
      restoring = true;
      queueMicrotask(restore);
    },
    focus,
    noteFocus(target) {
      if (!(target instanceof Element)) return;
      const group = target.closest<HTMLElement>('section.diff-group');
      if (!group) return;
      const card = target.closest<HTMLElement>('article.diff-file');
      setFocus({ group: group.dataset.diffGroup ?? '', path: card?.dataset.filePath });
    },
    watchSpacer(spacer) {
      if (spacers) spacers.observe(spacer);
      else early.add(spacer);
    },
    unwatchSpacer(spacer) {
      spacers?.unobserve(spacer);
      early.delete(spacer);
    },
  };
}
