// A fake agent that is always "generating": it burns about a quarter of one core, enough for the
// agent scan's 5 % threshold, in short bursts so that it never starves the processes measured.
const BUSY_MS = 5;
const PERIOD_MS = 20;
setInterval(() => {
  const end = performance.now() + BUSY_MS;
  while (performance.now() < end);
}, PERIOD_MS);
