// The page's holder of one piece of backend data. Solid's createResource throws on error
// reads and ties into Suspense; here a failure keeps the last value on screen instead.
import { batch, createSignal, getOwner, onCleanup } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';

export interface LoadedValue<T, K> {
  data: T;
  /** The key the data was loaded for, which may lag behind the newest request's key. */
  key: K;
}

export interface LoadFailure {
  error: unknown;
}

export type LoadedRead<T, K> =
  | { state: 'ready'; data: T; key: K }
  | { state: 'failed'; failure: LoadFailure }
  | { state: 'loading' };

export interface Loaded<T, K = undefined> {
  value(): LoadedValue<T, K> | undefined;
  /** The value's data, or undefined until the first success. */
  data(): T | undefined;
  failure(): LoadFailure | undefined;
  inFlight(): boolean;
  /** The key of the newest request sent. */
  requestedKey(): K | undefined;
  /**
   * Sends a request that replaces any in flight. The promise always resolves, once this
   * request's outcome has been applied, recorded as a failure or dropped as superseded.
   */
  load(...key: K extends undefined ? [] | [K] : [K]): Promise<void>;
  /** Value if any; else the last failure; else loading. */
  read(): LoadedRead<T, K>;
}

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
  const itemKey = options.itemKey ?? 'id';
  const [store, setStore] = createStore<{ value?: LoadedValue<T, K> }>({});
  const [failure, setFailure] = createSignal<LoadFailure | undefined>(undefined, {
    equals: false,
  });
  const [pending, setPending] = createSignal<number | undefined>(undefined);
  const [requestedKey, setRequestedKey] = createSignal<K | undefined>(undefined);
  let newest = 0;

  // A reply that lands after the owner is gone must not touch anything.
  if (getOwner()) onCleanup(() => void (newest = Number.NaN));

  function load(...args: [K?]): Promise<void> {
    const key = args[0] as K;
    const token = ++newest;
    setPending(token);
    setRequestedKey(() => key);
    let request: Promise<T>;
    try {
      request = Promise.resolve(fetcher(key));
    } catch (error) {
      request = Promise.reject(error);
    }
    return request.then(
      (data) => {
        if (token !== newest) return;
        batch(() => {
          setStore('value', reconcile({ data, key } as LoadedValue<T, K>, { key: itemKey, merge: false }));
          setFailure(undefined);
          setPending(undefined);
        });
      },
      (error: unknown) => {
        if (token !== newest) return;
        batch(() => {
          setFailure({ error });
          setPending(undefined);
        });
      },
    );
  }

  const value = () => store.value;
  return {
    value,
    data: () => store.value?.data,
    failure,
    inFlight: () => pending() !== undefined,
    requestedKey,
    load: load as Loaded<T, K>['load'],
    read() {
      const v = store.value;
      if (v) return { state: 'ready', data: v.data, key: v.key };
      const f = failure();
      if (f) return { state: 'failed', failure: f };
      return { state: 'loading' };
    },
  };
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
