// Where a box that cuts a text at its start, whole glyphs at a time, leaves room at its edge.

const ELLIPSIS = '…';

/**
 * The room, in pixels, between the box's left edge and the ellipsis once `text` is cut to fit
 * `width`: the part of the cut glyph that showed no whole glyph. 0 when the text fits. Half a
 * pixel is left to measuring, so that the kept glyphs never stop fitting.
 */
export function tailIndent(text: string, width: number, measure: (text: string) => number): number {
  if (measure(text) <= width) return 0;
  const room = width - measure(ELLIPSIS);
  // The fewest leading characters to drop for the rest to fit.
  let lo = 0;
  let hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (measure(text.slice(mid)) <= room) hi = mid;
    else lo = mid + 1;
  }
  return Math.max(0, room - measure(text.slice(lo)) - 0.5);
}
