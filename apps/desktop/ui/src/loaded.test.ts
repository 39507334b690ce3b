import { createComputed, createRoot } from 'solid-js';
import { describe, expect, it, vi } from 'vitest';
import type { Tagged } from './host';
import { createLoaded, createTaggedLoaded, failureText, sameJson, SWITCH_LINGER_MS, type Loaded } from './loaded';
import { flush } from './testing/fakeBridge';

interface Pending {
  key: string;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

function setup<T = string>() {
  const sent: Pending[] = [];
  let dispose = () => {};
  const loaded = createRoot((d) => {
    dispose = d;
    return createLoaded<T, string>(
      (key) => new Promise<T>((resolve, reject) => sent.push({ key, resolve: resolve as (v: unknown) => void, reject })),
    );
  });
  return { loaded, sent, dispose };
}

/** A loaded value made in a root, and how often what it holds notified: any field read anywhere. */
function counted<T>(make: () => Loaded<T, string>) {
  let runs = 0;
  let dispose = () => {};
  const loaded = createRoot((d) => {
    dispose = d;
    const l = make();
    createComputed(() => {
      JSON.stringify(l.value());
      l.failure();
      runs++;
    });
    return l;
  });
  return { loaded, dispose, runs: () => runs, reset: () => void (runs = 0) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function readOf(loaded: Loaded<string, string>) {
  const r = loaded.read();
  if (r.state === 'ready') return { state: r.state, data: r.data, key: r.key, failed: !!loaded.failure() };
  if (r.state === 'failed') return { state: r.state, text: failureText(r.failure) };
  return { state: r.state };
}

describe('loaded value: two outstanding requests', () => {
  type Step = ['old' | 'new', 'ok' | 'fail'];
  const cases: { name: string; steps: Step[]; expected: ReturnType<typeof readOf> }[] = [
    { name: 'old ok, then new ok', steps: [['old', 'ok'], ['new', 'ok']], expected: { state: 'ready', data: 'new', key: 'k', failed: false } },
    { name: 'new ok, then old ok', steps: [['new', 'ok'], ['old', 'ok']], expected: { state: 'ready', data: 'new', key: 'k', failed: false } },
    { name: 'old ok, then new fails', steps: [['old', 'ok'], ['new', 'fail']], expected: { state: 'failed', text: 'new broke' } },
    { name: 'new fails, then old ok', steps: [['new', 'fail'], ['old', 'ok']], expected: { state: 'failed', text: 'new broke' } },
    { name: 'old fails, then new ok', steps: [['old', 'fail'], ['new', 'ok']], expected: { state: 'ready', data: 'new', key: 'k', failed: false } },
    { name: 'new ok, then old fails', steps: [['new', 'ok'], ['old', 'fail']], expected: { state: 'ready', data: 'new', key: 'k', failed: false } },
  ];

  it.each(cases)('$name: only the newer outcome applies', async ({ steps, expected }) => {
    const { loaded, sent, dispose } = setup();
    const done = [loaded.load('k'), loaded.load('k')];
    const byName = { old: sent[0], new: sent[1] };
    for (const [which, outcome] of steps) {
      if (outcome === 'ok') byName[which].resolve(which);
      else byName[which].reject(`${which} broke`);
      await tick();
    }
    await Promise.all(done); // both complete, the dropped one included
    expect(readOf(loaded)).toEqual(expected);
    expect(loaded.inFlight()).toBe(false);
    dispose();
  });
});

describe('loaded value: value, failure and key', () => {
  it('starts loading, and a failure keeps the value already shown', async () => {
    const { loaded, sent, dispose } = setup();
    expect(loaded.read()).toEqual({ state: 'loading' });
    const first = loaded.load('A');
    expect(loaded.inFlight()).toBe(true);
    sent[0].resolve('a1');
    await first;
    const second = loaded.load('A');
    sent[1].reject('down');
    await second;
    expect(readOf(loaded)).toEqual({ state: 'ready', data: 'a1', key: 'A', failed: true });
    const third = loaded.load('A');
    sent[2].resolve('a2');
    await third;
    expect(readOf(loaded)).toEqual({ state: 'ready', data: 'a2', key: 'A', failed: false });
    dispose();
  });

  it('keeps the previous key with its value until the new key answers', async () => {
    const { loaded, sent, dispose } = setup();
    const a = loaded.load('A');
    sent[0].resolve('from A');
    await a;
    const b1 = loaded.load('B');
    expect(loaded.requestedKey()).toBe('B');
    expect(loaded.value()).toEqual({ data: 'from A', key: 'A' });
    sent[1].reject('B is broken');
    await b1;
    expect(loaded.value()).toEqual({ data: 'from A', key: 'A' });
    const b2 = loaded.load('B');
    sent[2].resolve('from B');
    await b2;
    expect(loaded.value()).toEqual({ data: 'from B', key: 'B' });
    dispose();
  });

  it.each([
    ['a plain string stays as sent', 'repository not found', 'repository not found'],
    ['an empty string', '', 'Unknown error'],
    ['no value at all', undefined, 'Unknown error'],
    ['an Error', new Error('boom'), 'boom'],
  ])('failure text of %s', async (_name, error, text) => {
    const { loaded, sent, dispose } = setup();
    const done = loaded.load('k');
    sent[0].reject(error);
    await done;
    expect(readOf(loaded)).toEqual({ state: 'failed', text });
    dispose();
  });

  it('treats a fetcher that throws as a failed load', async () => {
    const loaded = createRoot(() =>
      createLoaded<string, undefined>(() => {
        throw 'no bridge';
      }),
    );
    await loaded.load();
    expect(loaded.failure()).toEqual({ error: 'no bridge' });
  });

  it('keeps row objects of items whose id repeats across replies', async () => {
    const { loaded, sent, dispose } = setup<{ id: string; n: number }[]>();
    const first = loaded.load('k');
    sent[0].resolve([{ id: 'a', n: 1 }, { id: 'b', n: 1 }]);
    await first;
    const [a, b] = loaded.data()!;
    const second = loaded.load('k');
    sent[1].resolve([{ id: 'b', n: 2 }, { id: 'c', n: 1 }, { id: 'a', n: 2 }]);
    await second;
    const after = loaded.data()!;
    expect(after.map((x) => [x.id, x.n])).toEqual([['b', 2], ['c', 1], ['a', 2]]);
    expect(after[0]).toBe(b);
    expect(after[2]).toBe(a);
    dispose();
  });

  it('ignores a reply that arrives after its owner is gone', async () => {
    const { loaded, sent, dispose } = setup();
    const done = loaded.load('k');
    dispose();
    sent[0].resolve('late');
    await done;
    expect(loaded.value()).toBeUndefined();
  });
});

describe('loaded value: poll', () => {
  it.each([
    { name: 'nothing in flight: sends', before: [] as string[], inFlight: false, pollKey: 'a', sends: true },
    { name: 'same key in flight: waits for it', before: ['a'], inFlight: true, pollKey: 'a', sends: false },
    { name: 'another key in flight: sends', before: ['a'], inFlight: true, pollKey: 'b', sends: true },
    { name: 'the last request answered: sends', before: ['a'], inFlight: false, pollKey: 'a', sends: true },
  ])('$name', async ({ before, inFlight, pollKey, sends }) => {
    const { loaded, sent, dispose } = setup();
    for (const key of before) void loaded.load(key);
    if (!inFlight) {
      sent.forEach((p) => p.resolve(p.key));
      await tick();
    }
    const count = sent.length;
    void loaded.poll(pollKey);
    expect(sent.length - count).toBe(sends ? 1 : 0);
    dispose();
  });

  it('a poll after a replaced request waits for the replacement, not the dropped one', async () => {
    const { loaded, sent, dispose } = setup();
    void loaded.load('a');
    void loaded.load('a'); // an action's reload replaces the poll in flight
    sent[0].resolve('old');
    await tick();
    void loaded.poll('a');
    expect(sent).toHaveLength(2);
    sent[1].resolve('new');
    await tick();
    void loaded.poll('a');
    expect(sent).toHaveLength(3);
    dispose();
  });
});

describe('loaded value: read for one key', () => {
  type Step = { load: string; outcome: 'ok' | 'fail' | 'pending' };
  it.each([
    { name: 'nothing yet', steps: [] as Step[], key: 'a', expected: { state: 'loading' } },
    { name: 'own value', steps: [{ load: 'a', outcome: 'ok' }], key: 'a', expected: { state: 'ready', key: 'a' } },
    {
      name: "another key's value while this one's is on its way",
      steps: [{ load: 'a', outcome: 'ok' }, { load: 'b', outcome: 'pending' }],
      key: 'b',
      expected: { state: 'ready', key: 'a' },
    },
    {
      name: "this key failed: the failure, not another key's value",
      steps: [{ load: 'a', outcome: 'ok' }, { load: 'b', outcome: 'fail' }],
      key: 'b',
      expected: { state: 'failed', text: 'b broke' },
    },
    {
      name: 'own value and a failed poll: the value',
      steps: [{ load: 'a', outcome: 'ok' }, { load: 'a', outcome: 'fail' }],
      key: 'a',
      expected: { state: 'ready', key: 'a' },
    },
    {
      name: "another key's failure without a value: loading",
      steps: [{ load: 'a', outcome: 'fail' }, { load: 'b', outcome: 'pending' }],
      key: 'b',
      expected: { state: 'loading' },
    },
    {
      name: 'back to a key whose value is kept, after another failed',
      steps: [{ load: 'a', outcome: 'ok' }, { load: 'b', outcome: 'fail' }, { load: 'a', outcome: 'pending' }],
      key: 'a',
      expected: { state: 'ready', key: 'a' },
    },
  ])('$name', async ({ steps, key, expected }) => {
    const { loaded, sent, dispose } = setup();
    for (const step of steps) {
      void loaded.load(step.load);
      const request = sent.at(-1)!;
      if (step.outcome === 'ok') request.resolve(step.load);
      if (step.outcome === 'fail') request.reject(`${step.load} broke`);
      await flush(); // microtasks only: no time passes, so another key's value still lingers
    }
    const r = loaded.readFor(key);
    const seen =
      r.state === 'ready' ? { state: r.state, key: r.key } : r.state === 'failed' ? { state: r.state, text: failureText(r.failure) } : { state: r.state };
    expect(seen).toEqual(expected);
    dispose();
  });
});

describe('loaded value: another key lingers only for a moment after a switch', () => {
  type Step = { load: string; outcome?: 'ok' | 'fail' } | { wait: number };
  const at = SWITCH_LINGER_MS;
  it.each([
    { name: 'right after the switch: the previous value', steps: [{ load: 'b' }] as Step[], expected: 'a' },
    { name: 'just before the limit: still the previous value', steps: [{ load: 'b' }, { wait: at - 1 }], expected: 'a' },
    { name: 'at the limit: loading', steps: [{ load: 'b' }, { wait: at }], expected: 'loading' },
    {
      name: 'a further switch does not lengthen it',
      steps: [{ load: 'b' }, { wait: at - 100 }, { load: 'c' }, { wait: 100 }],
      key: 'c',
      expected: 'loading',
    },
    {
      name: "this key's reply after the limit replaces the loading text",
      steps: [{ load: 'b' }, { wait: at }, { load: 'b', outcome: 'ok' }],
      expected: 'b',
    },
    {
      name: 'back to the key of the value: the value, with no limit',
      steps: [{ load: 'b' }, { wait: at - 1 }, { load: 'a' }, { wait: 10 * at }],
      key: 'a',
      expected: 'a',
    },
    {
      name: 'a second switch away after a return lingers anew',
      steps: [{ load: 'b' }, { wait: at }, { load: 'a' }, { load: 'b' }, { wait: at - 1 }],
      expected: 'a',
    },
    {
      name: 'a failed poll of the shown key starts nothing',
      steps: [{ load: 'a', outcome: 'fail' }, { wait: 10 * at }],
      key: 'a',
      expected: 'a',
    },
  ] as { name: string; steps: Step[]; key?: string; expected: string }[])('$name', async ({ steps, key, expected }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const { loaded, sent, dispose } = setup();
      void loaded.load('a');
      sent[0].resolve('a');
      await flush();
      for (const step of steps) {
        if ('wait' in step) {
          vi.advanceTimersByTime(step.wait);
          continue;
        }
        void loaded.load(step.load);
        const request = sent.at(-1)!;
        if (step.outcome === 'ok') request.resolve(step.load);
        if (step.outcome === 'fail') request.reject(`${step.load} broke`);
        await flush();
      }
      const r = loaded.readFor(key ?? 'b');
      expect(r.state === 'ready' ? r.data : r.state).toBe(expected);
      dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('loaded value: a reply equal to the value shown', () => {
  type Row = { id: string; n: number; tags: string[] };
  const rows = (): Row[] => [
    { id: 'a', n: 1, tags: ['x'] },
    { id: 'b', n: 2, tags: [] },
  ];

  /** Loads `first`, then counts what every later reply notifies: any field read anywhere. */
  async function after(first: Row[]) {
    const sent: Pending[] = [];
    const { loaded, runs, reset, dispose } = counted(() =>
      createLoaded<Row[], string>(
        (key) => new Promise((resolve, reject) => sent.push({ key, resolve: resolve as (v: unknown) => void, reject })),
      ),
    );
    const answer = async (key: string, outcome: { ok: Row[] } | { fail: string }) => {
      const done = loaded.load(key);
      const request = sent.at(-1)!;
      if ('ok' in outcome) request.resolve(outcome.ok);
      else request.reject(outcome.fail);
      await done;
    };
    await answer('k', { ok: first });
    reset();
    return { loaded, answer, runs, dispose };
  }

  it('as fresh objects: nothing is notified and the rows stay the same objects', async () => {
    const t = await after(rows());
    const before = t.loaded.value();
    const [a, b] = t.loaded.data()!;
    const revision = t.loaded.revision();
    await t.answer('k', { ok: structuredClone(rows()) });
    expect(t.runs()).toBe(0);
    expect(t.loaded.revision()).toBe(revision);
    expect(t.loaded.value()).toBe(before);
    expect(t.loaded.data()![0]).toBe(a);
    expect(t.loaded.data()![1]).toBe(b);
    expect(t.loaded.inFlight()).toBe(false);
    t.dispose();
  });

  it.each([
    { name: 'after a failed poll: the failure is cleared', steps: [{ key: 'k', fail: 'down' }], key: 'k' },
    { name: 'for another key: the key follows', steps: [] as { key: string; fail: string }[], key: 'other' },
  ])('$name', async ({ steps, key }) => {
    const t = await after(rows());
    for (const step of steps) await t.answer(step.key, { fail: step.fail });
    await t.answer(key, { ok: rows() });
    expect(t.loaded.value()!.key).toBe(key);
    expect(t.loaded.failure()).toBeUndefined();
    expect(t.loaded.read()).toMatchObject({ state: 'ready', key });
    t.dispose();
  });

  it('one field changed: only that row object changes, the others are kept', async () => {
    const t = await after(rows());
    const [a, b] = t.loaded.data()!;
    const next = rows();
    next[1].tags.push('y');
    const revision = t.loaded.revision();
    await t.answer('k', { ok: next });
    expect(t.runs()).toBeGreaterThan(0);
    expect(t.loaded.revision()).toBe(revision + 1);
    expect(t.loaded.data()![0]).toBe(a);
    expect(t.loaded.data()![1]).toBe(b);
    expect(t.loaded.data()![1].tags).toEqual(['y']);
    t.dispose();
  });
});

describe('loaded value: tagged replies', () => {
  type Row = { path: string; n: number };
  interface Sent {
    key: string;
    tag: string | undefined;
    resolve(v: Tagged<Row[]>): void;
  }

  function tagged() {
    const sent: Sent[] = [];
    const { loaded, runs, dispose } = counted(() =>
      createTaggedLoaded<Row[], string>((key, tag) => new Promise((resolve) => sent.push({ key, tag, resolve })), {
        itemKey: 'path',
      }),
    );
    const answer = async (key: string, reply: Tagged<Row[]>) => {
      const done = loaded.load(key);
      sent.at(-1)!.resolve(reply);
      await done;
      return sent.at(-1)!;
    };
    return { loaded, answer, runs, dispose };
  }

  it('sends the tag of the value shown for the same key only', async () => {
    const t = tagged();
    const steps: { key: string; reply: Tagged<Row[]>; sentTag: string | undefined }[] = [
      { key: 'k', reply: { tag: 't1', value: [{ path: 'a', n: 1 }] }, sentTag: undefined },
      { key: 'k', reply: { tag: 't1' }, sentTag: 't1' },
      { key: 'k', reply: { tag: 't2', value: [{ path: 'a', n: 2 }] }, sentTag: 't1' },
      { key: 'k', reply: { tag: 't2' }, sentTag: 't2' },
      { key: 'other', reply: { tag: 't3', value: [] }, sentTag: undefined },
      { key: 'other', reply: { tag: 't3' }, sentTag: 't3' },
    ];
    for (const step of steps) expect((await t.answer(step.key, step.reply)).tag).toBe(step.sentTag);
    t.dispose();
  });

  it('a tag alone notifies nothing; a new value under a new tag changes only its rows', async () => {
    const t = tagged();
    await t.answer('k', { tag: 't1', value: [{ path: 'a', n: 1 }, { path: 'b', n: 1 }] });
    const [a, b] = t.loaded.data()!;
    const revision = t.loaded.revision();
    const runs = t.runs();
    await t.answer('k', { tag: 't1' });
    expect(t.runs()).toBe(runs);
    expect(t.loaded.revision()).toBe(revision);
    expect(t.loaded.inFlight()).toBe(false);
    await t.answer('k', { tag: 't2', value: [{ path: 'a', n: 1 }, { path: 'b', n: 2 }] });
    expect(t.loaded.revision()).toBe(revision + 1);
    expect(t.loaded.data()![0]).toBe(a);
    expect(t.loaded.data()![1]).toBe(b);
    expect(t.loaded.data()![1].n).toBe(2);
    t.dispose();
  });
});

describe('sameJson', () => {
  it.each([
    { name: 'equal nested values', a: { x: [1, { y: 'z' }], n: null }, b: { x: [1, { y: 'z' }], n: null }, same: true },
    { name: 'keys in another order', a: { p: 1, q: 2 }, b: { q: 2, p: 1 }, same: true },
    { name: 'a longer array', a: [1, 2], b: [1, 2, 3], same: false },
    { name: 'the same items in another order', a: [{ id: 'a' }, { id: 'b' }], b: [{ id: 'b' }, { id: 'a' }], same: false },
    { name: 'an extra key', a: { p: 1 }, b: { p: 1, q: 1 }, same: false },
    { name: 'a missing key with a matching count', a: { p: 1, q: 2 }, b: { p: 1, r: 2 }, same: false },
    { name: 'null against an object', a: { p: null }, b: { p: {} }, same: false },
    { name: 'a number against its text', a: [1], b: ['1'], same: false },
    { name: 'an array against an object with its indices', a: { v: ['x'] }, b: { v: { 0: 'x' } }, same: false },
    { name: 'a changed character deep in a text', a: [{ patch: '@@ -1 +1 @@\n+a\n' }], b: [{ patch: '@@ -1 +1 @@\n+b\n' }], same: false },
  ])('$name: $same', ({ a, b, same }) => {
    expect(sameJson(a, b)).toBe(same);
    expect(sameJson(b, a)).toBe(same);
  });
});
