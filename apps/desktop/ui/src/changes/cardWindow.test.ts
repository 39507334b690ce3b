import { describe, expect, it } from 'vitest';
import { cardWindow, defaultMetrics, estimateSlot, patchLines, sameWindow, slotOffsets, type CardMetrics, type Range } from './cardWindow';

describe('patchLines', () => {
  it.each([
    { name: 'no text', patch: '', per: 10, limit: Infinity, lines: 0 },
    { name: 'a final line feed starts no line', patch: 'a\nb\n', per: 10, limit: Infinity, lines: 2 },
    { name: 'the last line without line feed', patch: 'a\nb', per: 10, limit: Infinity, lines: 2 },
    { name: 'an empty line still takes one', patch: 'a\n\nb\n', per: 10, limit: Infinity, lines: 3 },
    { name: 'a line of exactly one width', patch: '0123456789\n', per: 10, limit: Infinity, lines: 1 },
    { name: 'one character more wraps', patch: '0123456789x\n', per: 10, limit: Infinity, lines: 2 },
    { name: 'a long line wraps several times', patch: `${'x'.repeat(35)}\nshort\n`, per: 10, limit: Infinity, lines: 5 },
    { name: 'counted up to the limit only', patch: 'l\n'.repeat(1000), per: 10, limit: 20, lines: 20 },
    { name: 'a wrapped line passing the limit', patch: 'x'.repeat(500), per: 10, limit: 20, lines: 20 },
  ])('$name: $lines', ({ patch, per, limit, lines }) => {
    expect(patchLines(patch, per, limit)).toBe(lines);
  });
});

describe('estimateSlot', () => {
  const m: CardMetrics = { base: 40, gap: 12, patchLine: 20, patchPadding: 24, patchMax: 336, charsPerLine: 80 };
  it.each([
    { name: 'no patch: the header and the gap', patch: '', slot: 40 + 12 },
    { name: 'three lines', patch: '@@ -1 +1 @@\n-a\n+b\n', slot: 40 + 24 + 3 * 20 + 12 },
    { name: 'a long line takes its wrapped lines', patch: `+${'x'.repeat(159)}\n`, slot: 40 + 24 + 2 * 20 + 12 },
    { name: 'a patch taller than its box: the box', patch: '+x\n'.repeat(5000), slot: 40 + 336 + 12 },
  ])('$name', ({ patch, slot }) => {
    expect(estimateSlot(patch, m)).toBeCloseTo(slot);
  });

  it('follows the root font size', () => {
    expect(defaultMetrics(28).base).toBe(2 * defaultMetrics(14).base);
    expect(defaultMetrics(28).patchMax).toBe(24 * 28);
  });
});

describe('cardWindow', () => {
  // Ten rows of 100, one of 300 at index 5: offsets 0 100 200 300 400 500 800 900 1000 1100 1200.
  const heights = [100, 100, 100, 100, 100, 300, 100, 100, 100, 100];
  const offsets = slotOffsets(heights);
  const gap = 12;
  const ranges = (w: { ranges: Range[] }) => w.ranges.map((r) => [r.start, r.end]);
  interface Case {
    name: string;
    view: { top: number; bottom: number } | 'all';
    keep: Range[];
    rows: number[][];
    top: number;
    between: number[];
    bottom: number;
    offsets?: Float64Array;
  }

  it.each([
    { name: 'all', view: 'all', keep: [], rows: [[0, 10]], top: 0, between: [], bottom: 0 },
    { name: 'the top of the list', view: { top: 0, bottom: 250 }, keep: [], rows: [[0, 3]], top: 0, between: [], bottom: 1200 - 12 - 300 },
    { name: 'the middle, the tall row reaching in', view: { top: 650, bottom: 850 }, keep: [], rows: [[5, 7]], top: 500, between: [], bottom: 1200 - 12 - 900 },
    { name: 'a row ending exactly at the top is left out', view: { top: 300, bottom: 350 }, keep: [], rows: [[3, 4]], top: 300, between: [], bottom: 1200 - 12 - 400 },
    { name: 'the end: no spacer below', view: { top: 1150, bottom: 2000 }, keep: [], rows: [[9, 10]], top: 1100, between: [], bottom: 0 },
    { name: 'past the end: one spacer for all', view: { top: 1300, bottom: 2000 }, keep: [], rows: [], top: 0, between: [], bottom: 1200 - 12 },
    { name: 'above the start: one spacer for all', view: { top: -900, bottom: -100 }, keep: [], rows: [], top: 0, between: [], bottom: 1200 - 12 },
    { name: 'a kept row far below the view', view: { top: 0, bottom: 150 }, keep: [{ start: 8, end: 9 }], rows: [[0, 2], [8, 9]], top: 0, between: [1000 - 200], bottom: 1200 - 12 - 1100 },
    { name: 'a kept range touching the view merges', view: { top: 0, bottom: 150 }, keep: [{ start: 2, end: 4 }], rows: [[0, 4]], top: 0, between: [], bottom: 1200 - 12 - 400 },
    { name: 'a kept range reaching past both ends is cut', view: { top: 1300, bottom: 1400 }, keep: [{ start: -2, end: 1 }, { start: 9, end: 12 }], rows: [[0, 1], [9, 10]], top: 0, between: [1100 - 100], bottom: 0 },
    { name: 'an empty list', view: { top: 0, bottom: 500 }, keep: [{ start: 0, end: 3 }], rows: [], top: 0, between: [], bottom: 0, offsets: slotOffsets([]) },
  ] as Case[])('$name', ({ view, keep, rows, top, between, bottom, offsets: own }) => {
    const w = cardWindow(own ?? offsets, gap, view, keep);
    expect({ rows: ranges(w), top: w.top, between: w.between, bottom: w.bottom }).toEqual({ rows, top, between, bottom });
  });

  it('spacers and rendered rows always add up to the whole list', () => {
    for (let top = -500; top < 1700; top += 37) {
      for (const keep of [[], [{ start: 7, end: 8 }], [{ start: 0, end: 2 }, { start: 4, end: 6 }]]) {
        const w = cardWindow(offsets, gap, { top, bottom: top + 333 }, keep);
        const rendered = w.ranges.reduce((sum, r) => sum + offsets[r.end] - offsets[r.start], 0);
        const endsRendered = w.ranges.at(-1)?.end === heights.length;
        const total = w.top + w.between.reduce((a, b) => a + b, 0) + rendered + w.bottom + (endsRendered ? 0 : gap);
        expect(total, `view at ${top}, keeping ${JSON.stringify(keep)}`).toBe(1200);
      }
    }
  });

  it('tells equal windows apart from changed ones', () => {
    const a = cardWindow(offsets, gap, { top: 0, bottom: 150 }, [{ start: 8, end: 9 }]);
    expect(sameWindow(a, cardWindow(offsets, gap, { top: 10, bottom: 160 }, [{ start: 8, end: 9 }]))).toBe(true);
    expect(sameWindow(a, cardWindow(offsets, gap, { top: 0, bottom: 150 }, [{ start: 7, end: 8 }]))).toBe(false);
    expect(sameWindow(a, cardWindow(offsets, gap, { top: 0, bottom: 250 }, [{ start: 8, end: 9 }]))).toBe(false);
  });
});
