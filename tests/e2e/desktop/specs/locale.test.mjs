// Numbers from the page read the same in a decimal-comma locale as in the C locale: the window
// takes its locale from the environment, and the JSON reader must not follow it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb, openWindow, tempHome, programEnv, stopAll } from '../support/harness.mjs';

let x, home, locales;

// Builds de_DE.UTF-8 into a folder of our own; null when this machine cannot.
function buildGermanLocale(dir) {
  try {
    mkdirSync(dir, { recursive: true });
    execFileSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(dir, 'de_DE.UTF-8')], { stdio: 'pipe', timeout: 60000 });
    const env = { PATH: process.env.PATH, LOCPATH: dir, LC_ALL: 'de_DE.UTF-8' };
    const printed = execFileSync('/usr/bin/printf', ['%.1f', '1,5'], { env, stdio: 'pipe', timeout: 10000 }).toString();
    return printed === '1,5' ? dir : null;
  } catch {
    return null;
  }
}

before(async () => {
  x = await startXvfb();
  home = tempHome();
  locales = buildGermanLocale(join(home.dir, 'locales'));
});

after(() => stopAll(() => x?.stop(), () => home?.remove()));

// The preferences record with the UI font size written as `size`, sent as raw JSON text so that
// the number reaches the program exactly as written.
const preferences = (size) =>
  `{"preferences":{"themeId":"nord","colorScheme":"dark","uiFont":{"family":"Inter","sizePx":${size}},` +
  `"monoFont":{"family":"Mono","sizePx":13}}}`;

const sizes = ['15', '14.5', '1.5e3', '2.5E-1', '1.5e400'];

async function answers(extraEnv) {
  const session = await openWindow(programEnv(x, join(home.dir, extraEnv.LC_ALL ?? 'c'), extraEnv));
  try {
    const { browser } = session;
    const out = {};
    for (const size of sizes) {
      out[size] = await browser.executeAsync((args, done) => {
        window.webkit.messageHandlers.brisenvolt
          .postMessage(`{"command":"set_preferences","args":${args}}`)
          .then((reply) => JSON.parse(reply))
          .then((a) => done(a.ok ? { value: a.value } : { rejected: a.error }), (e) => done({ failed: String(e) }));
      }, preferences(size));
    }
    return out;
  } finally {
    await session.stop();
  }
}

test('set_preferences reads sizes the same in de_DE.UTF-8 as in the C locale', async (t) => {
  if (!locales) {
    t.skip('localedef cannot build de_DE.UTF-8 here (is the locales package installed?)');
    return;
  }
  for (const dir of ['c', 'de_DE.UTF-8']) mkdirSync(join(home.dir, dir), { recursive: true });
  const c = await answers({ LC_ALL: undefined, LANG: 'C.UTF-8' });
  // (A WebDriver result with an "error" key would be taken for a WebDriver error.)
  const refused = (found) => ({
    rejected: `invalid args \`preferences\` for command \`set_preferences\`: invalid type: floating point \`${found}\`, expected u16`,
  });
  assert.deepEqual(c['15'], { value: null });
  assert.deepEqual(c['14.5'], refused('14.5'));
  assert.deepEqual(c['1.5e3'], refused('1500.0'));
  assert.deepEqual(c['2.5E-1'], refused('0.25'));
  assert.match(c['1.5e400'].rejected, /^number out of range/);

  const german = await answers({ LC_ALL: 'de_DE.UTF-8', LOCPATH: locales });
  assert.deepEqual(german, c);
});
