import { Show, type Accessor, type JSX } from 'solid-js';
import { failureText, readyData, type LoadedRead } from '../loaded';

export interface LoadedBlockProps<T> {
  read: LoadedRead<T, unknown>;
  /** Shown before anything has arrived and while nothing has failed. */
  loading: JSX.Element;
  children(data: Accessor<T>): JSX.Element;
}

/**
 * The one way a view shows a loaded value: its data whenever some has arrived; else the last
 * failure as "Error: " and its text; else the loading form. The block stays while the data
 * changes, so a poll patches it instead of rebuilding it.
 */
export function LoadedBlock<T>(props: LoadedBlockProps<T>): JSX.Element {
  const failure = () => (props.read.state === 'failed' ? props.read.failure : undefined);
  return (
    <Show
      when={readyData(props.read)}
      fallback={
        <Show when={failure()} fallback={props.loading}>
          {(f) => <pre class="banner banner--error">{`Error: ${failureText(f())}`}</pre>}
        </Show>
      }
    >
      {(data) => props.children(data as Accessor<T>)}
    </Show>
  );
}
