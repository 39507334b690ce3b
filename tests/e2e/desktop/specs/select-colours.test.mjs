// In the real window, WebKitGTK draws the font selects of the settings dialog itself: their text
// must stand out from what it draws behind it, in the light and in the dark scheme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startXvfb, openWindow, tempHome, programEnv, waitFor, windowsNamed, windowOrigin, stopAll,
} from '../support/harness.mjs';

let x, home, session;

before(async () => {
  x = await startXvfb();
  home = tempHome();
});

after(() =>
  stopAll(
    () => session?.stop(),
    () => x?.stop(),
    () => home?.remove(),
  ),
);

// WCAG's relative luminance and contrast ratio.
function luminance([r, g, b]) {
  const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
const contrast = (p, q) => {
  const [hi, lo] = [luminance(p), luminance(q)].sort((m, n) => n - m);
  return (hi + 0.05) / (lo + 0.05);
};

// The contrast between a select's commonest colour (what is drawn behind the text) and the
// pixel furthest from it (the text), over the part of the control that holds the text; null
// while the screenshot does not show the dialog in its current colours yet.
async function selectContrast(browser, label) {
  const { rect, panel } = await browser.execute((l) => {
    const r = document.querySelector(`select[aria-label="${l}"]`).getBoundingClientRect();
    const p = document.querySelector('.settings-dialog__panel');
    const pr = p.getBoundingClientRect();
    return {
      rect: { x: r.x, y: r.y, width: r.width, height: r.height, ratio: window.devicePixelRatio },
      // A corner of the panel's body, inside its padding: nothing but the panel's own colour.
      panel: { x: pr.right - 6, y: pr.bottom - 6, colour: getComputedStyle(p).backgroundColor },
    };
  }, label);
  const [id] = windowsNamed(x.display, '^Brisenvolt$');
  const origin = windowOrigin(x.display, id);
  const screen = x.screenshot();
  const shot = { at: (px, py) => screen.at(origin.x + px, origin.y + py) };
  const s = rect.ratio;
  const drawn = shot.at(Math.floor(panel.x * s), Math.floor(panel.y * s));
  const wanted = panel.colour.match(/\d+/g).slice(0, 3).map(Number);
  if (drawn.some((v, i) => Math.abs(v - wanted[i]) > 2)) return null;
  const x0 = Math.ceil((rect.x + 4) * s);
  const x1 = Math.floor((rect.x + rect.width * 0.6) * s); // the arrow stays out
  const y0 = Math.ceil((rect.y + 4) * s);
  const y1 = Math.floor((rect.y + rect.height - 4) * s);
  const counts = new Map();
  const seen = [];
  for (let py = y0; py < y1; py++)
    for (let px = x0; px < x1; px++) {
      const p = shot.at(px, py);
      seen.push(p);
      const key = p.join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  const background = [...counts.entries()].sort((m, n) => n[1] - m[1])[0][0].split(',').map(Number);
  const best = Math.max(...seen.map((p) => contrast(p, background)));
  return { background, contrast: best };
}

test('the font selects read well in both colour schemes', async () => {
  session = await openWindow(programEnv(x, home.dir));
  const { browser } = session;
  await (await browser.$('button[title="Open settings"]')).click();
  await (await browser.$('select[aria-label="UI font family"]')).waitForExist({ timeout: 20000 });

  for (const scheme of ['Dark', 'Light']) {
    const button = await browser.$(`//div[@aria-label="Color scheme"]/button[normalize-space()="${scheme}"]`);
    await button.click();
    await waitFor(async () => (await button.getAttribute('aria-pressed')) === 'true', { what: `the ${scheme} scheme` });
    for (const label of ['UI font family', 'Mono font family']) {
      const seen = await waitFor(() => selectContrast(browser, label), {
        what: `the dialog drawn in the ${scheme} scheme`,
        interval: 250,
      });
      assert.ok(seen.contrast >= 4.5, `${scheme}, ${label}: ${JSON.stringify(seen)}`);
    }
  }
});
