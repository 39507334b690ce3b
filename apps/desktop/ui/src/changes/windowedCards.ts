// One group's cards, windowed: which of them are rendered, and the heights the spacers stand in
// for. Unmeasured cards are estimated from their patch; rendered ones are measured, and the
// measure is kept by path for as long as the group lives.
import { batch, createEffect, createMemo, createSignal, on, onCleanup, onMount, untrack } from 'solid-js';
import { unwrap } from 'solid-js/store';
import type { FileChange } from '../commands';
import {
  cardWindow,
  defaultMetrics,
  estimateSlot,
  sameWindow,
  slotOffsets,
  type CardMetrics,
  type CardWindow,
  type Range,
} from './cardWindow';
import type { ListFrame } from './listFrame';

export interface WindowedCardsOptions {
  files(): readonly FileChange[];
  /** Changes whenever any file of the list may have changed in place. */
  revision(): number;
  /** The group's name as its section's data-diff-group says it. */
  group(): string;
  frame(): ListFrame | undefined;
  /** The next group's header holds the focus: Shift+Tab comes back to this group's last cards. */
  keepEnd(): boolean;
}

export interface WindowedCards {
  /** The files rendered, in list order. */
  shown(): readonly FileChange[];
  /** The paths of all files of the list. */
  paths(): ReadonlySet<string>;
  layout(): CardWindow;
  /** The spacer height above a rendered file that follows rows not rendered, else 0. */
  gapBefore(path: string): number;
  /** The element after which the first card, or the top spacer, starts. */
  setHeader(el: HTMLElement): void;
  /** Called with each card element as it is created; measures it while it lives. */
  card(el: HTMLElement, file: FileChange): void;
  spacer(el: HTMLElement): void;
}

/** Around a focused card: Shift+Tab and Tab find their next card already rendered. */
const FOCUS_BEFORE = 2;
const FOCUS_AFTER = 3;

const rootFontSize = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 14;

const charWidths = new Map<string, number>();
function charWidth(font: string, fallback: number): number {
  let width = charWidths.get(font);
  if (width === undefined) {
    const ctx = document.createElement('canvas').getContext?.('2d');
    if (!ctx) return fallback;
    ctx.font = font;
    width = ctx.measureText('0'.repeat(64)).width / 64 || fallback;
    charWidths.set(font, width);
  }
  return width;
}

const px = (v: string) => parseFloat(v) || 0;

// Measures move by fractions of a pixel as text lays out; only a real change re-estimates the list.
const sameMetrics = (a: CardMetrics, b: CardMetrics) =>
  Math.abs(a.base - b.base) < 1 &&
  a.gap === b.gap &&
  Math.abs(a.patchLine - b.patchLine) < 0.1 &&
  a.patchPadding === b.patchPadding &&
  a.patchMax === b.patchMax &&
  Math.floor(a.charsPerLine) === Math.floor(b.charsPerLine);

const sameRanges = (a: readonly Range[], b: readonly Range[]) =>
  a.length === b.length && a.every((r, i) => r.start === b[i].start && r.end === b[i].end);

export function createWindowedCards(options: WindowedCardsOptions): WindowedCards {
  const [metrics, setMetrics] = createSignal<CardMetrics>(defaultMetrics(rootFontSize()), { equals: sameMetrics });
  // Slot heights by path, with the patch they were measured with: a new patch is estimated anew.
  const measured = new Map<string, { slot: number; patch: string }>();
  const [measures, setMeasures] = createSignal(0);
  const estimated = new Map<string, { patch: string; metrics: CardMetrics; slot: number }>();
  const filesOf = new WeakMap<Element, FileChange>();
  let header: HTMLElement | undefined;
  let headerGap: number | undefined;

  // Thousands of files are read unwrapped: tracking each field would cost more than the rest of
  // the first display.
  const rows = createMemo(() => {
    const m = metrics();
    options.revision();
    const files = unwrap(options.files());
    const n = files.length;
    const paths = new Array<string>(n);
    const patches = new Array<string>(n);
    const slots = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const file = files[i];
      const path = file.path;
      const patch = file.patch;
      paths[i] = path;
      patches[i] = patch;
      let e = estimated.get(path);
      if (!e || e.patch !== patch || e.metrics !== m) {
        e = { patch, metrics: m, slot: estimateSlot(patch, m) };
        estimated.set(path, e);
      }
      slots[i] = e.slot;
    }
    return { paths, patches, slots };
  });
  const pathSet = createMemo(() => new Set(rows().paths));

  const offsets = createMemo(() => {
    measures();
    const { paths, patches, slots } = rows();
    const heights = new Float64Array(slots.length);
    for (let i = 0; i < slots.length; i++) {
      const m = measured.get(paths[i]);
      heights[i] = m !== undefined && m.patch === patches[i] ? m.slot : slots[i];
    }
    return slotOffsets(heights);
  });

  const keep = createMemo(
    () => {
      const n = rows().paths.length;
      const out: Range[] = [];
      if (options.keepEnd()) out.push({ start: n - FOCUS_AFTER, end: n });
      const spot = options.frame()?.focus();
      if (spot && spot.group === options.group()) {
        if (spot.path === undefined) out.push({ start: 0, end: FOCUS_AFTER });
        else {
          const i = rows().paths.indexOf(spot.path);
          if (i >= 0) out.push({ start: i - FOCUS_BEFORE, end: i + 1 + FOCUS_AFTER });
        }
      }
      return out;
    },
    [],
    { equals: sameRanges },
  );

  // Where the first card starts, in the container's scroll coordinates; unknown until the group
  // is on the page.
  function origin(frame: ListFrame): number | undefined {
    if (!header?.isConnected) return undefined;
    headerGap ??= px(getComputedStyle(header).marginBottom);
    return frame.scrollY(header.getBoundingClientRect().bottom) + headerGap;
  }

  const layout = createMemo(
    (): CardWindow => {
      const all = offsets();
      const frame = options.frame();
      const state = frame?.state() ?? { kind: 'all' };
      const gap = metrics().gap;
      if (!frame || state.kind === 'all') return cardWindow(all, gap, 'all');
      const screen = state.kind === 'view' ? state.view.bottom - state.view.top : window.innerHeight;
      const start = state.kind === 'view' ? untrack(() => origin(frame)) : undefined;
      // Not placed yet: as if the group started at the top of the view, until it is.
      const view =
        state.kind === 'view' && start !== undefined
          ? { top: state.view.top - start - screen, bottom: state.view.bottom - start + screen }
          : { top: 0, bottom: 2 * screen };
      return cardWindow(all, gap, view, keep());
    },
    undefined,
    { equals: sameWindow },
  );

  const shown = createMemo<readonly FileChange[]>(() => {
    const w = layout();
    const files = options.files();
    if (w.ranges.length === 1 && w.ranges[0].start === 0 && w.ranges[0].end === files.length) return files;
    const out: FileChange[] = [];
    for (const r of w.ranges) for (let i = r.start; i < r.end; i++) out.push(files[i]);
    return out;
  });

  const gaps = createMemo(() => {
    const w = layout();
    const paths = rows().paths;
    const out = new Map<string, number>();
    w.between.forEach((h, i) => out.set(paths[w.ranges[i + 1].start], h));
    return out;
  });

  function learn(card: HTMLElement) {
    const pre = card.querySelector<HTMLElement>('pre.diff-file__patch');
    const m = { ...metrics() };
    m.gap = px(getComputedStyle(card).marginBottom);
    m.base = card.getBoundingClientRect().height - (pre ? pre.getBoundingClientRect().height : 0);
    if (pre) {
      const s = getComputedStyle(pre);
      m.patchLine = px(s.lineHeight) || m.patchLine;
      m.patchPadding = px(s.paddingTop) + px(s.paddingBottom);
      m.patchMax = px(s.maxHeight) || m.patchMax;
      const width = pre.clientWidth - px(s.paddingLeft) - px(s.paddingRight);
      const fallback = px(s.fontSize) * 0.6 || 8;
      m.charsPerLine = width / charWidth(`${s.fontSize} ${s.fontFamily}`, fallback);
    }
    setMetrics(m);
  }

  let sizes: ResizeObserver | undefined;
  function measure(entries: ResizeObserverEntry[]) {
    let changed = false;
    let sample: HTMLElement | undefined;
    for (const entry of entries) {
      const el = entry.target as HTMLElement;
      const file = filesOf.get(el);
      const height = entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height;
      // A card that has left the page, or sits in a hidden view, has nothing to tell.
      if (!file || !el.isConnected || height === 0) continue;
      if (!sample || (!sample.querySelector('pre') && el.querySelector('pre'))) sample = el;
      const slot = height + metrics().gap;
      const patch = file.patch;
      const before = measured.get(file.path);
      if (before?.slot !== slot || before.patch !== patch) {
        measured.set(file.path, { slot, patch });
        changed = true;
      }
    }
    batch(() => {
      if (sample) learn(sample);
      if (changed) setMeasures((v) => v + 1);
    });
    options.frame()?.changed();
  }
  onCleanup(() => sizes?.disconnect());

  // The view of a list not placed yet was a guess: read it again once it is.
  onMount(() => options.frame()?.refresh());
  createEffect(on(layout, () => options.frame()?.changed(), { defer: true }));

  return {
    shown,
    paths: pathSet,
    layout,
    gapBefore: (path) => gaps().get(path) ?? 0,
    setHeader(el) {
      header = el;
    },
    card(el, file) {
      filesOf.set(el, file);
      if (!sizes && typeof ResizeObserver === 'function' && options.frame()) sizes = new ResizeObserver(measure);
      sizes?.observe(el);
      onCleanup(() => sizes?.unobserve(el));
    },
    spacer(el) {
      const frame = options.frame();
      frame?.watchSpacer(el);
      onCleanup(() => frame?.unwatchSpacer(el));
    },
  };
}
