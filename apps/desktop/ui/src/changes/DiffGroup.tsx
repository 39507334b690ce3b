import { For, Show, type JSX } from 'solid-js';
import type { DiscardResult, FileChange } from '../commands';
import type { ConfirmRequest } from '../components/confirm';
import { FilePath } from '../components/FilePath';
import { scrollRegion } from '../components/scrollRegion';
import {
  DISCARD_ALL_LABEL,
  DISCARD_BUSY_LABEL,
  DISCARD_ONE_LABEL,
  DISCARD_ONE_TITLE,
  discardAllListing,
  discardAllTitle,
  folderWarning,
  formatDiscardFailure,
} from './discard';
import { actionLabels, type DiffGroupSpec } from './diffGroups';
import type { ListFrame } from './listFrame';
import { fileRunLabel, type FileRunKind } from '../workspace/repoNotes';
import { createWindowedCards } from './windowedCards';

export interface DiffGroupProps {
  /** Which group this is: its title, tone, file command and whether it discards. */
  spec: DiffGroupSpec;
  files: FileChange[];
  /** Runs the group's file command on a path. */
  onAction?(path: string): void;
  /** Opens the page's confirmation for a discard; the panel adds the repository it acts on. */
  requestConfirm?(request: ConfirmRequest): void;
  onDiscard?(paths: string[], kind: 'discard' | 'discard-all'): Promise<DiscardResult>;
  /** Set while the files shown are not the current repository's: no button acts. */
  disabled?: boolean;
  /** The files whose command runs: their buttons are disabled, the running one says so. */
  runs?: Readonly<Record<string, FileRunKind>>;
  /** The scroll container the cards are windowed against; without it every card is rendered. */
  frame?: ListFrame;
  /** Keeps the last cards rendered, for a focus that comes back from the next group's header. */
  keepEnd?: boolean;
  /** Changes whenever a file of the list may have changed in place (the loaded value's revision). */
  revision?: number;
}

export function DiffGroup(props: DiffGroupProps): JSX.Element {
  const group = () => props.spec.kind;
  const action = () => props.spec.action;
  const offersDiscard = () =>
    props.spec.discardable && props.requestConfirm !== undefined && props.onDiscard !== undefined;

  const cards = createWindowedCards({
    files: () => props.files,
    revision: () => props.revision ?? 0,
    group,
    frame: () => props.frame,
    keepEnd: () => props.keepEnd === true,
  });

  const runOf = (path: string) => props.runs?.[path];
  // The few commands that run, looked up among the group's files, not thousands of files
  // looked up among the runs.
  const runsHere = (match: (kind: FileRunKind) => boolean) =>
    Object.entries(props.runs ?? {}).some(([path, kind]) => match(kind) && cards.paths().has(path));
  const anyRuns = () => runsHere(() => true);
  const discardingAll = () => runsHere((kind) => kind === 'discard-all');

  // Each button's name is its text followed by what it acts on, so that a list of them is not
  // heard as "Stage, Stage, Stage".
  const actionText = (path: string) => {
    const run = runOf(path);
    return run !== undefined && run === action() ? fileRunLabel(run) : actionLabels[action()!];
  };
  const discardText = (path: string) => (runOf(path)?.startsWith('discard') ? DISCARD_BUSY_LABEL : 'Discard');
  const discardAllText = () => (discardingAll() ? DISCARD_BUSY_LABEL : DISCARD_ALL_LABEL);

  // The paths are fixed here: polls that change the list while the dialog is open do not count.
  function confirmDiscard(
    title: string,
    body: JSX.Element,
    label: string,
    files: readonly FileChange[],
    kind: 'discard' | 'discard-all',
  ) {
    const discard = props.onDiscard!;
    const paths = files.map((f) => f.path);
    // Built in a click handler, outside any owner: plain values only, nothing reactive.
    const warning = folderWarning(files, kind === 'discard');
    props.requestConfirm!({
      title,
      body: warning === null ? body : [body, <p class="confirm-dialog__warning">{warning}</p>],
      confirmLabel: label,
      confirmTone: 'danger',
      busyLabel: DISCARD_BUSY_LABEL,
      async onConfirm() {
        const result = await discard(paths, kind);
        if (result.failed.length > 0) throw new Error(formatDiscardFailure(result));
      },
    });
  }

  function discardAll() {
    if (props.disabled || anyRuns()) return;
    const files = [...props.files];
    const { shown, more } = discardAllListing(files.map((f) => f.path));
    const codes = shown.map((path) => <code>{path}</code>);
    const tail = more === null ? null : <span>{more}</span>;
    const body = (
      <div class="confirm-dialog__file-list" data-scroll-region="Files to discard">
        {codes}
        {tail}
      </div>
    );
    confirmDiscard(discardAllTitle(files.length, group()), body, DISCARD_ALL_LABEL, files, 'discard-all');
  }

  function discardOne(file: FileChange) {
    if (props.disabled || runOf(file.path) !== undefined) return;
    // A plain value: a property read here would make a computation outside any owner.
    const path = file.path;
    const body = <code class="confirm-dialog__path">{path}</code>;
    confirmDiscard(DISCARD_ONE_TITLE, body, DISCARD_ONE_LABEL, [file], 'discard');
  }

  function act(path: string) {
    if (props.disabled || runOf(path) !== undefined) return;
    props.onAction!(path);
  }

  return (
    <Show when={props.files.length > 0}>
      <section class="diff-group" data-diff-group={group()}>
        <header class="diff-group__header" ref={cards.setHeader}>
          <h3>{props.spec.title}</h3>
          <span class="diff-group__count" classList={{ 'diff-group__count--warn': props.spec.tone === 'warn' }}>
            {props.files.length}
          </span>
          <Show when={offersDiscard()}>
            <div class="diff-group__header-actions">
              <button
                type="button"
                class="btn btn--tiny"
                disabled={props.disabled || anyRuns()}
                aria-label={`${discardAllText()} ${group()} files`}
                onClick={discardAll}
              >
                {discardAllText()}
              </button>
            </div>
          </Show>
        </header>
        <Show when={cards.layout().top > 0}>
          <Spacer height={cards.layout().top} watch={cards.spacer} />
        </Show>
        <For each={cards.shown()}>
          {(file) => (
            <>
              <Show when={cards.gapBefore(file.path) > 0}>
                <Spacer height={cards.gapBefore(file.path)} watch={cards.spacer} />
              </Show>
              <article class="diff-file" data-file-path={file.path} ref={(el) => cards.card(el, file)}>
                <header class="diff-file__header">
                  <div class="diff-file__title">
                    <FilePath path={file.path} />
                    <span class="diff-file__status">{file.status}</span>
                  </div>
                  <div class="diff-file__actions">
                    <span>{`+${file.additions} / -${file.deletions}`}</span>
                    <Show when={action() !== undefined && props.onAction !== undefined}>
                      <button
                        type="button"
                        class="btn btn--tiny"
                        disabled={props.disabled || runOf(file.path) !== undefined}
                        aria-label={`${actionText(file.path)} ${file.path}`}
                        onClick={() => act(file.path)}
                      >
                        {actionText(file.path)}
                      </button>
                    </Show>
                    <Show when={offersDiscard()}>
                      <button
                        type="button"
                        class="btn btn--tiny"
                        disabled={props.disabled || runOf(file.path) !== undefined}
                        aria-label={`${discardText(file.path)} ${file.path}`}
                        onClick={() => discardOne(file)}
                      >
                        {discardText(file.path)}
                      </button>
                    </Show>
                  </div>
                </header>
                <Show when={file.patch.length > 0}>
                  <pre class="diff-file__patch" ref={(el) => scrollRegion(el, () => `Patch of ${file.path}`)}>
                    {file.patch}
                  </pre>
                </Show>
              </article>
            </>
          )}
        </For>
        <Show when={cards.layout().bottom > 0}>
          <Spacer height={cards.layout().bottom} watch={cards.spacer} />
        </Show>
      </section>
    </Show>
  );
}

/** Stands in for the height of cards not rendered. */
function Spacer(props: { height: number; watch(el: HTMLElement): void }): JSX.Element {
  return (
    <div
      class="diff-group__spacer"
      aria-hidden="true"
      ref={(el) => props.watch(el)}
      style={{ height: `${props.height}px` }}
    />
  );
}
