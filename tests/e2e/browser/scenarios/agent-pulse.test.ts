import { expect, pauseClock, test } from '../support/fixtures';

// The generating dot's pulse as the browser computes it: opacity 1 → .45 → 1 over 1.5 s on the
// ease-in-out curve, without end. It is drawn at a few points of the curve and held between them.
// Its full opacity is .999, which draws as 1 in 8-bit alpha, so that the dot keeps its own layer
// and each step repaints only the dot.

const agent = (pid: number, status: 'generating' | 'idle') => ({
  id: `pid-${pid}`,
  kind: 'claude-code',
  display_name: `Claude Code (pid ${pid})`,
  pid,
  cwd: null,
  command_line: 'claude',
  targets: { repos: [], groups: [] },
  status,
  parent_id: null,
});

// CSS ease-in-out, cubic-bezier(.42, 0, .58, 1), solved for x by bisection.
function easeInOut(x: number): number {
  const bx = (u: number) => 3 * (1 - u) ** 2 * u * 0.42 + 3 * (1 - u) * u * u * 0.58 + u ** 3;
  const by = (u: number) => 3 * (1 - u) * u * u + u ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 60; i++) {
    const mid = (lo + hi) / 2;
    if (bx(mid) < x) lo = mid;
    else hi = mid;
  }
  return by((lo + hi) / 2);
}

/** The smooth pulse's opacity at a point of the cycle (0 to 1). */
const pulse = (at: number) => (at <= 0.5 ? 1 - 0.55 * easeInOut(at / 0.5) : 0.45 + 0.55 * easeInOut((at - 0.5) / 0.5));

test('the generating dot pulses 1 → .45 → 1 over 1.5 s on the ease-in-out curve, without end', async ({
  page,
  server,
}) => {
  await page.route('**/__bridge', async (route) => {
    const body = route.request().postDataJSON() as { command: string };
    if (body.command !== 'list_agents') return route.continue();
    await route.fulfill({ json: { ok: true, value: [agent(101, 'generating'), agent(102, 'idle')] } });
  });
  await pauseClock(page);
  await page.goto(server.url);
  const generating = page.locator('.agent-status--generating');
  await expect(generating).toHaveCount(1);

  const computed = await generating.evaluate((dot) => {
    const style = getComputedStyle(dot);
    const [animation] = dot.getAnimations();
    const keyframes = (animation.effect as KeyframeEffect)
      .getKeyframes()
      .map((k) => ({ offset: k.computedOffset as number, opacity: Number(k.opacity) }));
    // The opacity drawn at points of the cycle, read with the animation held there.
    animation.pause();
    const drawn = Array.from({ length: 31 }, (_, i) => {
      animation.currentTime = (1500 * i) / 30;
      return Number(getComputedStyle(dot).opacity);
    });
    return {
      name: style.animationName,
      duration: style.animationDuration,
      iterations: style.animationIterationCount,
      keyframes,
      drawn,
    };
  });
  expect(computed).toMatchObject({ name: 'agent-pulse', duration: '1.5s', iterations: 'infinite' });

  // The ends and the middle of the cycle, and every point between on the curve.
  const at = (offset: number) => computed.keyframes.find((k) => k.offset === offset)?.opacity;
  expect([at(0), at(0.5), at(1)]).toEqual([0.999, 0.45, 0.999]);
  expect(computed.keyframes.length).toBeGreaterThanOrEqual(9);
  for (const k of computed.keyframes) expect(k.opacity, `keyframe at ${k.offset}`).toBeCloseTo(pulse(k.offset), 2);

  // Between its points the drawn pulse holds the last one, so it follows the curve step by step.
  computed.drawn.forEach((opacity, i) => {
    const held = computed.keyframes.filter((k) => k.offset <= i / 30 + 1e-9).at(-1)!;
    expect(opacity, `at ${i}/30 of the cycle`).toBeCloseTo(held.opacity, 3);
  });

  // An idle dot stands still.
  const idle = page.locator('.agent-status--idle');
  await expect(idle).toHaveCSS('animation-name', 'none');
  await expect(idle).toHaveCSS('opacity', '1');
});
