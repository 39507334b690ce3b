// Which cards of a long list are rendered: the ones near the visible part of the scroll
// container, with spacers standing in for the height of the rest. A row's height here is its
// slot: the card's border box and the margin below it.

export interface CardMetrics {
  /** A card without patch: its borders and its header. */
  base: number;
  /** The margin below each card. */
  gap: number;
  /** The patch's line height, its top and bottom padding together, and its greatest height. */
  patchLine: number;
  patchPadding: number;
  patchMax: number;
  /** How many characters of the patch font fit on one line before it wraps. */
  charsPerLine: number;
}

/** What the stylesheet gives at a root font size of `rem` pixels, before any card is measured. */
export function defaultMetrics(rem = 14): CardMetrics {
  const scale = rem / 14;
  return {
    base: 40 * scale,
    gap: 12,
    patchLine: 13 * 1.45,
    patchPadding: 24,
    patchMax: 24 * rem,
    charsPerLine: 90,
  };
}

/**
 * The lines a patch takes on screen, long ones wrapped at `charsPerLine`, counted up to `limit`
 * only: a patch taller than its box scrolls inside it.
 */
export function patchLines(patch: string, charsPerLine: number, limit = Infinity): number {
  const per = Math.max(1, Math.floor(charsPerLine));
  let lines = 0;
  let start = 0;
  // A final line feed ends the last line; it does not start another.
  while (start < patch.length && lines < limit) {
    let end = patch.indexOf('\n', start);
    if (end < 0) end = patch.length;
    lines += Math.max(1, Math.ceil((end - start) / per));
    start = end + 1;
  }
  return Math.min(lines, limit);
}

/** The slot of a card not measured yet, from its patch text. */
export function estimateSlot(patch: string, m: CardMetrics): number {
  if (patch.length === 0) return m.base + m.gap;
  const room = Math.max(0, m.patchMax - m.patchPadding);
  const lines = patchLines(patch, m.charsPerLine, Math.ceil(room / m.patchLine) + 1);
  return m.base + Math.min(m.patchMax, m.patchPadding + lines * m.patchLine) + m.gap;
}

export interface Range {
  start: number;
  end: number;
}

/** offsets[i] is where row i starts; offsets[n] is the height of all rows. */
export function slotOffsets(heights: ArrayLike<number>): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i];
  return offsets;
}

/** The first row whose slot ends below y, or n when none does. */
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The rows whose slots reach into [top, bottom). */
export function rowsOverlapping(offsets: Float64Array, top: number, bottom: number): Range {
  const n = offsets.length - 1;
  if (n === 0 || bottom <= top) return { start: 0, end: 0 };
  // Row i overlaps when it ends below `top` and starts above `bottom`.
  const start = firstEndingBelow(offsets, top);
  let end = start;
  while (end < n && offsets[end] < bottom) end++;
  return { start, end };
}

export interface CardWindow {
  /** The rows rendered, ascending, apart from each other. */
  ranges: Range[];
  /** The spacer above the first range; between[i] the one above ranges[i + 1]; bottom the last. */
  top: number;
  between: number[];
  bottom: number;
}

/**
 * What to render of `offsets.length - 1` rows: those reaching into `view` and those of `keep`,
 * or all of them for the view "all". `gap` is the last row's margin, which the list's own margin
 * takes in when that row is rendered, so the spacer standing in for it leaves it out.
 */
export function cardWindow(
  offsets: Float64Array,
  gap: number,
  view: { top: number; bottom: number } | 'all',
  keep: readonly Range[] = [],
): CardWindow {
  const n = offsets.length - 1;
  if (view === 'all') return { ranges: n > 0 ? [{ start: 0, end: n }] : [], top: 0, between: [], bottom: 0 };
  const wanted = [rowsOverlapping(offsets, view.top, view.bottom), ...keep]
    .map((r) => ({ start: Math.max(0, r.start), end: Math.min(n, r.end) }))
    .filter((r) => r.start < r.end)
    .sort((a, b) => a.start - b.start);
  const ranges: Range[] = [];
  for (const r of wanted) {
    const last = ranges.at(-1);
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else ranges.push({ ...r });
  }
  const whole = Math.max(0, offsets[n] - gap);
  if (ranges.length === 0) return { ranges, top: 0, between: [], bottom: whole };
  const between = ranges.slice(1).map((r, i) => offsets[r.start] - offsets[ranges[i].end]);
  const end = ranges[ranges.length - 1].end;
  return { ranges, top: offsets[ranges[0].start], between, bottom: end < n ? whole - offsets[end] : 0 };
}

export function sameWindow(a: CardWindow, b: CardWindow): boolean {
  return (
    a.top === b.top &&
    a.bottom === b.bottom &&
    a.ranges.length === b.ranges.length &&
    a.ranges.every((r, i) => r.start === b.ranges[i].start && r.end === b.ranges[i].end) &&
    a.between.every((h, i) => h === b.between[i])
  );
}
