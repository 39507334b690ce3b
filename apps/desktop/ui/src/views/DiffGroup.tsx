import { For, Show, type JSX } from 'solid-js';
import type { DiscardResult, FileChange } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { FilePath } from '../components/FilePath';
import {
  DISCARD_ALL_LABEL,
  DISCARD_ONE_LABEL,
  DISCARD_ONE_TITLE,
  discardAllListing,
  discardAllTitle,
  formatDiscardFailure,
} from './discard';

export interface DiffGroupProps {
  title: string;
  files: FileChange[];
  tone?: 'warn';
  actionLabel?: string;
  onAction?(path: string): void;
  requestConfirm?(request: ConfirmRequest): void;
  onDiscard?(paths: string[]): Promise<DiscardResult>;
  /** Set while the files shown are not the current repository's: no button acts. */
  disabled?: boolean;
}

const DISCARDABLE = new Set(['Unstaged', 'Untracked']);

export function DiffGroup(props: DiffGroupProps): JSX.Element {
  const group = () => props.title.toLowerCase();
  const offersDiscard = () =>
    props.requestConfirm !== undefined && props.onDiscard !== undefined && DISCARDABLE.has(props.title);

  // The paths are fixed here: polls that change the list while the dialog is open do not count.
  function confirmDiscard(title: string, body: JSX.Element, label: string, paths: string[]) {
    const discard = props.onDiscard!;
    props.requestConfirm!({
      title,
      body,
      confirmLabel: label,
      confirmTone: 'danger',
      async onConfirm() {
        const result = await discard(paths);
        if (result.failed.length > 0) throw new Error(formatDiscardFailure(result));
      },
    });
  }

  function discardAll() {
    const paths = props.files.map((f) => f.path);
    const { shown, more } = discardAllListing(paths);
    // Built in a click handler, outside any owner: plain values only, nothing reactive.
    const codes = shown.map((path) => <code>{path}</code>);
    const tail = more === null ? null : <span>{more}</span>;
    const body = (
      <div class="confirm-dialog__file-list">
        {codes}
        {tail}
      </div>
    );
    confirmDiscard(discardAllTitle(paths.length, group()), body, DISCARD_ALL_LABEL, paths);
  }

  function discardOne(path: string) {
    const body = <code class="confirm-dialog__path">{path}</code>;
    confirmDiscard(DISCARD_ONE_TITLE, body, DISCARD_ONE_LABEL, [path]);
  }

  return (
    <Show when={props.files.length > 0}>
      <section class="diff-group" data-diff-group={group()}>
        <header class="diff-group__header">
          <h3>{props.title}</h3>
          <span class="diff-group__count" classList={{ 'diff-group__count--warn': props.tone === 'warn' }}>
            {props.files.length}
          </span>
          <Show when={offersDiscard()}>
            <div class="diff-group__header-actions">
              <button type="button" class="btn btn--tiny" disabled={props.disabled} onClick={discardAll}>
                Discard all
              </button>
            </div>
          </Show>
        </header>
        <For each={props.files}>
          {(file) => (
            <article class="diff-file" data-file-path={file.path}>
              <header class="diff-file__header">
                <div class="diff-file__title">
                  <FilePath path={file.path} />
                  <span class="diff-file__status">{file.status}</span>
                </div>
                <div class="diff-file__actions">
                  <span>{`+${file.additions} / -${file.deletions}`}</span>
                  <Show when={props.actionLabel !== undefined && props.onAction !== undefined}>
                    <button
                      type="button"
                      class="btn btn--tiny"
                      disabled={props.disabled}
                      onClick={() => props.onAction!(file.path)}
                    >
                      {props.actionLabel}
                    </button>
                  </Show>
                  <Show when={offersDiscard()}>
                    <button
                      type="button"
                      class="btn btn--tiny"
                      disabled={props.disabled}
                      onClick={() => discardOne(file.path)}
                    >
                      Discard
                    </button>
                  </Show>
                </div>
              </header>
              <Show when={file.patch.length > 0}>
                <pre class="diff-file__patch">{file.patch}</pre>
              </Show>
            </article>
          )}
        </For>
      </section>
    </Show>
  );
}
