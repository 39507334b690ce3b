// The page's holder of one piece of backend data. Solid's createResource throws on error
// reads and ties into Suspense; here a failure keeps the last value on screen instead.
import { batch, createSignal, getOwner, onCleanup } from 'solid-js';
import { createStore, reconcile, unwrap } from 'solid-js/store';
import type { Tagged } from './host';

export interface LoadedValue<T, K> {
  data: T;
  /** The key the data was loaded for, which may lag behind the newest request's key. */
  key: K;
}

export interface LoadFailure<K = unknown> {
  error: unknown;
  /** The key of the request that failed. */
  key: K;
}

export type LoadedRead<T, K> =
  | { state: 'ready'; data: T; key: K }
  | { state: 'failed'; failure: LoadFailure<K> }
  | { state: 'loading' };

export interface Loaded<T, K = undefined> {
  value(): LoadedValue<T, K> | undefined;
  /** The value's data, or undefined until the first success. */
  data(): T | undefined;
  failure(): LoadFailure<K> | undefined;
  inFlight(): boolean;
  /** The key of the newest request sent. */
  requestedKey(): K | undefined;
  /**
   * Counts the replies that changed the value. A scan of the whole value can read it unwrapped,
   * tracking this alone, instead of tracking every field it reads.
   */
  revision(): number;
  /**
   * Sends a request that replaces any in flight. The promise always resolves, once this
   * request's outcome has been applied, recorded as a failure or dropped as superseded.
   */
  load(...key: K extends undefined ? [] | [K] : [K]): Promise<void>;
  /**
   * A timer's load: sends nothing while a request for the same key is in flight, so that a
   * backend slower than the timer still gets its answer applied.
   */
  poll(...key: K extends undefined ? [] | [K] : [K]): Promise<void>;
  /** Value if any; else the last failure; else loading. */
  read(): LoadedRead<T, K>;
  /**
   * As read, for the view of one key: a failure of that key's newest request wins over a value
   * that belongs to another key, and another key's value shows only for the first
   * SWITCH_LINGER_MS after the switch; then this key reads as loading until its own reply.
   */
  readFor(key: K): LoadedRead<T, K>;
}

/**
 * How long a view may go on showing the previous key's value after a switch: long enough that
 * a quick reply replaces it without a flash of the loading text, short enough that it is never
 * taken for the new key's.
 */
export const SWITCH_LINGER_MS = 300;

export interface LoadedOptions {
  /**
   * Field that identifies list items across replies. Rows keep their objects when a reply
   * repeats them, so a poll does not rebuild the rows of a keyed list.
   */
  itemKey?: string;
}

export function createLoaded<T, K = undefined>(
  fetcher: (key: K) => Promise<T>,
  options: LoadedOptions = {},
): Loaded<T, K> {
  return createTaggedLoaded<T, K>((key) => Promise.resolve(fetcher(key)).then((value) => ({ value })), options);
}

/**
 * As createLoaded, for a fetcher that is given the tag of the value shown for its key (undefined:
 * none) and may answer with that tag alone when the value is the same: such a reply costs no
 * decoding, no comparison and no notification.
 */
export function createTaggedLoaded<T, K = undefined>(
  fetcher: (key: K, shownTag: string | undefined) => Promise<Tagged<T>>,
  options: LoadedOptions = {},
): Loaded<T, K> {
  const itemKey = options.itemKey ?? 'id';
  const [store, setStore] = createStore<{ value?: LoadedValue<T, K> }>({});
  const [failure, setFailure] = createSignal<LoadFailure<K> | undefined>(undefined, {
    equals: false,
  });
  const [pending, setPending] = createSignal<number | undefined>(undefined);
  const [requestedKey, setRequestedKey] = createSignal<K | undefined>(undefined);
  const [revision, setRevision] = createSignal(0);
  let newest = 0;
  // The tag of the value shown, when its reply had one.
  let shownTag: string | undefined;
  // The newest request while it has not completed, and its key.
  let inFlight: { done: Promise<void>; key: K } | undefined;
  // Whether the value of another key may still stand in for the requested one. Counted from the
  // first request that left the value's key; a further switch does not lengthen it.
  const [lingering, setLingering] = createSignal(false);
  let lingerTimer: ReturnType<typeof setTimeout> | undefined;
  let lingerUsed = false;

  function stopLinger() {
    if (lingerTimer !== undefined) clearTimeout(lingerTimer);
    lingerTimer = undefined;
    lingerUsed = false;
    setLingering(false);
  }

  function noteKey(key: K) {
    const shown = store.value;
    if (!shown || Object.is(shown.key, key)) return stopLinger();
    if (lingerUsed) return;
    lingerUsed = true;
    setLingering(true);
    lingerTimer = setTimeout(() => {
      lingerTimer = undefined;
      setLingering(false);
    }, SWITCH_LINGER_MS);
  }

  // A reply that lands after the owner is gone must not touch anything.
  if (getOwner())
    onCleanup(() => {
      newest = Number.NaN;
      if (lingerTimer !== undefined) clearTimeout(lingerTimer);
    });

  function load(...args: [K?]): Promise<void> {
    const key = args[0] as K;
    const token = ++newest;
    setPending(token);
    setRequestedKey(() => key);
    noteKey(key);
    let request: Promise<Tagged<T>>;
    try {
      const shownNow = store.value;
      request = Promise.resolve(fetcher(key, shownNow && Object.is(shownNow.key, key) ? shownTag : undefined));
    } catch (error) {
      request = Promise.reject(error);
    }
    const done = request.then(
      (reply) => {
        if (token !== newest) return;
        inFlight = undefined;
        const shown = unwrap(store.value);
        // A reply without a value repeats the one its tag names. Only the newest request's reply
        // is applied, so that is still the value shown when the request went out with its tag.
        const fresh = Object.hasOwn(reply, 'value');
        const data = reply.value as T;
        // Without tags, a poll mostly brings back what is shown: one plain walk over the reply is
        // far cheaper than a reconcile through the store, and notifies nothing. Different tags
        // are different texts.
        const same =
          !fresh ||
          (shown !== undefined && Object.is(shown.key, key) && reply.tag === undefined && sameJson(shown.data, data));
        batch(() => {
          // A first value has nothing to keep: set as it is, it is walked once instead of twice.
          if (!same) {
            if (!shown) setStore('value', { data, key } as LoadedValue<T, K>);
            else setStore('value', reconcile({ data, key } as LoadedValue<T, K>, { key: itemKey, merge: false }));
            shownTag = reply.tag;
            setRevision((n) => n + 1);
          }
          if (failure() !== undefined) setFailure(undefined);
          setPending(undefined);
          stopLinger();
        });
      },
      (error: unknown) => {
        if (token !== newest) return;
        inFlight = undefined;
        batch(() => {
          setFailure({ error, key });
          setPending(undefined);
        });
      },
    );
    inFlight = { done, key };
    return done;
  }

  function poll(...args: [K?]): Promise<void> {
    const key = args[0] as K;
    if (inFlight && Object.is(inFlight.key, key)) return inFlight.done;
    return load(key);
  }

  const value = () => store.value;
  return {
    value,
    data: () => store.value?.data,
    failure,
    inFlight: () => pending() !== undefined,
    requestedKey,
    revision,
    load: load as Loaded<T, K>['load'],
    poll: poll as Loaded<T, K>['poll'],
    read() {
      const v = store.value;
      if (v) return { state: 'ready', data: v.data, key: v.key };
      const f = failure();
      if (f) return { state: 'failed', failure: f };
      return { state: 'loading' };
    },
    readFor(key) {
      const v = store.value;
      const f = failure();
      if (v && Object.is(v.key, key)) return { state: 'ready', data: v.data, key: v.key };
      if (f && Object.is(f.key, key)) return { state: 'failed', failure: f };
      if (v && lingering()) return { state: 'ready', data: v.data, key: v.key };
      return { state: 'loading' };
    },
  };
}

/** What a read shows: its data, or undefined while it is failed or loading. */
export function readyData<T, K>(read: LoadedRead<T, K>): T | undefined {
  return read.state === 'ready' ? read.data : undefined;
}

/** The text of a failed load; a failure without text reads "Unknown error". */
export function failureText(failure: LoadFailure): string {
  const { error } = failure;
  if (typeof error === 'string') return error.length > 0 ? error : 'Unknown error';
  if (error instanceof Error && error.message) return error.message;
  if (error === undefined || error === null) return 'Unknown error';
  const text = String(error);
  return text.length > 0 ? text : 'Unknown error';
}

/** Whether two decoded JSON values are equal: same arrays, same keys, same primitives. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  for (const k of keys) if (!Object.hasOwn(right, k) || !sameJson(left[k], right[k])) return false;
  return true;
}
